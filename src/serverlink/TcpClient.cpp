#include "serverlink/TcpClient.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpConnection.h"

namespace mervalo {

THostPort SplitServerPath(const QString &path, int defaultPort) {
    const qsizetype colon = path.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return {path, defaultPort};
    bool ok = false;
    const int port = path.mid(colon + 1).toInt(&ok);
    return {path.left(colon), ok && port >= 0 && port <= 65535 ? port : defaultPort};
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
        LogError(Translate("Connection error."));
        return false;
    }
    thread_->Start();
    SetActiveSeriesRequester(thread_->Series());
    Log(Translate("Connected to %1").arg(path));
    return true;
}

bool TtcpClient::IsConnected() const { return connection_->Connected(); }

bool TtcpClient::CloseLogged() const { return thread_ && thread_->CloseLogged(); }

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
