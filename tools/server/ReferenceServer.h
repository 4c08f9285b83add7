#pragma once
// The reference server: accepts terminals and answers log-on, type and main definitions, the
// current-values subscription and series requests. One event loop (the thread that calls Run)
// owns every connection: it reads requests and writes answers without blocking, pushes current
// values and enforces the limits; each whole request is served by one of a few worker threads,
// so neither threads nor buffers grow with the number of connections.

#include "Installation.h"
#include "Logon.h"
#include "JobPool.h"
#include "ServedDefinitions.h"
#include "ServerOptions.h"
#include "Sources.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mervalo {
class TFrameBuffer;
class TTcpListener;
class TTlsContext;
}

namespace mervalo::server {

// Largest request the server reads; a longer frame closes that connection.
inline constexpr std::uint32_t kMaxRequestPayload = 65536;
// Largest payload of a frame the server sends, but for the definitions documents (up to
// kMaxDefinitionsPayload): it fits the terminal's receive buffer.
inline constexpr std::uint32_t kMaxAnswerPayload = 500000;

class TReferenceServer {
public:
    using LogFunction = std::function<void(const std::string &)>;
    using Clock = std::chrono::steady_clock;

    TReferenceServer(const TServerOptions &options, const TServerInstallation &installation,
                     TServedDefinitions &definitions, TValueSource &values, TSeriesSource &series, LogFunction log);
    ~TReferenceServer();

    // Loads the TLS certificate when asked for, binds the port and starts the workers; -1
    // with errorText when it cannot.
    int Start(std::string &errorText);
    // The accounts log-ons are checked against (null: none, every log-on is an anonymous
    // viewer). Set before Run; they must outlive the server.
    void SetAccounts(const accounts::TAccounts *accounts);
    std::uint16_t Port() const;
    bool Encrypted() const { return tls_ != nullptr; }
    // Accepts and serves until Stop; then disconnects every terminal and ends the workers.
    void Run();
    // Safe from any thread and from a signal handler.
    void Stop();

    // Sends one frame to every connection that has logged on, but the one numbered except
    // (0: none). Safe from any thread (a worker serving a request); the frame goes out after
    // what was queued for each connection before.
    void SendToLoggedOn(std::uint8_t type, const std::string &payload, std::uint64_t except = 0);

private:
    struct TClient;
    struct TPost;
    class TPartSink;
    using ClientPtr = std::shared_ptr<TClient>;

    // Loop thread.
    void AcceptAll();
    void Admit(int fd);
    void ShedPending();
    void OnEvent(const ClientPtr &client, std::uint32_t events);
    void ReadRequests(const ClientPtr &client);
    void Flush(TClient &client);
    void Close(TClient &client);
    void Rearm(TClient &client);
    void DrainInbox();
    // Closes what overstayed, pushes what is due; the time of the next deadline.
    Clock::time_point CheckTimers(Clock::time_point now);
    void Push(TClient &client);
    void Dispatch(const ClientPtr &client, std::shared_ptr<TFrameBuffer> request);
    void GiveMemoryBack(Clock::time_point now);

    // Worker threads: one request of one connection.
    void Serve(const ClientPtr &client, TFrameBuffer &in);
    void Send(const ClientPtr &client, const TFrameBuffer &frame);
    void Send(const ClientPtr &client, std::uint8_t type, std::shared_ptr<const std::string> payload);
    // Waits until the connection's answers waiting to go out are below the mark; false when it
    // has closed meanwhile.
    bool WaitForRoom(TClient &client, std::size_t mark);
    void Post(TPost post);
    void Wake();

    void Log(const std::string &text);

    TServerOptions options_;
    const TServerInstallation &installation_;
    TServedDefinitions &definitions_;
    TValueSource &values_;
    TSeriesSource &series_;
    LogFunction log_;
    std::unique_ptr<TTcpListener> listener_;
    std::unique_ptr<TLogonCheck> logon_;
    std::shared_ptr<TTlsContext> tls_;
    std::atomic<bool> stop_{false};
    int epoll_ = -1;
    std::atomic<int> wakeFd_{-1};
    TJobPool jobs_;

    // Loop thread only.
    std::list<ClientPtr> clients_;  // in the order they came
    std::vector<ClientPtr> closing_;  // closed in this turn of the loop; freed at its end
    std::uint64_t nextClientNumber_ = 1;
    int spareFd_ = -1;  // held back for ShedPending
    bool shortOfDescriptors_ = false;
    Clock::time_point acceptPausedUntil_{};
    std::unique_ptr<TFrameBuffer> pushFrame_;
    bool closedSinceTrim_ = false;
    Clock::time_point lastTrim_{};

    std::mutex inboxMutex_;
    std::vector<TPost> inbox_;
};

}  // namespace mervalo::server
