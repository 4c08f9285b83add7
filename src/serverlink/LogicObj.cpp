/*
 * Runs the terminal's logic on its own thread as a loop over one atomic state byte. Startup parses
 * the command line and builds the root, TCP client and report thread through the factories. Loop
 * then checks the connection and calls StepState once per pass, and StopSequence frees everything
 * and ends the application. Other threads change the state (RequestClose, SetInstallState,
 * SetState) and cut the loop's sleeps short through wake_, while the loop's own moves go through
 * Advance so a change made elsewhere is not overwritten. After a lost connection the same server
 * path is retried on growing delays and the existing workers are kept.
 */
#include "serverlink/LogicObj.h"

#include "common/Settings.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <exception>

namespace mervalo {

namespace {
// Atomic because the main program sets it while other threads may read it through LogicObj().
std::atomic<TLogicObj *> g_logic{nullptr};
constexpr int kDefaultServerPort = 81;
// States 6 and 7 re-check at this pace; nothing in this file moves them on.
constexpr int kModbusWaitMs = 500;
// States with no action of their own re-check at this pace instead of spinning.
constexpr int kPassiveWaitMs = 100;
}  // namespace

TLogicObj *LogicObj() { return g_logic.load(); }
void SetLogicObj(TLogicObj *logic) { g_logic.store(logic); }

std::vector<int> DefaultReconnectDelaysMs() { return {1000, 2000, 4000, 8000, 16000, 30000}; }

TLogicObj::TLogicObj(MainWindowPort &port, UserDialogs &dialogs, TLogicFactories factories, QStringList params)
    : port_(port), dialogs_(dialogs), factories_(std::move(factories)), params_(std::move(params)),
      reconnectDelaysMs_(DefaultReconnectDelaysMs()) {}

// Terminate wakes any Sleep, but the loop only leaves on the mark in the idle state or while
// waiting for a reconnection attempt, so the join lasts until the thread reaches one of those.
TLogicObj::~TLogicObj() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void TLogicObj::Start() {
    // A running or not yet joined thread is never started twice.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

void TLogicObj::Terminate() {
    terminated_.store(true);
    wake_.Set();
}

bool TLogicObj::Wait(int timeoutMs) {
    if (!thread_.joinable()) return true;
    // finished_ is manual-reset, so a Wait after the thread has ended still sees it signalled.
    if (finished_.Wait(std::chrono::milliseconds(timeoutMs)) != Event::WaitResult::Signaled) return false;
    thread_.join();
    return true;
}

void TLogicObj::RequestClose() {
    // A close during installation is ignored. During supervision the measurement log may refuse
    // it: a non-zero ConfirmClose leaves the state as it is.
    const std::uint8_t s = state_.load();
    if (s == stInstalling) return;
    if (s == stSupervise) {
        std::lock_guard lock(workersMutex_);
        if (measureLogOwned_ && measureLogOwned_->ConfirmClose() != 0) return;
    }
    // Stored directly, so the loop's next Advance from the old state fails and the close wins.
    state_.store(stClosing);
    wake_.Set();
}

void TLogicObj::SetInstallState() {
    state_.store(stInstalled);
    wake_.Set();
}

bool TLogicObj::HasMeasureLog() const {
    std::lock_guard lock(workersMutex_);
    return measureLogOwned_ != nullptr;
}

void TLogicObj::ReloadCurrentChannels() {
    std::lock_guard lock(workersMutex_);
    if (measureLogOwned_ && currThread_) currThread_->ReloadChannels();
}

void TLogicObj::RecomputeTimeRaster() {
    std::lock_guard lock(workersMutex_);
    if (measureLogOwned_) measureLogOwned_->RecomputeTimeRaster();
}

QString TLogicObj::ServerPath() const {
    std::lock_guard lock(pathMutex_);
    return serverPath_;
}

std::optional<TDataLoggerInfo> TLogicObj::DataLoggerInfo() const {
    std::lock_guard lock(workersMutex_);
    if (modbusOpOwned_) return modbusOpOwned_->DataLogger();
    if (measureLogOwned_)
        if (ILogicModbusOpThread *op = measureLogOwned_->ModbusOpThread()) return op->DataLogger();
    return std::nullopt;
}

void TLogicObj::Execute() {
    // finished_ is set on every way out, including failures, so Wait never hangs on an exception.
    // When Startup fails, Loop and StopSequence are skipped because Startup has already sent
    // Terminate.
    try {
        if (Startup()) {
            Loop();
            StopSequence();
        }
    } catch (const std::exception &e) {
        Log(Translate("Logic thread: %1").arg(QString::fromLocal8Bit(e.what())), TLogLevel::Error);
    } catch (...) {
        Log(Translate("Logic thread: unknown failure"), TLogLevel::Error);
    }
    finished_.Set();
}

bool TLogicObj::Startup() {
    port_.ShowCommand(TShowCommand::ShowMain);
    port_.ShowCommand(TShowCommand::HideSplash);

    cmdParms_ = std::make_unique<TcmdParms>();
    if (cmdParms_->Parse(params_) != 0) {
        Log(Translate("Improper command line parameters"), TLogLevel::Error);
        dialogs_.MessageBox(Translate("Improper command line parameters"), cmdParms_->UsageText(), TMsgIcon::Error,
                            MB_OK, MB_OK);
        port_.ShowCommand(TShowCommand::Terminate);
        return false;
    }
    basesDir_ = cmdParms_->BasesDir;
    reconnectEnabled_ = Settings::user().value(QLatin1String(kReconnectSetting), true).toBool();

    if (factories_.CreateRoot) root_ = factories_.CreateRoot(*cmdParms_);
    port_.RegisterRoot(root_.get());
    if (factories_.CreateTcpClient) tcpClient_ = factories_.CreateTcpClient(root_.get());
    // An attempt that waits for a silent peer gives way to a close request.
    if (tcpClient_)
        tcpClient_->SetCancelCheck([this] {
            const std::uint8_t s = state_.load();
            return terminated_.load() || s == stClosing || s == stEnd;
        });
    if (factories_.CreateReportThread) reportThread_ = factories_.CreateReportThread(root_.get());
    return true;
}

void TLogicObj::Loop() {
    leaveLoop_ = false;
    while (!leaveLoop_) {
        try {
            const std::uint8_t s = state_.load();
            const bool connected = tcpClient_ && tcpClient_->IsConnected();
            // State 0 is not checked because it is busy connecting, and states 13 and 14 are
            // already ending. Any other state without a connection is either a loss to retry (idle
            // with reconnection on) or the end of the run.
            if (!connected && s != stConnect && s != stClosing && s != stEnd) {
                // A drop during a reconnection already in progress comes here too. ConnectionLost
                // then only schedules the next attempt, with no new Lost event.
                if (s == stIdle && reconnectEnabled_) {
                    ConnectionLost();
                    Advance(stIdle, stConnect);
                } else {
                    if (tcpClient_ && tcpClient_->CloseLogged())
                        dialogs_.MessageBox(Translate("Error"), Translate("Connection closed by server."), TMsgIcon::Error,
                                            MB_OK, MB_OK);
                    else
                        Error(TranslateLater("Error"), TranslateLater("Connection closed by server."));
                    state_.store(stEnd);
                }
            }
            StepState();
            // A step that leaves the loop skips the window refresh.
            if (!leaveLoop_) AfterStep();
        } catch (const std::exception &e) {
            Log(Translate("Logic step: %1").arg(QString::fromLocal8Bit(e.what())), TLogLevel::Error);
            // A failing step is logged and retried after one idle tick, so one bad step neither
            // ends the thread nor spins it.
            Sleep(idleTickMs_);
        } catch (...) {
            Log(Translate("Logic step: unknown failure"), TLogLevel::Error);
            Sleep(idleTickMs_);
        }
    }
}

void TLogicObj::StepState() {
    const std::uint8_t s = state_.load();
    switch (s) {
    case stConnect:
        StepConnect();
        break;
    case stIdle:
        // The tick is cut short by wake_, so Terminate and state changes are seen at once.
        Sleep(idleTickMs_);
        if (terminated_.load())
            leaveLoop_ = true;
        else if (tcpClient_ && tcpClient_->Conversation() == TConversation::LogonRefused)
            LogonRefused();
        else if (reconnecting_.load())
            WatchReconnection();
        break;
    case stTypeDbError:
        Error(TranslateLater("Type's database error"),
              TranslateLater("Type's database access error. Application will be closed."));
        state_.store(stEnd);
        break;
    case stInstallCheck:
        // Workers are built without the current-values thread here; that thread comes only with a
        // server connection.
        if (factories_.WasInstalled && factories_.WasInstalled(root_.get())) {
            CreateMeasureLog(false);
            Advance(s, stShowMain);
        } else {
            Error(TranslateLater("Devices installation error"),
                  TranslateLater("No devices installed! Application will be closed."));
            state_.store(stEnd);
        }
        break;
    case stMainDbError:
        Error(TranslateLater("Main database writing error. Application will be closed."),
              TranslateLater("Main database writing error. Application will be closed."));
        // Leaves without passing through closing or end; StopSequence still runs after the loop.
        leaveLoop_ = true;
        break;
    case stStartModbus:
        if (factories_.CreateModbusOpThread) {
            auto op = factories_.CreateModbusOpThread(root_.get(), *cmdParms_);
            std::lock_guard lock(workersMutex_);
            modbusOpOwned_ = std::move(op);
        }
        Advance(s, stModbusRun6);
        break;
    case stModbusRun6:
    case stModbusRun7:
        Sleep(kModbusWaitMs);
        break;
    case stInstalling:
    case stInstalled:
    case stWait10:
    case stWait15:
        Sleep(kPassiveWaitMs);
        break;
    // Moves on at once. AfterStep shows the window when the previous step, the install check, ends
    // in this state.
    case stShowMain:
        Advance(s, stSupervise);
        break;
    case stSupervise: {
        ILogicMeasureLog *log = nullptr;
        {
            std::lock_guard lock(workersMutex_);
            log = measureLogOwned_.get();
        }
        // Only this thread frees the measurement log, so it stays valid here.
        if (log) log->Supervise();
        // When Supervise returns the run moves to closing, unless another thread set a state
        // meanwhile.
        Advance(s, stClosing);
        break;
    }
    case stClosing:
        Advance(s, stEnd);
        break;
    case stEnd:
        leaveLoop_ = true;
        break;
    case stReinstall:
        // On failure the state stays, so the rename and its error are repeated on the next pass.
        if (QDir().rename(QStringLiteral("bases"), QStringLiteral("bases1111")))
            Advance(s, stConnect);
        else
            Error(TranslateLater("Reinstalation error"), TranslateLater("Databases can't be reinstalled"));
        break;
    default:
        Sleep(kPassiveWaitMs);
        break;
    }
}

void TLogicObj::StepConnect() {
    // The first connection asks the operator for a server; after a loss the same server is
    // tried again on its own, with nothing modal waiting for an operator who is not there.
    QString path;
    // A refused log-on sets askOperator_, which forces the form even while reconnecting_ is still
    // true.
    const bool reconnecting = reconnecting_.load() && !askOperator_;
    if (reconnecting) {
        // Returns false when the wait was ended by a close or terminate; StepState is then entered
        // again in the new state.
        if (!WaitForNextAttempt()) return;
        path = ServerPath();
        // Counted before the attempt, so a failure schedules with the next delay: the first retry
        // after a loss waits 1 s, and if it fails the next waits 2 s.
        ++attempts_;
        Log(Translate("Reconnecting to %1 (attempt %2)").arg(path).arg(attempts_));
    } else {
        TLogonCredentials credentials;
        if (!dialogs_.ServerLogon(path, credentials)) {
            // A cancelled form ends the run, unless a close request already changed the state.
            Advance(stConnect, stEnd);
            return;
        }
        askOperator_ = false;
        // Kept by the client for the session, so a reconnection logs on again by itself.
        if (tcpClient_) tcpClient_->SetCredentials(credentials);
    }
    if (!tcpClient_ || !tcpClient_->Connect(path, kDefaultServerPort)) {
        // A failed first connection keeps the state at 0, so the next pass shows the form again.
        if (reconnecting)
            ScheduleNextAttempt();
        else {
            // The client has logged its reason already; the box shows the same line.
            const QString why = tcpClient_ ? tcpClient_->ConnectError() : QString();
            if (why.isEmpty())
                ShowError(dialogs_, Translate("Error !!"), Translate("Cannot connect to %1.").arg(path));
            else
                dialogs_.MessageBox(Translate("Error !!"), why, TMsgIcon::Error, MB_OK, MB_OK);
        }
        return;
    }
    {
        std::lock_guard lock(pathMutex_);
        serverPath_ = path;
    }
    port_.ConnectionState({TConnectionEvent::Connected, path, 0});
    // The workers of the first connection stay across reconnections: the table, the chart and
    // the error list go on where they stopped.
    bool haveWorkers = false;
    {
        std::lock_guard lock(workersMutex_);
        // Because reconnecting_ is cleared only once the conversation runs, a reconnection, or a
        // form shown after a refusal while reconnecting, keeps these workers. Only a first
        // connection, or one without workers, builds new ones.
        haveWorkers = measureLogOwned_ || currThread_;
    }
    if (!reconnecting_.load() || !haveWorkers) CreateMeasureLog(true);
    Advance(stConnect, stIdle);
}

bool TLogicObj::WaitForNextAttempt() {
    for (;;) {
        if (terminated_.load()) {
            leaveLoop_ = true;
            return false;
        }
        if (state_.load() != stConnect) return false;
        // Each pass sleeps at most one second, so a terminate mark or a state change is seen
        // within that time. For example, 2500 ms left gives a sleep of 1000 ms, and 0.3 ms left
        // truncates to 0, plus 1, giving 1 ms.
        const auto left = nextAttemptAt_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        // A close request wakes the wait.
        Sleep(static_cast<int>(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 1, 1000)));
    }
}

void TLogicObj::ConnectionLost() {
    if (!reconnecting_.load()) {
        // The first loss of a run: everything shown from now on is stale.
        lostAt_ = std::chrono::steady_clock::now();
        attempts_ = 0;
        reconnecting_.store(true);
        if (!tcpClient_ || !tcpClient_->CloseLogged()) LogError(Translate("Connection closed by server."));
        port_.ConnectionState({TConnectionEvent::Lost, ServerPath(), QDateTime::currentMSecsSinceEpoch()});
        std::lock_guard lock(workersMutex_);
        if (currThread_) currThread_->ConnectionLost();
    }
    ScheduleNextAttempt();
}

void TLogicObj::ScheduleNextAttempt() {
    // An empty list from the test hook would leave no delay to index, so the defaults come back.
    if (reconnectDelaysMs_.empty()) reconnectDelaysMs_ = DefaultReconnectDelaysMs();
    // The last delay repeats: with the six defaults, attempt 0 waits 1000 ms, and attempt 5 or any
    // later one waits 30000 ms.
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(attempts_), reconnectDelaysMs_.size() - 1);
    nextAttemptAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(reconnectDelaysMs_[i]);
}

void TLogicObj::WatchReconnection() {
    if (!tcpClient_) return;
    switch (tcpClient_->Conversation()) {
    case TConversation::Running: {
        reconnecting_.store(false);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lostAt_).count();
        Log(Translate("Connection restored after %1 s").arg(seconds));
        port_.ConnectionState({TConnectionEvent::Restored, ServerPath(), 0});
        break;
    }
    case TConversation::Refused:
    case TConversation::Failed:
        // The receive thread has logged why. The loaded installation stays; the same server is
        // tried again later, as after any failed attempt.
        tcpClient_->Disconnect();
        // attempts_ is not increased here; the count grows when StepConnect makes the next
        // attempt.
        ScheduleNextAttempt();
        Advance(stIdle, stConnect);
        break;
    case TConversation::LogonRefused:  // handled before, with the operator
    case TConversation::InProgress:
        break;
    }
}

void TLogicObj::LogonRefused() {
    // The receive thread has logged why; retrying with the same credentials would only add
    // failures, so the operator decides, with the form, as at the start.
    const QString why = tcpClient_->LogonRefusal();
    tcpClient_->Disconnect();
    askOperator_ = true;
    // The state moves before the modal box blocks this thread, so the form comes right after the
    // box is closed.
    Advance(stIdle, stConnect);
    dialogs_.MessageBox(Translate("Logging on ..."), why, TMsgIcon::Error);
}

void TLogicObj::CreateMeasureLog(bool withCurrThread) {
    // New workers are built outside the lock so GUI handlers are not held up. A factory that gives
    // nothing leaves the old worker in place.
    std::unique_ptr<ILogicMeasureLog> log;
    std::unique_ptr<ILogicCurrThread> curr;
    if (factories_.CreateMeasureLog) log = factories_.CreateMeasureLog(root_.get(), *cmdParms_);
    if (withCurrThread && factories_.CreateCurrThread) curr = factories_.CreateCurrThread(root_.get());
    // The log holds only a raw pointer to the current-values thread; ownership stays here.
    if (log && curr) log->SetCurrThread(curr.get());
    std::unique_ptr<ILogicMeasureLog> oldLog;
    std::unique_ptr<ILogicCurrThread> oldCurr;
    {
        std::lock_guard lock(workersMutex_);
        if (log) oldLog = std::exchange(measureLogOwned_, std::move(log));
        if (curr) oldCurr = std::exchange(currThread_, std::move(curr));
    }
    // A second connection round replaces the first one's workers; the log goes before the
    // thread it uses.
    oldLog.reset();
    oldCurr.reset();
}

void TLogicObj::AfterStep() {
    if (state_.load() == stShowMain) {
        port_.ShowCommand(TShowCommand::HideSplash);
        port_.ShowCommand(TShowCommand::ShowMain);
    }
}

void TLogicObj::StopSequence() {
    // The client goes first, so no new data reaches the workers while they stop.
    tcpClient_.reset();
    if (reportThread_) {
        reportThread_->Stop();
        reportThread_->Wait();
        reportThread_.reset();
    }
    std::unique_ptr<ILogicModbusOpThread> op;
    std::unique_ptr<ILogicMeasureLog> log;
    std::unique_ptr<ILogicCurrThread> curr;
    {
        std::lock_guard lock(workersMutex_);
        op = std::move(modbusOpOwned_);
        log = std::move(measureLogOwned_);
        curr = std::move(currThread_);
    }
    // Outside the lock: stopping a worker may send to the GUI thread, which may be waiting
    // for this lock in a handler.
    op.reset();
    // The log is freed before the current-values thread, whose raw pointer it holds.
    log.reset();
    curr.reset();
    port_.ShowCommand(TShowCommand::Terminate);
}

// wake_ is auto-reset: one Set cuts one sleep short and is used up by it.
void TLogicObj::Sleep(int ms) { wake_.Wait(std::chrono::milliseconds(ms)); }

void TLogicObj::Advance(std::uint8_t from, std::uint8_t to) {
    std::uint8_t expected = from;
    // If another thread changed the state meanwhile, the expected value no longer matches and the
    // step's transition is dropped.
    state_.compare_exchange_strong(expected, to);
}

void TLogicObj::Error(const char *caption, const char *text) { ShowError(dialogs_, Translate(caption), Translate(text)); }

}  // namespace mervalo
