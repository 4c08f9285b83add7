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
class UserDialogs;

inline constexpr int kConnectTimeoutMs = 10000;

// User setting: a PEM file of the certificate authorities that sign the servers' certificates.
// Without it the terminal pins each server's certificate on first use.
inline constexpr const char *kTlsCaFileSetting = "TlsCaFile";
// User settings group: the trusted certificate fingerprint of each encrypted server, by
// "host:port".
inline constexpr const char *kTlsFingerprintsGroup = "TlsFingerprints";

struct THostPort {
    QString Host;
    int Port = 0;
    bool Tls = false;
};

// "host:port" split at the last colon; a port that is not a number in 0..65535, or no colon,
// gives the default port. A leading "tls:" asks for an encrypted connection.
THostPort SplitServerPath(const QString &path, int defaultPort);

// "Cannot connect to 127.0.0.1:18601: connection refused (is the server running?)": the
// address tried and the reason, failure being TTcpConnection::ConnectFailure().
QString ConnectFailureText(const THostPort &target, int failure, int timeoutMs);

class TtcpClient : public ILogicTcpClient {
public:
    // port: where the window messages go (the process's main port when null);
    // values: where current values are handed on (the process's hub when null).
    explicit TtcpClient(TMainDBParamsV4 *root, MainWindowPort *port = nullptr, TNewValueHub *values = nullptr);
    ~TtcpClient() override;

    // Connects with a 10 s time-out and starts the receive thread; true means result 0.
    // Logs "Connected to %1", or ConnectError() at error level.
    bool Connect(const QString &path, int defaultPort) override;
    QString ConnectError() const override { return connectError_; }
    bool IsConnected() const override;
    bool CloseLogged() const override;
    TConversation Conversation() const override;
    void Disconnect() override;
    void SetCancelCheck(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }
    void SetCredentials(const TLogonCredentials &credentials) override;
    QString LogonRefusal() const override;
    // Where an unknown server certificate is shown to the operator (the process's dialogs when
    // not set).
    void SetDialogs(UserDialogs *dialogs) { dialogs_ = dialogs; }

    // The receive thread of the current connection (it exists from construction on).
    TClientHandleThread &HandleThread() { return *thread_; }
    // Applied to every receive thread this client starts (tests shorten the repeat period).
    void SetRepeatPeriodMs(int ms);

private:
    void StopThread();
    void NewThread();
    // The TLS handshake and the certificate check of an encrypted path; false with
    // connectError_ set (and logged) when the server is not to be trusted.
    bool SecureConnection(const QString &path, const THostPort &target);
    bool CheckPinnedCertificate(const QString &path, const THostPort &target);

    TMainDBParamsV4 *root_;
    MainWindowPort *port_;
    TNewValueHub *values_;
    int repeatMs_;
    std::shared_ptr<TTcpConnection> connection_;
    std::unique_ptr<TClientHandleThread> thread_;
    std::function<bool()> cancelled_;
    // Kept for the session so that a reconnection logs on again by itself; never stored.
    TLogonCredentials credentials_;
    UserDialogs *dialogs_ = nullptr;
    QString connectError_;
};

}  // namespace mervalo
