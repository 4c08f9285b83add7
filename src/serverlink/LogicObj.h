#pragma once
// The thread that drives the terminal from start to end: shows the main window, checks the
// command line, builds the configuration root, asks for a server until a connection
// succeeds or the operator cancels, idles while connected, and finally stops its workers
// and ends the application. Its behaviour is one state byte (0..16) advanced by a loop; the
// numbering is shared with the device installation logic.
//
// Threads: Start/Terminate/Wait come from the main program; RequestClose from the GUI
// thread's close query or the installation thread; SetInstallState from the installation
// thread. The logic thread reaches the GUI only through MainWindowPort and UserDialogs.

#include "ports/CmdParms.h"
#include "serverlink/LogicInterfaces.h"

#include "common/Event.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mervalo {

class MainWindowPort;
class UserDialogs;

class TLogicObj {
public:
    enum : std::uint8_t {
        stConnect = 0,
        stIdle = 1,
        stTypeDbError = 2,
        stInstallCheck = 3,
        stMainDbError = 4,
        stStartModbus = 5,
        stModbusRun6 = 6,
        stModbusRun7 = 7,
        stInstalling = 8,
        stInstalled = 9,
        stWait10 = 10,
        stShowMain = 11,
        stSupervise = 12,
        stClosing = 13,
        stEnd = 14,
        stWait15 = 15,
        stReinstall = 16,
    };

    // params: the command line without the program name.
    TLogicObj(MainWindowPort &port, UserDialogs &dialogs, TLogicFactories factories, QStringList params);
    ~TLogicObj();
    TLogicObj(const TLogicObj &) = delete;
    TLogicObj &operator=(const TLogicObj &) = delete;

    // Starts the thread (Execute runs at once).
    void Start();
    // Sets the terminate mark; the thread notices it in state 1.
    void Terminate();
    // Waits for the thread; true when it has ended (or never started).
    bool Wait(int timeoutMs = -1);
    bool Finished() const { return finished_.IsSet(); }

    void RequestClose();
    void SetInstallState();
    void RefreshWindows() { AfterStep(); }
    // The installation form's step forward with no installation in progress: no effect.
    void NoInstallStep() {}

    std::uint8_t State() const { return state_.load(); }
    // For the installation logic, which moves the state through the shared numbering.
    void SetState(std::uint8_t state) { state_.store(state); }

    // Read by the GUI thread's message handlers; valid while the logic object lives.
    TMainDBParamsV4 *Root() const { return root_.get(); }
    // Lets the main program keep the root until its windows are gone.
    std::shared_ptr<TMainDBParamsV4> SharedRoot() const { return root_; }
    const TcmdParms *CmdParms() const { return cmdParms_.get(); }
    QString BasesDir() const { return basesDir_; }
    // What the GUI thread's message handlers ask of the workers. Each runs under a short
    // lock that the stop path also takes before it frees a worker, never while it frees one.
    bool HasMeasureLog() const;
    // The current-values thread reloads its channels when a measurement log exists.
    void ReloadCurrentChannels();
    void RecomputeTimeRaster();
    // The data-logger reader of this object's Modbus operations thread if it exists,
    // otherwise the measurement log's; nullopt when there is none.
    std::optional<TDataLoggerInfo> DataLoggerInfo() const;

    // The path of the last successful connection (empty before the first).
    QString ServerPath() const;
    // True from a lost connection until the conversation runs again.
    bool Reconnecting() const { return reconnecting_.load(); }

    // Test hooks: the idle state's tick (200 ms) and the waits before the reconnection
    // attempts (the last one repeats).
    void SetIdleTickMs(int ms) { idleTickMs_ = ms; }
    void SetReconnectDelaysMs(std::vector<int> delays) { reconnectDelaysMs_ = std::move(delays); }

private:
    void Execute();
    bool Startup();
    void Loop();
    void StepState();
    void AfterStep();
    void StepConnect();
    bool WaitForNextAttempt();
    void ConnectionLost();
    void ScheduleNextAttempt();
    void WatchReconnection();
    // The server refused the credentials: the operator is told why and asked again.
    void LogonRefused();
    void CreateMeasureLog(bool withCurrThread);
    void StopSequence();
    void Sleep(int ms);
    // Moves the state on unless someone else changed it meanwhile (a close request wins).
    void Advance(std::uint8_t from, std::uint8_t to);
    void Error(const char *caption, const char *text);

    MainWindowPort &port_;
    UserDialogs &dialogs_;
    TLogicFactories factories_;
    QStringList params_;

    std::atomic<std::uint8_t> state_{stConnect};
    std::atomic<bool> terminated_{false};
    bool leaveLoop_ = false;
    int idleTickMs_ = 200;

    // Reconnection: read once at start from the user setting "Reconnect".
    bool reconnectEnabled_ = true;
    std::vector<int> reconnectDelaysMs_;
    std::atomic<bool> reconnecting_{false};
    // A log-on was refused: the next attempt waits for the operator's form, also while reconnecting.
    bool askOperator_ = false;
    int attempts_ = 0;
    std::chrono::steady_clock::time_point lostAt_;
    std::chrono::steady_clock::time_point nextAttemptAt_;
    mutable std::mutex pathMutex_;
    QString serverPath_;

    std::unique_ptr<TcmdParms> cmdParms_;
    QString basesDir_;
    std::shared_ptr<TMainDBParamsV4> root_;
    std::unique_ptr<ILogicTcpClient> tcpClient_;
    std::unique_ptr<ILogicReportThread> reportThread_;
    std::unique_ptr<ILogicCurrThread> currThread_;
    std::unique_ptr<ILogicMeasureLog> measureLogOwned_;
    std::unique_ptr<ILogicModbusOpThread> modbusOpOwned_;
    mutable std::mutex workersMutex_;  // guards the three worker pointers above for the GUI

    Event wake_{Event::Reset::Auto};
    Event finished_{Event::Reset::Manual};
    std::thread thread_;
};

// Name of the user setting that keeps the terminal reconnecting to its server (default on).
inline constexpr const char *kReconnectSetting = "Reconnect";
// Waits before the reconnection attempts, in milliseconds: 1, 2, 4, 8, 16 s, then every 30 s.
std::vector<int> DefaultReconnectDelaysMs();

// The one logic object of the process (set by the main program; null in most tests).
TLogicObj *LogicObj();
void SetLogicObj(TLogicObj *logic);

}  // namespace mervalo
