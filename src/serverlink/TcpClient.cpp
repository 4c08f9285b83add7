/*
 * Turns the path the operator chose into a connected link, encrypted when the path asks for it,
 * and a running receive thread, and turns failures into readable text. Connect splits the path,
 * has the TTcpConnection connect, and for a "tls:" path runs SecureConnection and
 * CheckPinnedCertificate. Only after all of that does it start the thread and make its series
 * requester the active one. The client holds a thread from construction on. A reconnection and
 * Disconnect stop the thread first, then replace the connection and the thread with new ones, so
 * each conversation begins again at the log-on.
 */
#include "serverlink/TcpClient.h"

#include "common/Settings.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "ports/UserDialogs.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpConnection.h"
#include "serverlink/Tls.h"

#include <cerrno>
#include <cstring>

namespace mervalo {

THostPort SplitServerPath(const QString &path, int defaultPort) {
    static const QLatin1String tls("tls:");
    const bool encrypted = path.startsWith(tls, Qt::CaseInsensitive);
    const QString rest = encrypted ? path.mid(tls.size()) : path;
    // The last colon is used, so only the text after it is read as the port.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return {rest, defaultPort, encrypted};
    bool ok = false;
    const int port = rest.mid(colon + 1).toInt(&ok);
    // "server:70000" or "server:abc" keeps host "server" but falls back to defaultPort.
    return {rest.left(colon), ok && port >= 0 && port <= 65535 ? port : defaultPort, encrypted};
}

// The negative codes are TTcpConnection's own. ETIMEDOUT from the kernel gets the same text as the
// client's time-out, and any other errno goes through strerror.
QString ConnectFailureText(const THostPort &target, int failure, int timeoutMs) {
    QString reason;
    switch (failure) {
    case TTcpConnection::kNoSuchHost:
        // An empty host (a path such as ":18601") makes TTcpConnection::Connect fail before
        // resolving, with kNoSuchHost.
        reason = target.Host.isEmpty() ? Translate("no host name given") : Translate("host name not found");
        break;
    case TTcpConnection::kTimedOut:
    case ETIMEDOUT:
        // Whole seconds by integer division: 10000 ms gives "10 s", 1500 ms gives "1 s".
        reason = Translate("no answer within %1 s").arg(timeoutMs / 1000);
        break;
    case TTcpConnection::kCancelled:
        reason = Translate("the attempt was cancelled");
        break;
    case ECONNREFUSED:
        reason = Translate("connection refused (is the server running?)");
        break;
    case EHOSTUNREACH:
    case ENETUNREACH:
        reason = Translate("the host cannot be reached");
        break;
    default:
        reason = QString::fromLocal8Bit(std::strerror(failure));
        break;
    }
    // A numeric IPv6 address gets brackets, so its port stays readable.
    const QString host = target.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + target.Host + QLatin1Char(']')
                                                                  : target.Host;
    // Example: host "::1", port 18601 gives "Cannot connect to [::1]:18601: ...".
    return Translate("Cannot connect to %1: %2").arg(host + QLatin1Char(':') + QString::number(target.Port), reason);
}

// A null hub falls back to the process's hub. The thread is made at once, so the other methods use
// thread_ without a null check.
TtcpClient::TtcpClient(TMainDBParamsV4 *root, MainWindowPort *port, TNewValueHub *values)
    : root_(root), port_(port), values_(values ? values : &CurrentValuesHub()),
      repeatMs_(TClientHandleThread::kDefaultRepeatMs), connection_(std::make_shared<TTcpConnection>()) {
    NewThread();
}

TtcpClient::~TtcpClient() {
    std::shared_ptr<TSeriesRequester> mine = thread_->Series();
    // Clears the process-wide requester only when it is this client's own, so another client's
    // requester stays.
    if (ActiveSeriesRequester() == mine) SetActiveSeriesRequester(nullptr);
    // The receive thread ends before the connection it reads is freed.
    StopThread();
    connection_->Disconnect();
}

// Each new thread gets the current repeat period and credentials, so both carry over to a
// reconnection.
void TtcpClient::NewThread() {
    thread_ = std::make_unique<TClientHandleThread>(root_, connection_, port_, *values_);
    thread_->SetRepeatPeriodMs(repeatMs_);
    thread_->SetCredentials(credentials_);
}

void TtcpClient::SetCredentials(const TLogonCredentials &credentials) {
    credentials_ = credentials;
    // The thread of a connection not yet made takes them; a running one has logged on already.
    if (!thread_->Started()) thread_->SetCredentials(credentials_);
}

QString TtcpClient::LogonRefusal() const { return LogonRefusalText(thread_->LogonOutcome()); }

void TtcpClient::StopThread() {
    if (thread_) thread_->Stop();
}

// repeatMs_ keeps the value for the threads that NewThread makes later.
void TtcpClient::SetRepeatPeriodMs(int ms) {
    repeatMs_ = ms;
    thread_->SetRepeatPeriodMs(ms);
}

bool TtcpClient::Connect(const QString &path, int defaultPort) {
    // A thread that has already run or a connection still open is not reused. The old pair is
    // dropped and a new one is made.
    if (thread_->Started() || connection_->Connected()) {
        StopThread();
        connection_ = std::make_shared<TTcpConnection>();
        NewThread();
    }
    // Cleared first, so a successful attempt leaves ConnectError() empty.
    connectError_.clear();
    const THostPort target = SplitServerPath(path, defaultPort);
    // The cast keeps the value, since SplitServerPath only returns ports in 0..65535.
    if (connection_->Connect(target.Host.toStdString(), static_cast<std::uint16_t>(target.Port), kConnectTimeoutMs,
                             cancelled_) != 0) {
        connectError_ = ConnectFailureText(target, connection_->ConnectFailure(), kConnectTimeoutMs);
        LogError(connectError_);
        return false;
    }
    // connectError_ was set by SecureConnection.
    if (target.Tls && !SecureConnection(path, target)) {
        LogError(connectError_);
        connection_->Disconnect();
        return false;
    }
    // Started only after the handshake, so the thread's first bytes already go through TLS on an
    // encrypted path.
    thread_->Start();
    SetActiveSeriesRequester(thread_->Series());
    Log(Translate("Connected to %1").arg(path));
    return true;
}

bool TtcpClient::SecureConnection(const QString &path, const THostPort &target) {
    const QString caFile = Settings::user().value(QLatin1String(kTlsCaFileSetting)).toString();
    std::string error;
    // An empty caFile is still passed on. The result then rests on the pinned fingerprint (see
    // below).
    std::shared_ptr<TTlsContext> context = TTlsContext::Client(caFile.toStdString(), error);
    if (!context) {
        connectError_ = Translate("The CA file %1 cannot be used: %2").arg(caFile, QString::fromStdString(error));
        return false;
    }
    if (connection_->StartTls(std::move(context), target.Host.toStdString(), kConnectTimeoutMs, error) != 0) {
        connectError_ = Translate("No encrypted connection to %1: %2").arg(path, QString::fromStdString(error));
        return false;
    }
    // With a CA file set, the handshake's own check decides. Without one, the fingerprint pinned
    // for host and port decides.
    return !caFile.isEmpty() || CheckPinnedCertificate(path, target);
}

// As SSH does: the first connection shows the fingerprint and the operator decides; later ones
// must meet the same certificate.
bool TtcpClient::CheckPinnedCertificate(const QString &path, const THostPort &target) {
    const QString fingerprint = QString::fromStdString(connection_->PeerFingerprint());
    // Example key: "TlsFingerprints/server:18601". The host is lowercased, so "Server" and
    // "server" share one entry.
    const QString key = QLatin1String(kTlsFingerprintsGroup) + QLatin1Char('/') + target.Host.toLower() +
                        QLatin1Char(':') + QString::number(target.Port);
    QSettings settings = Settings::user();
    const QString trusted = settings.value(key).toString();
    if (!trusted.isEmpty()) {
        if (trusted.compare(fingerprint, Qt::CaseInsensitive) == 0) return true;
        connectError_ = Translate("The certificate of %1 has changed: its SHA-256 fingerprint is %2, the trusted one "
                                  "is %3. The connection is refused. If the server's certificate was replaced on "
                                  "purpose, remove %4 from the user settings.")
                            .arg(path, fingerprint, trusted, key);
        return false;
    }
    // With no dialogs at all the answer is MB_NO, so an unknown certificate is refused when no
    // operator can be asked.
    UserDialogs *dialogs = dialogs_ ? dialogs_ : Dialogs();
    const TMsgButton answer =
        dialogs ? dialogs->MessageBox(Translate("Unknown server certificate"),
                                      Translate("The server %1 shows a certificate this terminal has not met before.\n"
                                                "SHA-256 fingerprint:\n%2\n\nCompare it with the fingerprint of "
                                                "the server's certificate. Trust it and connect?")
                                          .arg(path, fingerprint),
                                      TMsgIcon::Question, MB_YES | MB_NO, MB_NO)
                : MB_NO;
    if (answer != MB_YES) {
        connectError_ = Translate("The certificate of %1 (SHA-256 %2) was not trusted. The connection is refused.")
                            .arg(path, fingerprint);
        return false;
    }
    settings.setValue(key, fingerprint);
    // Written at once, so the trust holds even if the process ends without saving its settings.
    settings.sync();
    Log(Translate("The certificate of %1 is trusted from now on (SHA-256 %2).").arg(path, fingerprint));
    return true;
}

bool TtcpClient::IsConnected() const { return connection_->Connected(); }

// False while no thread exists.
bool TtcpClient::CloseLogged() const { return thread_ && thread_->CloseLogged(); }

TConversation TtcpClient::Conversation() const {
    // A refusal that LogonRefusalText cannot describe becomes Refused. Any phase other than
    // refused or running counts as Failed once the definitions failed, and as InProgress before
    // that.
    switch (thread_->CurrentPhase()) {
    case TClientHandleThread::phLogonRefused:
        return LogonRefusalText(thread_->LogonOutcome()).isEmpty() ? TConversation::Refused
                                                                     : TConversation::LogonRefused;
    case TClientHandleThread::phRunning:
        return TConversation::Running;
    default:
        return thread_->DefinitionsFailed() ? TConversation::Failed : TConversation::InProgress;
    }
}

void TtcpClient::Disconnect() {
    // The thread is stopped before the connection is shut down, so it is not left reading a stream
    // that goes away.
    std::shared_ptr<TSeriesRequester> mine = thread_->Series();
    if (ActiveSeriesRequester() == mine) SetActiveSeriesRequester(nullptr);
    StopThread();
    connection_->Disconnect();
    // The next Connect starts a conversation of its own from the log-on.
    connection_ = std::make_shared<TTcpConnection>();
    NewThread();
}

}  // namespace mervalo
