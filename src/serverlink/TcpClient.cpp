#include "serverlink/TcpClient.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpConnection.h"

#include <cerrno>
#include <cstring>

namespace mervalo {

THostPort SplitServerPath(const QString &path, int defaultPort) {
    const qsizetype colon = path.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return {path, defaultPort};
    bool ok = false;
    const int port = path.mid(colon + 1).toInt(&ok);
    return {path.left(colon), ok && port >= 0 && port <= 65535 ? port : defaultPort};
}

QString ConnectFailureText(const THostPort &target, int failure, int timeoutMs) {
    QString reason;
    switch (failure) {
    case TTcpConnection::kNoSuchHost:
        reason = target.Host.isEmpty() ? Translate("no host name given") : Translate("host name not found");
        break;
    case TTcpConnection::kTimedOut:
    case ETIMEDOUT:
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
    return Translate("Cannot connect to %1: %2").arg(host + QLatin1Char(':') + QString::number(target.Port), reason);
}

TtcpClient::TtcpClient(TMainDBParamsV4 *root, MainWindowPort *port, TNewValueHub *values)
    : root_(root), port_(port), values_(values ? values : &CurrentValuesHub()),
      repeatMs_(TClientHandleThread::kDefaultRepeatMs), connection_(std::make_shared<TTcpConnection>()) {
    NewThread();
}

TtcpClient::~TtcpClient() {
    std::shared_ptr<TSeriesRequester> mine = thread_->Series();
    if (ActiveSeriesRequester() == mine) SetActiveSeriesRequester(nullptr);
    // The receive thread ends before the connection it reads is freed.
    StopThread();
    connection_->Disconnect();
}

void TtcpClient::NewThread() {
    thread_ = std::make_unique<TClientHandleThread>(root_, connection_, port_, *values_);
    thread_->SetRepeatPeriodMs(repeatMs_);
}

void TtcpClient::StopThread() {
    if (thread_) thread_->Stop();
}

void TtcpClient::SetRepeatPeriodMs(int ms) {
    repeatMs_ = ms;
    thread_->SetRepeatPeriodMs(ms);
}

bool TtcpClient::Connect(const QString &path, int defaultPort) {
    if (thread_->Started() || connection_->Connected()) {
        StopThread();
        connection_ = std::make_shared<TTcpConnection>();
        NewThread();
    }
    const THostPort target = SplitServerPath(path, defaultPort);
    if (connection_->Connect(target.Host.toStdString(), static_cast<std::uint16_t>(target.Port), kConnectTimeoutMs,
                             cancelled_) != 0) {
        connectError_ = ConnectFailureText(target, connection_->ConnectFailure(), kConnectTimeoutMs);
        LogError(connectError_);
        return false;
    }
    connectError_.clear();
    thread_->Start();
    SetActiveSeriesRequester(thread_->Series());
    Log(Translate("Connected to %1").arg(path));
    return true;
}

bool TtcpClient::IsConnected() const { return connection_->Connected(); }

TConversation TtcpClient::Conversation() const {
    switch (thread_->CurrentPhase()) {
    case TClientHandleThread::phLogonRefused:
        return TConversation::Refused;
    case TClientHandleThread::phRunning:
        return TConversation::Running;
    default:
        return thread_->DefinitionsFailed() ? TConversation::Failed : TConversation::InProgress;
    }
}

void TtcpClient::Disconnect() {
    std::shared_ptr<TSeriesRequester> mine = thread_->Series();
    if (ActiveSeriesRequester() == mine) SetActiveSeriesRequester(nullptr);
    StopThread();
    connection_->Disconnect();
    // The next Connect starts a conversation of its own from the log-on.
    connection_ = std::make_shared<TTcpConnection>();
    NewThread();
}

}  // namespace mervalo
