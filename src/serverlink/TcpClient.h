#pragma once
// The terminal's side of the server link: owns the TCP connection and its receive thread.
// The logic thread creates it, connects it to the path the operator chose and frees it at the
// end; freeing disconnects, and the receive thread is ended before the connection goes.

#include "serverlink/LogicInterfaces.h"

#include <QString>
#include <memory>

namespace mervalo {

class MainWindowPort;
class TClientHandleThread;
class TMainDBParamsV4;
class TNewValueHub;
class TTcpConnection;

inline constexpr int kConnectTimeoutMs = 10000;

struct THostPort {
    QString Host;
    int Port = 0;
};

// "host:port" split at the last colon; a port that is not a number in 0..65535, or no colon,
// gives the default port.
THostPort SplitServerPath(const QString &path, int defaultPort);

class TtcpClient : public ILogicTcpClient {
public:
    // port: where the window messages go (the process's main port when null);
    // values: where current values are handed on (the process's hub when null).
    explicit TtcpClient(TMainDBParamsV4 *root, MainWindowPort *port = nullptr, TNewValueHub *values = nullptr);
    ~TtcpClient() override;

    // Connects with a 10 s time-out and starts the receive thread; true means result 0.
    // Logs "Connected to %1" or "Connection error.".
    bool Connect(const QString &path, int defaultPort) override;
    bool IsConnected() const override;
    bool CloseLogged() const override;
    TConversation Conversation() const override;
    void Disconnect() override;
    void SetCancelCheck(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }

    // The receive thread of the current connection (it exists from construction on).
    TClientHandleThread &HandleThread() { return *thread_; }
    // Applied to every receive thread this client starts (tests shorten the repeat period).
    void SetRepeatPeriodMs(int ms);

private:
    void StopThread();
    void NewThread();

    TMainDBParamsV4 *root_;
    MainWindowPort *port_;
    TNewValueHub *values_;
    int repeatMs_;
    std::shared_ptr<TTcpConnection> connection_;
    std::unique_ptr<TClientHandleThread> thread_;
    std::function<bool()> cancelled_;
};

}  // namespace mervalo
