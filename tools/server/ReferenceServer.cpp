#include "ReferenceServer.h"

#include "ServerConnection.h"

#include "common/DateTime.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"
#include "serverlink/Tls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mervalo::server {

namespace {

using Clock = std::chrono::steady_clock;

// Current values travel in frames of at most this many records.
constexpr std::size_t kRecordsPerFrame = 1001;
constexpr std::size_t kSeriesPartData = kMaxAnswerPayload - 5;
// Requests are served by this many workers, whatever the number of connections.
constexpr std::size_t kWorkers = 2;
// A series answer waits while this much of it has not gone out yet; a push waits while this
// much of anything has not: a slow reader holds no more than that.
constexpr std::size_t kSeriesBacklog = 2 * kMaxAnswerPayload;
constexpr std::size_t kPushBacklog = 256 * 1024;
// The loop looks at its clocks at least this often.
constexpr int kMaxWaitMs = 200;
// Freed memory goes back to the system at most this often.
constexpr auto kTrimPeriod = std::chrono::seconds(1);
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// Tags of the loop's own descriptors in the event data.
char g_listenerTag, g_wakeTag;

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

bool ListenerReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

std::vector<unsigned char> FrameBytes(const TFrameBuffer &frame) {
    return {frame.Data(), frame.Data() + kFrameHeaderSize + frame.Length()};
}

// The frame a worker builds its answers in: one per worker thread, made with its first answer.
TFrameBuffer &WorkerFrame() {
    thread_local std::unique_ptr<TFrameBuffer> frame;
    if (!frame) frame = std::make_unique<TFrameBuffer>(kMaxAnswerPayload);
    return *frame;
}

}  // namespace

struct TReferenceServer::TClient : std::enable_shared_from_this<TClient> {
    std::uint64_t Number = 0;
    std::list<ClientPtr>::iterator Place;  // in clients_, while it is there
    std::string Name;  // "connection N", for the log
    std::unique_ptr<TServerConnection> Connection;  // loop thread only
    // The link is TLS from its first byte: what travels on it is encrypted.
    bool Encrypted = false;
    std::string Address;  // the peer's host, as failed log-ons are counted and logged
    std::atomic<bool> LoggedOn{false};
    // Who logged on, for the worker serving it (one at a time).
    accounts::TRole Role = accounts::TRole::Anonymous;
    std::string User;
    // Set by the loop when it closes the connection; a worker serving it stops writing.
    std::atomic<bool> Closed{false};
    // Answer bytes not yet written, as the loop saw them last (workers wait on it).
    std::atomic<std::size_t> Backlog{0};
    std::mutex RoomMutex;
    std::condition_variable Room;
    // A worker serves a request of it: the loop reads no further request and pushes nothing
    // until it is done, so answers go out in the order of the requests.
    bool Busy = false;
    std::uint32_t Interest = 0;  // the events it is registered for
    Clock::time_point Opened, LastRequest, LastWrite;

    // Current values (the loop's, or the worker's while Busy).
    bool Subscribed = false;
    std::size_t Slice = 0;
    Clock::time_point PeriodStart{}, NextPush{};
    std::uint64_t Cursor = 0;  // what of the source's values this connection has had
    std::vector<TCurrentRecord> Records;
};

// What a worker hands to the loop.
struct TReferenceServer::TPost {
    enum class Kind { Bytes, Done, Broadcast } What = Kind::Bytes;
    ClientPtr Client;
    std::vector<unsigned char> Bytes;
    std::shared_ptr<const std::string> Shared;
    std::uint64_t Except = 0;
};

// Cuts the series file into type-6 parts; the last part is flagged when the file is complete.
class TReferenceServer::TPartSink : public TSeriesSink {
public:
    TPartSink(TReferenceServer &server, const ClientPtr &c, TFrameBuffer &f) : server_(server), c_(c), f_(f) {
        pending_.reserve(kSeriesPartData);
    }

    bool Write(const void *bytes, std::size_t count) override {
        auto *p = static_cast<const unsigned char *>(bytes);
        while (count > 0) {
            if (pending_.size() == kSeriesPartData && !Send(false)) return false;
            std::size_t take = std::min(count, kSeriesPartData - pending_.size());
            pending_.insert(pending_.end(), p, p + take);
            p += take;
            count -= take;
        }
        return !c_->Closed;
    }
    bool Finish() { return Send(true); }
    std::uint64_t Total() const { return total_; }

private:
    bool Send(bool last) {
        f_.Start(kFrameSeriesPart);
        f_.PutU8(last ? 1 : 0);
        f_.PutU32(static_cast<std::uint32_t>(pending_.size()));
        f_.PutBytes(pending_.data(), pending_.size());
        server_.Send(c_, f_);
        total_ += pending_.size();
        pending_.clear();
        return server_.WaitForRoom(*c_, kSeriesBacklog);
    }
    TReferenceServer &server_;
    const ClientPtr &c_;
    TFrameBuffer &f_;
    std::vector<unsigned char> pending_;
    std::uint64_t total_ = 0;
};

TReferenceServer::TReferenceServer(const TServerOptions &options, const TServerInstallation &installation,
                                   TServedDefinitions &definitions, TValueSource &values, TSeriesSource &series,
                                   LogFunction log)
    : options_(options), installation_(installation), definitions_(definitions), values_(values), series_(series),
      log_(std::move(log)), listener_(std::make_unique<TTcpListener>()),
      logon_(std::make_unique<TLogonCheck>(nullptr, options.AllowPlainPasswords)) {}

void TReferenceServer::SetAccounts(const accounts::TAccounts *accounts) {
    logon_ = std::make_unique<TLogonCheck>(accounts, options_.AllowPlainPasswords);
}

TReferenceServer::~TReferenceServer() {
    Stop();
    for (const ClientPtr &c : clients_) {
        c->Closed = true;
        c->Room.notify_all();
    }
    jobs_.Stop();
    clients_.clear();
    if (spareFd_ >= 0) close(spareFd_);
    if (epoll_ >= 0) close(epoll_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void TReferenceServer::Log(const std::string &text) {
    if (log_) log_(text);
}

int TReferenceServer::Start(std::string &errorText) {
    if (!options_.TlsCertFile.empty()) {
        tls_ = TTlsContext::Server(options_.TlsCertFile, options_.TlsKeyFile, errorText);
        if (!tls_) return -1;
    }
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wakeFd_ < 0) {
        errorText = std::string("no event loop: ") + std::strerror(errno);
        return -1;
    }
    std::string listenError;
    if (listener_->Listen(std::string(), options_.Port, &listenError) != 0) {
        errorText = "cannot listen on port " + std::to_string(options_.Port) + ": " + listenError;
        return -1;
    }
    const int listenFd = listener_->Fd();
    fcntl(listenFd, F_SETFL, fcntl(listenFd, F_GETFL, 0) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &g_listenerTag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd, &ev);
    ev.data.ptr = &g_wakeTag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev);
    if (!jobs_.Start(kWorkers, errorText)) {
        errorText = "no worker threads: " + errorText;
        return -1;
    }
    return 0;
}

std::uint16_t TReferenceServer::Port() const { return listener_->Port(); }

void TReferenceServer::Stop() {
    stop_ = true;
    Wake();
}

void TReferenceServer::Wake() {
    const int fd = wakeFd_.load();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);  // a full counter wakes as well
}

void TReferenceServer::Run() {
    std::vector<epoll_event> events(256);
    Clock::time_point next = Clock::now();
    while (!stop_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        const int waitMs = static_cast<int>(std::clamp<long long>(left, 0, kMaxWaitMs));
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs);
        for (int i = 0; i < n; ++i) {
            void *tag = events[i].data.ptr;
            if (tag == &g_listenerTag) {
                AcceptAll();
            } else if (tag == &g_wakeTag) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t r = read(wakeFd_, &count, sizeof count);
            } else {
                // One closed earlier in this turn is still alive in closing_.
                TClient *raw = static_cast<TClient *>(tag);
                if (!raw->Closed) OnEvent(raw->shared_from_this(), events[i].events);
            }
        }
        DrainInbox();
        next = CheckTimers(Clock::now());
        closing_.clear();
        GiveMemoryBack(Clock::now());
        if (closedSinceTrim_) next = std::min(next, lastTrim_ + kTrimPeriod);
        if (acceptPausedUntil_ != Clock::time_point{}) next = std::min(next, acceptPausedUntil_);
    }
    listener_->Close();
    for (const ClientPtr &c : std::list<ClientPtr>(clients_)) Close(*c);
    jobs_.Stop();
    closing_.clear();
    std::lock_guard lock(inboxMutex_);
    inbox_.clear();
}

void TReferenceServer::AcceptAll() {
    if (acceptPausedUntil_ != Clock::time_point{}) return;
    for (;;) {
        const int fd = accept4(listener_->Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            shortOfDescriptors_ = false;
            Admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // A full descriptor table fails accept even with nobody waiting: only a connection that
        // is there makes a shortage.
        if (OutOfDescriptors(errno) && ListenerReadable(listener_->Fd())) {
            if (!shortOfDescriptors_)
                Log("out of file descriptors: new connections are closed until some are free");
            shortOfDescriptors_ = true;
            ShedPending();
            // Whatever happened, do not come back before others had a chance to free some.
            acceptPausedUntil_ = Clock::now() + kAcceptPause;
            epoll_event ev{};
            ev.data.ptr = &g_listenerTag;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_->Fd(), &ev);
        }
        return;
    }
}

// Out of descriptors: closes one pending connection with the spare descriptor, so the
// listener does not wake again and again for it.
void TReferenceServer::ShedPending() {
    if (spareFd_ < 0) return;
    close(spareFd_);
    spareFd_ = -1;
    const int fd = accept4(listener_->Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TReferenceServer::Admit(int fd) {
    ClientPtr client;
    try {
        client = std::make_shared<TClient>();
        client->Connection = std::make_unique<TServerConnection>(fd, tls_);
    } catch (const std::exception &e) {
        if (!client || !client->Connection) close(fd);  // not adopted by a connection yet
        Log(std::string("connection refused: ") + e.what());
        return;
    }
    TServerConnection &conn = *client->Connection;
    const std::string &address = conn.Address();

    // Who holds how many: a fair share of the pool is what each address may keep.
    std::map<std::string, std::size_t> held;
    for (const ClientPtr &c : clients_) ++held[c->Connection->Address()];
    const std::size_t mine = held[address];
    const std::size_t served = clients_.size();
    auto oldestWithoutLogon = [&](const std::string *of) -> TClient * {
        for (const ClientPtr &c : clients_)
            if (!c->LoggedOn && (!of || c->Connection->Address() == *of)) return c.get();
        return nullptr;
    };
    TClient *displaced = nullptr;
    std::string why;
    if (mine >= static_cast<std::size_t>(options_.MaxPerAddress)) {
        // The address has its share: one of its own waiting sockets makes room, never another's.
        displaced = oldestWithoutLogon(&address);
        if (!displaced) {
            Log("connection from " + conn.Peer() + " refused: " + address + " holds " + std::to_string(mine) +
                " connections already, all logged on");
            return;
        }
        why = address + " holds " + std::to_string(mine) + " connections, it had not logged on";
    } else if (served >= static_cast<std::size_t>(options_.MaxClients)) {
        auto most = std::max_element(held.begin(), held.end(),
                                     [](const auto &a, const auto &b) { return a.second < b.second; });
        if (most->second > mine) {
            // An address that holds more than the newcomer's gives up its newest connection.
            for (auto it = clients_.rbegin(); it != clients_.rend() && !displaced; ++it)
                if ((*it)->Connection->Address() == most->first) displaced = it->get();
            why = std::to_string(served) + " clients connected, " + most->first + " holds the most (" +
                  std::to_string(most->second) + ")";
        } else {
            // Full: the oldest connection that has not logged on makes room, as a terminal that
            // comes to work must not be kept out by sockets that only wait. Terminals that
            // logged on are never displaced.
            displaced = oldestWithoutLogon(nullptr);
            if (!displaced) {
                Log("connection from " + conn.Peer() + " refused: " + std::to_string(served) +
                    " clients already connected, all logged on");
                return;  // closed as it goes out of scope
            }
            why = std::to_string(served) + " clients connected, it had not logged on";
        }
    }
    if (displaced) {
        Log("connection " + std::to_string(displaced->Number) + " displaced by a new connection: " + why);
        Close(*displaced);
    }

    client->Number = nextClientNumber_++;
    client->Name = "connection " + std::to_string(client->Number);
    client->Encrypted = conn.Tls();
    client->Address = conn.Address();
    client->Opened = client->LastRequest = client->LastWrite = Clock::now();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = client.get();
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, conn.Fd(), &ev) != 0) {
        Log("connection from " + conn.Peer() + " refused: " + std::strerror(errno));
        return;
    }
    client->Interest = EPOLLIN;
    client->Place = clients_.insert(clients_.end(), client);
    Log(client->Name + " from " + conn.Peer() + " opened" + (client->Encrypted ? " (TLS)" : ""));
}

void TReferenceServer::Close(TClient &client) {
    if (client.Closed) return;
    client.Closed = true;
    {
        std::lock_guard lock(client.RoomMutex);
    }
    client.Room.notify_all();
    client.Connection->Shutdown();
    epoll_ctl(epoll_, EPOLL_CTL_DEL, client.Connection->Fd(), nullptr);
    closing_.push_back(*client.Place);
    clients_.erase(client.Place);
    closedSinceTrim_ = true;
    Log(client.Name + " closed");
}

void TReferenceServer::Rearm(TClient &client) {
    if (client.Closed) return;
    const TServerConnection &conn = *client.Connection;
    std::uint32_t want = 0;
    if (!client.Busy || conn.WriteWantsRead()) want |= EPOLLIN;
    if (conn.WantsWrite()) want |= EPOLLOUT;
    if (want == client.Interest) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.ptr = &client;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, conn.Fd(), &ev);
    client.Interest = want;
}

void TReferenceServer::OnEvent(const ClientPtr &client, std::uint32_t events) {
    TServerConnection &conn = *client->Connection;
    if ((events & EPOLLOUT) || (client->Busy && conn.WriteWantsRead() && (events & EPOLLIN))) Flush(*client);
    if (client->Closed) return;
    if (!client->Busy && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
        ReadRequests(client);
    } else if (client->Busy && (events & (EPOLLHUP | EPOLLERR))) {
        Close(*client);  // gone while its request is served: the worker stops writing
        return;
    }
    Rearm(*client);
}

void TReferenceServer::ReadRequests(const ClientPtr &client) {
    TServerConnection &conn = *client->Connection;
    const bool handshaking = !conn.HandshakeDone();
    switch (conn.Read(kMaxRequestPayload)) {
    case TServerConnection::TRead::Waiting:
        if (handshaking && conn.HandshakeDone()) Log(client->Name + ": TLS handshake done");
        break;
    case TServerConnection::TRead::Frame:
        client->LastRequest = Clock::now();
        Dispatch(client, conn.TakeFrame());
        break;
    case TServerConnection::TRead::TooLong:
        Log(client->Name + ": request longer than " + std::to_string(kMaxRequestPayload) + " bytes, closing");
        Close(*client);
        return;
    case TServerConnection::TRead::Closed:
        Close(*client);
        return;
    case TServerConnection::TRead::Failed:
        Log(client->Name + ": " + conn.Error() + ", closing");
        Close(*client);
        return;
    }
    if (conn.WantsWrite()) Flush(*client);
    Rearm(*client);
}

void TReferenceServer::Flush(TClient &client) {
    TServerConnection &conn = *client.Connection;
    const std::size_t before = conn.Queued();
    if (!conn.Flush()) {
        Log(client.Name + ": " + conn.Error());
        Close(client);
        return;
    }
    if (conn.Queued() < before || before == 0) client.LastWrite = Clock::now();
    client.Backlog = conn.Queued();
    if (conn.Queued() < kSeriesBacklog) {
        {
            std::lock_guard lock(client.RoomMutex);
        }
        client.Room.notify_all();
    }
    Rearm(client);
}

void TReferenceServer::Dispatch(const ClientPtr &client, std::shared_ptr<TFrameBuffer> request) {
    client->Busy = true;
    Rearm(*client);
    jobs_.Queue([this, client, request] {
        try {
            Serve(client, *request);
        } catch (const std::exception &e) {
            Log(client->Name + ": " + e.what());
        } catch (...) {
            Log(client->Name + ": unexpected failure");
        }
        TPost done;
        done.What = TPost::Kind::Done;
        done.Client = client;
        Post(std::move(done));
    });
}

void TReferenceServer::Post(TPost post) {
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(post));
    }
    Wake();
}

void TReferenceServer::DrainInbox() {
    std::vector<TPost> posts;
    {
        std::lock_guard lock(inboxMutex_);
        posts.swap(inbox_);
    }
    for (TPost &p : posts) {
        switch (p.What) {
        case TPost::Kind::Bytes:
            if (p.Client->Closed) break;
            if (p.Client->Connection->Queued() == 0) p.Client->LastWrite = Clock::now();
            if (p.Shared)
                p.Client->Connection->Queue(std::move(p.Shared));
            else
                p.Client->Connection->Queue(std::move(p.Bytes));
            Flush(*p.Client);
            break;
        case TPost::Kind::Done:
            if (p.Client->Closed) break;
            p.Client->Busy = false;
            // The idle time counts from the answer: a long series is no silence.
            p.Client->LastRequest = Clock::now();
            // The next request may have come meanwhile, some of it already inside TLS.
            ReadRequests(p.Client);
            break;
        case TPost::Kind::Broadcast:
            for (auto it = clients_.begin(); it != clients_.end();) {
                const ClientPtr c = *it++;  // a failed write closes c, and only c
                if (c->Closed || !c->LoggedOn || c->Number == p.Except) continue;
                if (c->Connection->Queued() == 0) c->LastWrite = Clock::now();
                c->Connection->Queue(p.Shared);
                Flush(*c);
            }
            break;
        }
    }
}

void TReferenceServer::SendToLoggedOn(std::uint8_t type, const std::string &payload, std::uint64_t except) {
    auto frame = std::make_shared<std::string>(kFrameHeaderSize, '\0');
    (*frame)[0] = static_cast<char>(type);
    PutLE<std::uint32_t>(reinterpret_cast<unsigned char *>(frame->data()) + 1,
                         static_cast<std::uint32_t>(payload.size()));
    *frame += payload;
    TPost post;
    post.What = TPost::Kind::Broadcast;
    post.Shared = std::move(frame);
    post.Except = except;
    Post(std::move(post));
}

TReferenceServer::Clock::time_point TReferenceServer::CheckTimers(Clock::time_point now) {
    const auto period = std::chrono::microseconds(std::llround(options_.PeriodSeconds * 1e6));
    const auto idleLimit = std::chrono::microseconds(std::llround(options_.IdleSeconds * 1e6));
    const auto frameLimit = std::chrono::milliseconds(std::llround(options_.FrameSeconds * 1e3));
    const std::size_t slices = static_cast<std::size_t>(std::max(1, options_.Slices));
    Clock::time_point next = now + std::chrono::milliseconds(kMaxWaitMs);
    if (acceptPausedUntil_ != Clock::time_point{} && now >= acceptPausedUntil_) {
        acceptPausedUntil_ = {};
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &g_listenerTag;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_->Fd(), &ev);
    }
    for (auto it = clients_.begin(); it != clients_.end();) {
        const ClientPtr c = *it++;  // closing c takes its own place out of the list, no other
        TServerConnection &conn = *c->Connection;
        auto due = [&](Clock::time_point at) {
            if (at <= now) return true;
            next = std::min(next, at);
            return false;
        };
        if (!conn.HandshakeDone()) {
            if (due(c->Opened + frameLimit)) {
                Log(c->Name + ": no TLS handshake " + SecondsText(options_.FrameSeconds) + " after connecting, closing");
                Close(*c);
            }
            continue;
        }
        if (conn.Queued() > 0 && due(c->LastWrite + idleLimit)) {
            Log(c->Name + ": took none of its answers for " + SecondsText(options_.IdleSeconds) + ", closing");
            Close(*c);
            continue;
        }
        if (c->Busy) continue;  // its worker has the rest
        if (conn.InFrame()) {
            if (due(conn.FrameStarted() + frameLimit)) {
                Log(c->Name + ": request not complete " + SecondsText(options_.FrameSeconds) +
                    " after its first byte, closing");
                Close(*c);
            }
            continue;
        }
        if (!c->Subscribed) {
            // A client that takes no values holds a place for nothing once it stops asking.
            if (due(c->LastRequest + idleLimit)) {
                Log(c->Name + (c->LoggedOn ? ": logged on but no subscription and no request for "
                                           : ": no log-on and no request for ") +
                    SecondsText(options_.IdleSeconds) + ", closing");
                Close(*c);
            }
            continue;
        }
        if (conn.Queued() >= kPushBacklog) continue;  // behind: the next push waits for the peer
        if (due(c->NextPush)) {
            Push(*c);
            if (c->Closed) continue;
            if (++c->Slice == slices) {
                c->Slice = 0;
                c->PeriodStart += period;
                if (c->PeriodStart < now - period) c->PeriodStart = now;  // do not race to catch up
            }
            c->NextPush = c->PeriodStart + period * static_cast<long long>(c->Slice) / static_cast<long long>(slices);
            next = std::min(next, std::max(c->NextPush, now));
        }
    }
    return next;
}

// The values of a period are read at its start and go out in options_.Slices parts spread
// evenly over the period. Part k holds the channels at positions k, k + n, k + 2n, ...: an
// installation whose devices are read through the cycle on several lines delivers values
// for every part of the channel list all the time, not the first channels first.
void TReferenceServer::Push(TClient &client) {
    const std::size_t slices = static_cast<std::size_t>(std::max(1, options_.Slices));
    if (!pushFrame_) pushFrame_ = std::make_unique<TFrameBuffer>(kMaxAnswerPayload);
    TFrameBuffer &out = *pushFrame_;
    std::vector<TCurrentRecord> &records = client.Records;
    if (client.Slice == 0) values_.NewValues(Now(), records, client.Cursor);
    std::vector<TCurrentRecord> part;
    for (std::size_t i = client.Slice; i < records.size(); i += slices) part.push_back(records[i]);
    // More parts than channels: only the first part of an empty installation goes out.
    if (part.empty() && (client.Slice > 0 || !records.empty())) return;
    if (client.Connection->Queued() == 0) client.LastWrite = Clock::now();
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
        client.Connection->Queue(FrameBytes(out));
        at += n;
    } while (at < part.size());
    Flush(client);
}

void TReferenceServer::GiveMemoryBack(Clock::time_point now) {
    if (!closedSinceTrim_ || now - lastTrim_ < kTrimPeriod) return;
    // Connections that went leave their buffers in the allocator's free lists; a burst of them
    // must not keep the server at its peak for good.
    malloc_trim(0);
    closedSinceTrim_ = false;
    lastTrim_ = now;
}

void TReferenceServer::Send(const ClientPtr &client, const TFrameBuffer &frame) {
    TPost post;
    post.Client = client;
    post.Bytes = FrameBytes(frame);
    client->Backlog += post.Bytes.size();
    Post(std::move(post));
}

void TReferenceServer::Send(const ClientPtr &client, std::uint8_t type, std::shared_ptr<const std::string> payload) {
    TFrameBuffer &header = WorkerFrame();
    header.Start(type);
    TPost post;
    post.Client = client;
    post.Bytes = FrameBytes(header);
    PutLE<std::uint32_t>(post.Bytes.data() + 1, static_cast<std::uint32_t>(payload->size()));
    client->Backlog += post.Bytes.size() + payload->size();
    TPost body;
    body.Client = client;
    body.Shared = std::move(payload);
    std::lock_guard lock(inboxMutex_);  // header and body next to each other
    inbox_.push_back(std::move(post));
    inbox_.push_back(std::move(body));
    Wake();
}

bool TReferenceServer::WaitForRoom(TClient &client, std::size_t mark) {
    std::unique_lock lock(client.RoomMutex);
    while (!client.Closed && !stop_ && client.Backlog > mark)
        client.Room.wait_for(lock, std::chrono::milliseconds(100));
    return !client.Closed && !stop_;
}

// One request of one connection, on a worker thread.
void TReferenceServer::Serve(const ClientPtr &clientPtr, TFrameBuffer &in) {
    TClient &client = *clientPtr;
    const std::string &name = client.Name;
    TFrameBuffer &out = WorkerFrame();
    switch (in.Type()) {
    case kFrameLogon: {
        TLogonRequest request;
        ParseLogonRequest(in.Payload(), in.Length(), request);
        if (options_.RefuseLogon) {
            Log(name + ": log-on of terminal " + request.Version + " refused");
            out.Start(kFrameLogon);
            for (int i = 0; i < 4; ++i) out.PutU16(0);
            out.PutU32(1);
            out.PutU32(1);
            Send(clientPtr, out);
            break;
        }
        TLogonPeer peer;
        peer.Address = client.Address;
        peer.Loopback = IsLoopbackAddress(peer.Address);
        peer.Encrypted = client.Encrypted;
        const TLogonDecision decision = logon_->Decide(request, peer);
        const bool accepted = decision.Outcome == TLogonOutcome::Accepted;
        client.Role = decision.Role;
        client.User = decision.User;
        client.LoggedOn = client.LoggedOn || accepted;
        Log(name + ": " + decision.Log);
        PutLogonAnswer(out, decision.Outcome, client.Role);
        Send(clientPtr, out);
        break;
    }
    case kFrameTypes:
    case kFrameMainDefinitions: {
        // The document of this moment: changes merged meanwhile replace it, not alter it.
        std::shared_ptr<const std::string> served;
        if (in.Type() == kFrameMainDefinitions)
            served = definitions_.Document();
        else  // the installation outlives the server: no owner to share
            served = std::shared_ptr<const std::string>(std::shared_ptr<void>(), &installation_.TypesDocument);
        if (served->size() > kMaxDefinitionsPayload) {
            Log(name + ": definitions document too large for one frame");
            break;
        }
        Send(clientPtr, in.Type(), served);
        Log(name + (in.Type() == kFrameTypes ? ": type definitions sent" : ": main definitions sent"));
        break;
    }
    case kFrameCurrentValues:
        if (!client.Subscribed) Log(name + ": subscribed to current values");
        client.Subscribed = true;
        client.NextPush = client.PeriodStart = Clock::now();
        client.Slice = 0;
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
            Log(name + ": series request with " + std::to_string(n) + " ids in " + std::to_string(len) +
                " bytes, ignored");
            break;
        }
        req.Ids.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) req.Ids[i] = GetLE<std::int32_t>(p + 21 + 4 * i);
        ClampSeriesRange(req);
        TPartSink sink(*this, clientPtr, out);
        series_.WriteSeries(req, sink);
        const bool sent = !client.Closed && sink.Finish();
        Log(name + ": series of " + std::to_string(n) + " channels, " + std::to_string(sink.Total()) + " bytes" +
            (sent ? " sent" : " abandoned"));
        break;
    }
    case kFrameConfigChanges: {
        if (options_.IgnoreChanges) break;
        if (!client.LoggedOn) {
            // Only a terminal that logged on may change what every terminal loads.
            Log(name + ": configuration changes before log-on ignored");
            break;
        }
        const std::string changes(reinterpret_cast<const char *>(in.Payload()), in.Length());
        const std::string refusal = ChangesRefusal(logon_->HasAccounts(), client.Role, client.User);
        const TChangesAnswer answer =
            refusal.empty() ? definitions_.Apply(changes,
                                              [&](const std::string &accepted) {
                                                  // Queued in the order of the revisions; the
                                                  // other terminals apply them as their own
                                                  // (one too long for a frame they load anew
                                                  // at their next log-on).
                                                  if (accepted.size() > kMaxAnswerPayload)
                                                      Log("accepted configuration changes too long to push (" +
                                                          std::to_string(accepted.size()) + " bytes)");
                                                  else
                                                      SendToLoggedOn(kFrameConfigPush, accepted, client.Number);
                                              })
                        : RefuseAllChanges(changes, refusal);
        std::string text = name + ": configuration changes, " + std::to_string(answer.Applied) + " of " +
                           std::to_string(answer.Received) + " applied";
        constexpr std::size_t kNamed = 5;  // a long list of refusals stays one readable line
        for (std::size_t i = 0; i < std::min(kNamed, answer.Refused.size()); ++i)
            text += "; element " + std::to_string(answer.Refused[i].Index + 1) + ": " + answer.Refused[i].Reason;
        if (answer.Refused.size() > kNamed) text += "; " + std::to_string(answer.Refused.size() - kNamed) + " more refused";
        Log(text);
        PutChangesAnswer(out, answer, kMaxAnswerPayload);
        Send(clientPtr, out);
        break;
    }
    default:
        break;  // unknown types are ignored
    }
}

}  // namespace mervalo::server
