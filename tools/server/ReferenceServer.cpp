#include "ReferenceServer.h"

#include "RequestReader.h"

#include "common/DateTime.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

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

// Series ranges are cut to the years the day count can name (1 to 9999): a range wholly
// outside gets an empty series, and no source does arithmetic on absurd instants.
void ClampSeriesRange(TSeriesRequest &request) {
    static const TDateTime first = EncodeDate(1, 1, 1);
    static const TDateTime last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
    request.Start = std::max(request.Start, first);
    request.End = std::min(request.End, last);
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

struct TReferenceServer::TClient {
    std::uint64_t Number = 0;
    std::unique_ptr<TTcpConnection> Connection;
    std::thread Thread;
    std::atomic<bool> Done{false};
    std::atomic<bool> LoggedOn{false};
    bool Displaced = false;  // closed to make room; its thread is on its way out (clientsMutex_)
    std::mutex PushMutex;
    std::deque<std::string> Pushes;  // accepted changes of other terminals, to be sent
};

// A terminal that takes this many pushes behind is closed: it loads everything at its next log-on.
constexpr std::size_t kMaxQueuedPushes = 256;

void TReferenceServer::PushToOthers(const TClient &from, const std::string &changes) {
    if (changes.size() > kMaxAnswerPayload) {
        Log("accepted configuration changes too long to push (" + std::to_string(changes.size()) + " bytes)");
        return;
    }
    std::lock_guard lock(clientsMutex_);
    for (const auto &c : clients_) {
        if (c.get() == &from || !c->LoggedOn || c->Done || c->Displaced) continue;
        std::lock_guard queue(c->PushMutex);
        if (c->Pushes.size() >= kMaxQueuedPushes) {
            Log("connection " + std::to_string(c->Number) + " takes no configuration pushes, closing");
            c->Connection->Disconnect();
            continue;
        }
        c->Pushes.push_back(changes);
    }
}

TReferenceServer::TReferenceServer(const TServerOptions &options, const TServerInstallation &installation,
                                   TServedDefinitions &definitions, TValueSource &values, TSeriesSource &series,
                                   LogFunction log)
    : options_(options), installation_(installation), definitions_(definitions), values_(values), series_(series),
      log_(std::move(log)), listener_(std::make_unique<TTcpListener>()) {}

TReferenceServer::~TReferenceServer() {
    Stop();
    std::lock_guard lock(clientsMutex_);
    for (auto &c : clients_) {
        c->Connection->Disconnect();
        if (c->Thread.joinable()) c->Thread.join();
    }
    if (spareFd_ >= 0) close(spareFd_);
}

void TReferenceServer::Log(const std::string &text) {
    if (log_) log_(text);
}

int TReferenceServer::Start(std::string &errorText) {
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return listener_->Listen(std::string(), options_.Port, &errorText);
}

std::uint16_t TReferenceServer::Port() const { return listener_->Port(); }

void TReferenceServer::Run() {
    bool shortOfDescriptors = false;  // logged once for each shortage
    while (!stop_) {
        errno = 0;
        const int fd = listener_->Accept(200);
        const int acceptError = fd < 0 ? errno : 0;
        std::size_t reaped = 0;
        {
            std::lock_guard lock(clientsMutex_);
            // Reap the threads of terminals that have gone; their descriptors close here.
            for (auto it = clients_.begin(); it != clients_.end();) {
                if ((*it)->Done) {
                    (*it)->Thread.join();
                    it = clients_.erase(it);
                    ++reaped;
                } else {
                    ++it;
                }
            }
            if (fd >= 0) {
                shortOfDescriptors = false;
                Admit(fd);
                continue;
            }
        }
        // Descriptors just freed by reaping: try the pending connection again first.
        if (OutOfDescriptors(acceptError) && reaped == 0) {
            if (!shortOfDescriptors)
                Log("out of file descriptors: new connections are closed until some are free");
            shortOfDescriptors = true;
            ShedPending();
            // Whatever happened, do not come back before others had a chance to free some.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    listener_->Close();
    std::lock_guard lock(clientsMutex_);
    for (auto &c : clients_) c->Connection->Disconnect();
    for (auto &c : clients_)
        if (c->Thread.joinable()) c->Thread.join();
    clients_.clear();
}

void TReferenceServer::ShedPending() {
    if (spareFd_ < 0) return;
    close(spareFd_);
    spareFd_ = -1;
    const int fd = listener_->Accept(0);
    if (fd >= 0) close(fd);
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Called with clientsMutex_ held.
void TReferenceServer::Admit(int fd) {
    std::size_t served = 0;
    for (const auto &c : clients_)
        if (!c->Done && !c->Displaced) ++served;
    if (served >= static_cast<std::size_t>(options_.MaxClients)) {
        // Full: the oldest connection that has not logged on makes room, as a terminal that
        // comes to work must not be kept out by sockets that only wait. Terminals that logged
        // on are never displaced.
        TClient *oldest = nullptr;
        for (const auto &c : clients_)
            if (!c->Done && !c->Displaced && !c->LoggedOn) {
                oldest = c.get();
                break;
            }
        if (!oldest) {
            TTcpConnection refused(fd);
            Log("connection from " + refused.PeerText() + " refused: " + std::to_string(served) +
                " clients already connected, all logged on");
            return;  // closed as it goes out of scope
        }
        oldest->Displaced = true;
        oldest->Connection->Disconnect();
        Log("connection " + std::to_string(oldest->Number) + " displaced by a new connection: " +
            std::to_string(served) + " clients connected, it had not logged on");
    }
    std::unique_ptr<TClient> client;
    try {
        client = std::make_unique<TClient>();
        client->Connection = std::make_unique<TTcpConnection>(fd);
    } catch (const std::exception &e) {
        close(fd);  // not adopted by a connection yet
        Log(std::string("connection refused: ") + e.what());
        return;
    }
    client->Number = nextClientNumber_++;
    TClient &ref = *client;
    clients_.push_back(std::move(client));
    try {
        ref.Thread = std::thread([this, &ref] {
            try {
                Serve(ref);
            } catch (const std::exception &e) {
                Log("connection " + std::to_string(ref.Number) + ": " + e.what());
            } catch (...) {
                Log("connection " + std::to_string(ref.Number) + ": unexpected failure");
            }
            ref.Connection->Disconnect();
            // Done first: once the line is out, the next pass of the listener frees the descriptor.
            ref.Done = true;
            Log("connection " + std::to_string(ref.Number) + " closed");
        });
    } catch (const std::exception &e) {
        // No thread for it (out of memory or of threads): this connection goes, the server stays.
        Log("connection " + std::to_string(ref.Number) + " from " + ref.Connection->PeerText() +
            " refused: no thread for it (" + e.what() + ")");
        ref.Connection->Disconnect();
        clients_.pop_back();
    }
}

void TReferenceServer::Serve(TClient &client) {
    TTcpConnection &conn = *client.Connection;
    const std::string name = "connection " + std::to_string(client.Number);
    Log(name + " from " + conn.PeerText() + " opened");

    // The buffers come with the first request: a connection that only waits costs no more
    // than its thread.
    std::unique_ptr<TFrameBuffer> inBuffer, outBuffer;
    auto output = [&]() -> TFrameBuffer & {
        if (!outBuffer) outBuffer = std::make_unique<TFrameBuffer>(kMaxAnswerPayload);
        return *outBuffer;
    };
    std::vector<TCurrentRecord> records;
    bool subscribed = false;
    bool loggedOn = false;
    const auto period = std::chrono::microseconds(std::llround(options_.PeriodSeconds * 1e6));
    const auto idleLimit = std::chrono::microseconds(std::llround(options_.IdleSeconds * 1e6));
    const auto frameLimit = std::chrono::milliseconds(std::llround(options_.FrameSeconds * 1e3));
    Clock::time_point nextPush{};
    Clock::time_point lastRequest = Clock::now();

    // The values of a period are read at its start and go out in options_.Slices parts spread
    // evenly over the period. Part k holds the channels at positions k, k + n, k + 2n, ...: an
    // installation whose devices are read through the cycle on several lines delivers values
    // for every part of the channel list all the time, not the first channels first.
    const std::size_t slices = static_cast<std::size_t>(std::max(1, options_.Slices));
    std::size_t slice = 0;
    Clock::time_point periodStart{};
    std::vector<TCurrentRecord> part;
    std::uint64_t cursor = 0;  // what of the source's values this connection has had
    auto push = [&] {
        TFrameBuffer &out = output();
        if (slice == 0) values_.NewValues(Now(), records, cursor);
        part.clear();
        for (std::size_t i = slice; i < records.size(); i += slices) part.push_back(records[i]);
        // More parts than channels: only the first part of an empty installation goes out.
        if (part.empty() && (slice > 0 || !records.empty())) return;
        std::size_t at = 0;
        do {  // an installation without channels still gets its (empty) frame
            const std::size_t n = std::min(kRecordsPerFrame, part.size() - at);
            out.Start(kFrameCurrentValues);
            out.PutU32(static_cast<std::uint32_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                const TCurrentRecord &r = part[at + i];
                out.PutI32(r.Id);
                out.PutDouble(r.Time);
                out.PutDouble(r.Value);
                out.PutI32(r.Status);
            }
            WriteFrame(conn, out);
            at += n;
        } while (at < part.size() && conn.Connected());
    };

    auto sendPushes = [&] {
        std::deque<std::string> pushes;
        {
            std::lock_guard queue(client.PushMutex);
            pushes.swap(client.Pushes);
        }
        for (const std::string &p : pushes)
            WriteFrame(conn, kFrameConfigPush, p.data(), static_cast<std::uint32_t>(p.size()));
    };

    while (!stop_ && conn.Connected()) {
        sendPushes();
        // A client that neither logged on nor takes values holds a thread for nothing.
        if (!loggedOn && !subscribed && Clock::now() - lastRequest >= idleLimit) {
            Log(name + ": no log-on and no request for " + SecondsText(options_.IdleSeconds) + ", closing");
            break;
        }
        int waitMs = 200;
        if (subscribed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPush - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, 200));
        }
        if (conn.WaitReadable(waitMs)) {
            if (!inBuffer) inBuffer = std::make_unique<TFrameBuffer>(kMaxRequestPayload);
            TFrameBuffer &in = *inBuffer;
            TRequestRead read = TRequestRead::None;
            try {
                read = ReadRequest(conn, in, frameLimit);
            } catch (const TReadTimeout &) {
                Log(name + ": request not complete " + SecondsText(options_.FrameSeconds) +
                    " after its first byte, closing");
                break;
            } catch (const std::exception &e) {
                Log(name + ": broken frame (" + e.what() + ")");
                break;
            }
            if (read == TRequestRead::TooLong) {
                Log(name + ": request longer than " + std::to_string(kMaxRequestPayload) + " bytes, closing");
                break;
            }
            if (read == TRequestRead::None && !conn.Connected()) break;  // peer gone
            if (read == TRequestRead::Frame) {
                lastRequest = Clock::now();
                TFrameBuffer &out = output();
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
                    loggedOn = loggedOn || refused == 0;
                    client.LoggedOn = loggedOn;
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
                    // The document of this moment: changes merged meanwhile replace it, not alter it.
                    std::shared_ptr<const std::string> served;
                    if (in.Type() == kFrameMainDefinitions) served = definitions_.Document();
                    const std::string &doc = in.Type() == kFrameTypes ? installation_.TypesDocument : *served;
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
                    nextPush = periodStart = Clock::now();
                    slice = 0;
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
                    ClampSeriesRange(req);
                    TPartSink sink(conn, out);
                    series_.WriteSeries(req, sink);
                    if (conn.Connected()) sink.Finish();
                    Log(name + ": series of " + std::to_string(n) + " channels, " + std::to_string(sink.Total()) +
                        " bytes" + (conn.Connected() ? " sent" : " abandoned"));
                    break;
                }
                case kFrameConfigChanges: {
                    if (options_.IgnoreChanges) break;
                    if (!loggedOn) {
                        // Only a terminal that logged on may change what every terminal loads.
                        Log(name + ": configuration changes before log-on ignored");
                        break;
                    }
                    const std::string changes(reinterpret_cast<const char *>(in.Payload()), in.Length());
                    const TChangesAnswer answer = definitions_.Apply(
                        changes, [&](const std::string &accepted) { PushToOthers(client, accepted); });
                    // Changes accepted before these reach this terminal before its answer.
                    sendPushes();
                    std::string text = name + ": configuration changes, " + std::to_string(answer.Applied) + " of " +
                                       std::to_string(answer.Received) + " applied";
                    constexpr std::size_t kNamed = 5;  // a long list of refusals stays one readable line
                    for (std::size_t i = 0; i < std::min(kNamed, answer.Refused.size()); ++i)
                        text += "; element " + std::to_string(answer.Refused[i].Index + 1) + ": " + answer.Refused[i].Reason;
                    if (answer.Refused.size() > kNamed)
                        text += "; " + std::to_string(answer.Refused.size() - kNamed) + " more refused";
                    Log(text);
                    PutChangesAnswer(out, answer, kMaxAnswerPayload);
                    WriteFrame(conn, out);
                    break;
                }
                default:
                    break;  // unknown types are ignored
                }
            }
        }
        if (subscribed && conn.Connected() && Clock::now() >= nextPush) {
            push();
            if (++slice == slices) {
                slice = 0;
                periodStart += period;
                if (periodStart < Clock::now() - period) periodStart = Clock::now();  // do not race to catch up
            }
            nextPush = periodStart + period * static_cast<long long>(slice) / static_cast<long long>(slices);
        }
    }
}

}  // namespace mervalo::server
