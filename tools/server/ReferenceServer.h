#pragma once
// The reference server: accepts terminals, one thread per connection, and answers log-on,
// type and main definitions, the current-values subscription and series requests.

#include "Installation.h"
#include "ServedDefinitions.h"
#include "ServerOptions.h"
#include "Sources.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mervalo {
class TTcpConnection;
class TTcpListener;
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

    TReferenceServer(const TServerOptions &options, const TServerInstallation &installation,
                     TServedDefinitions &definitions, TValueSource &values, TSeriesSource &series, LogFunction log);
    ~TReferenceServer();

    // Binds the port; -1 with errorText when it cannot.
    int Start(std::string &errorText);
    std::uint16_t Port() const;
    // Accepts and serves until Stop; then disconnects every terminal and waits for its thread.
    void Run();
    void Stop() { stop_ = true; }

private:
    struct TClient;
    void Serve(TClient &client);
    // Queues a frame of accepted changes for every logged-on connection but `from`; each sends
    // what it has queued from its own thread, before its next answer.
    void PushToOthers(const TClient &from, const std::string &changes);
    void Admit(int fd);
    // Out of descriptors: closes one pending connection with the spare descriptor, so the
    // listener does not wake again and again for it.
    void ShedPending();
    void Log(const std::string &text);

    TServerOptions options_;
    const TServerInstallation &installation_;
    TServedDefinitions &definitions_;
    TValueSource &values_;
    TSeriesSource &series_;
    LogFunction log_;
    std::unique_ptr<TTcpListener> listener_;
    std::atomic<bool> stop_{false};
    std::mutex clientsMutex_;
    std::list<std::unique_ptr<TClient>> clients_;
    std::uint64_t nextClientNumber_ = 1;
    int spareFd_ = -1;  // held back for ShedPending
};

}  // namespace mervalo::server
