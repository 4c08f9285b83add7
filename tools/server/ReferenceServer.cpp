#include "ReferenceServer.h"

#include "common/DateTime.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace mervalo::server {

namespace {

using Clock = std::chrono::steady_clock;

// Current values travel in frames of at most this many records.
constexpr std::size_t kRecordsPerFrame = 1001;
constexpr std::size_t kSeriesPartData = kMaxAnswerPayload - 5;

// Cuts the series file into type-6 parts; the last part is flagged when the file is complete.
class TPartSink : public TSeriesSink {
public:
    TPartSink(TTcpConnection &c, TFrameBuffer &f) : c_(c), f_(f) { pending_.reserve(kSeriesPartData); }

    bool Write(const void *bytes, std::size_t count) override {
        auto *p = static_cast<const unsigned char *>(bytes);
        while (count > 0) {
            if (pending_.size() == kSeriesPartData && !Send(false)) return false;
            std::size_t take = std::min(count, kSeriesPartData - pending_.size());
            pending_.insert(pending_.end(), p, p + take);
            p += take;
            count -= take;
        }
        return c_.Connected();
    }
    bool Finish() { return Send(true); }
    std::uint64_t Total() const { return total_; }

private:
    bool Send(bool last) {
        f_.Start(kFrameSeriesPart);
        f_.PutU8(last ? 1 : 0);
        f_.PutU32(static_cast<std::uint32_t>(pending_.size()));
        f_.PutBytes(pending_.data(), pending_.size());
        WriteFrame(c_, f_);
        total_ += pending_.size();
        pending_.clear();
        return c_.Connected();
    }
    TTcpConnection &c_;
    TFrameBuffer &f_;
    std::vector<unsigned char> pending_;
    std::uint64_t total_ = 0;
};

}  // namespace

struct TReferenceServer::TClient {
    std::uint64_t Number = 0;
    std::unique_ptr<TTcpConnection> Connection;
    std::thread Thread;
    std::atomic<bool> Done{false};
};

TReferenceServer::TReferenceServer(const TServerOptions &options, const TServerInstallation &installation,
                                   TValueSource &values, TSeriesSource &series, LogFunction log)
    : options_(options), installation_(installation), values_(values), series_(series), log_(std::move(log)),
      listener_(std::make_unique<TTcpListener>()) {}

TReferenceServer::~TReferenceServer() {
    Stop();
    std::lock_guard lock(clientsMutex_);
    for (auto &c : clients_) {
        c->Connection->Disconnect();
        if (c->Thread.joinable()) c->Thread.join();
    }
}

void TReferenceServer::Log(const std::string &text) {
    if (log_) log_(text);
}

int TReferenceServer::Start(std::string &errorText) {
    return listener_->Listen(std::string(), options_.Port, &errorText);
}

std::uint16_t TReferenceServer::Port() const { return listener_->Port(); }

void TReferenceServer::Run() {
    while (!stop_) {
        int fd = listener_->Accept(200);
        std::lock_guard lock(clientsMutex_);
        // Reap the threads of terminals that have gone.
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->Done) {
                (*it)->Thread.join();
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        if (fd < 0) continue;
        auto client = std::make_unique<TClient>();
        client->Number = nextClientNumber_++;
        client->Connection = std::make_unique<TTcpConnection>(fd);
        TClient &ref = *client;
        clients_.push_back(std::move(client));
        ref.Thread = std::thread([this, &ref] {
            try {
                Serve(ref);
            } catch (const std::exception &e) {
                Log("connection " + std::to_string(ref.Number) + ": " + e.what());
            } catch (...) {
                Log("connection " + std::to_string(ref.Number) + ": unexpected failure");
            }
            ref.Connection->Disconnect();
            Log("connection " + std::to_string(ref.Number) + " closed");
            ref.Done = true;
        });
    }
    listener_->Close();
    std::lock_guard lock(clientsMutex_);
    for (auto &c : clients_) c->Connection->Disconnect();
    for (auto &c : clients_)
        if (c->Thread.joinable()) c->Thread.join();
    clients_.clear();
}

void TReferenceServer::Serve(TClient &client) {
    TTcpConnection &conn = *client.Connection;
    const std::string name = "connection " + std::to_string(client.Number);
    Log(name + " from " + conn.PeerText() + " opened");

    TFrameBuffer in(kMaxRequestPayload);
    TFrameBuffer out(kMaxAnswerPayload);
    std::vector<TCurrentRecord> records;
    bool subscribed = false;
    const auto period = std::chrono::microseconds(std::llround(options_.PeriodSeconds * 1e6));
    Clock::time_point nextPush{};

    auto push = [&] {
        values_.CurrentValues(Now(), records);
        std::size_t at = 0;
        do {  // an installation without channels still gets its (empty) frame
            const std::size_t n = std::min(kRecordsPerFrame, records.size() - at);
            out.Start(kFrameCurrentValues);
            out.PutU32(static_cast<std::uint32_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                const TCurrentRecord &r = records[at + i];
                out.PutI32(r.Id);
                out.PutDouble(r.Time);
                out.PutDouble(r.Value);
                out.PutI32(r.Status);
            }
            WriteFrame(conn, out);
            at += n;
        } while (at < records.size() && conn.Connected());
    };

    while (!stop_ && conn.Connected()) {
        int waitMs = 200;
        if (subscribed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPush - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, 200));
        }
        if (conn.WaitReadable(waitMs)) {
            bool got = false;
            try {
                got = ReadFrame(conn, in);
            } catch (const std::exception &e) {
                Log(name + ": broken frame (" + e.what() + ")");
                break;
            }
            if (!conn.Connected()) {
                if (in.Type() == kFrameNone) break;  // peer gone, or an over-long frame
            }
            if (got) {
                switch (in.Type()) {
                case kFrameLogon: {
                    std::string version = "?";
                    if (in.Length() >= 8) {
                        const unsigned char *p = in.Payload();
                        version = std::to_string(GetLE<std::uint16_t>(p)) + '.' +
                                  std::to_string(GetLE<std::uint16_t>(p + 2)) + '.' +
                                  std::to_string(GetLE<std::uint16_t>(p + 4)) + '.' +
                                  std::to_string(GetLE<std::uint16_t>(p + 6));
                    }
                    const std::uint32_t refused = options_.RefuseLogon ? 1 : 0;
                    Log(name + ": log-on of terminal " + version + (refused ? " refused" : " accepted"));
                    out.Start(kFrameLogon);
                    for (int i = 0; i < 4; ++i) out.PutU16(0);
                    out.PutU32(refused);
                    out.PutU32(refused);
                    WriteFrame(conn, out);
                    break;
                }
                case kFrameTypes:
                case kFrameMainDefinitions: {
                    const std::string &doc =
                        in.Type() == kFrameTypes ? installation_.TypesDocument : installation_.MainDocument;
                    if (doc.size() > kMaxDefinitionsPayload) {
                        Log(name + ": definitions document too large for one frame");
                        break;
                    }
                    WriteFrame(conn, in.Type(), doc.data(), static_cast<std::uint32_t>(doc.size()));
                    Log(name + (in.Type() == kFrameTypes ? ": type definitions sent" : ": main definitions sent"));
                    break;
                }
                case kFrameCurrentValues:
                    if (!subscribed) Log(name + ": subscribed to current values");
                    subscribed = true;
                    nextPush = Clock::now();
                    break;
                case kFrameSeriesRequest: {
                    const unsigned char *p = in.Payload();
                    const std::uint32_t len = in.Length();
                    if (len < 21) {
                        Log(name + ": series request too short, ignored");
                        break;
                    }
                    TSeriesRequest req;
                    req.Start = GetLE<double>(p);
                    req.End = GetLE<double>(p + 8);
                    req.Kind = p[16];
                    const std::uint32_t n = GetLE<std::uint32_t>(p + 17);
                    if (n > (len - 21) / 4) {
                        Log(name + ": series request with " + std::to_string(n) + " ids in " +
                            std::to_string(len) + " bytes, ignored");
                        break;
                    }
                    req.Ids.resize(n);
                    for (std::uint32_t i = 0; i < n; ++i) req.Ids[i] = GetLE<std::int32_t>(p + 21 + 4 * i);
                    TPartSink sink(conn, out);
                    series_.WriteSeries(req, sink);
                    if (conn.Connected()) sink.Finish();
                    Log(name + ": series of " + std::to_string(n) + " channels, " + std::to_string(sink.Total()) +
                        " bytes" + (conn.Connected() ? " sent" : " abandoned"));
                    break;
                }
                default:
                    break;  // unknown types are ignored
                }
            }
        }
        if (subscribed && conn.Connected() && Clock::now() >= nextPush) {
            push();
            nextPush += period;
            if (nextPush < Clock::now() - period) nextPush = Clock::now();  // do not race to catch up
        }
    }
}

}  // namespace mervalo::server
