#pragma once
// The measurement log supervisor: owns the two time rasters (display reads at most every
// minute, logged reads every measurement time), the Modbus operations thread, and, once its
// loop starts, the current-values and report threads. It opens the serial port, restarts
// acquisition after a settings change and runs the closing sequence.
//
// Not a thread: Run is the loop of the logic thread's supervising state and returns when the
// program closes. RequestRestart, ApplyRasters, ConfirmClose and StartInstallation come from
// the main thread (or the logic thread's close handling) and only set flags or ask the operator.

#include "acquisition/InstallLogic.h"
#include "acquisition/MBOpThr.h"
#include "acquisition/RasterMeas.h"
#include "common/DateTime.h"
#include "common/Event.h"
#include "common/StatusLog.h"
#include "ports/UserDialogs.h"
#include "serverlink/LogicInterfaces.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mervalo {

class MainWindowPort;
class UserDialogs;
class TMainDBParamsV4;
class TNewValueHub;
class TcmdParms;

// What the supervisor does to the main window directly (not through its message table).
class IMeasureLogWindow {
public:
    virtual ~IMeasureLogWindow() = default;
    // Busy: the window is disabled and shows the hourglass; otherwise enabled, default cursor.
    virtual void SetBusy(bool busy) = 0;
    virtual void SavePlacement() = 0;
};

// The supervisor's collaborators. Absent ports and window are skipped; absent dialogs fall back
// to the process-wide ones. The pages' threads come from the factories of the program that has
// those pages; without a factory (or when it returns none) that thread is left out.
struct TMeasureLogEnv {
    MainWindowPort *Port = nullptr;
    UserDialogs *Dialogs = nullptr;
    IMeasureLogWindow *Window = nullptr;
    TMBOpOptions Line;
    bool PreviewMode = false;
    // Set: the line's device path, whatever serial port number the installation names.
    QString PortPath;
    // Set: the Modbus library to load instead of the one beside the program.
    QString ModbusLibrary;
    TNewValueHub *Hub = nullptr;
    std::function<std::unique_ptr<ILogicChartThread>(TMainDBParamsV4 *, MainWindowPort *, TNewValueHub *)>
        CreateChartThread;
    std::function<std::unique_ptr<ILogicReportThread>(TMainDBParamsV4 *, MainWindowPort *)> CreateReportThread;
};

class TMeasureLog : public ILogicMeasureLog, private ILogicModbusOpThread, private IInstallLine {
public:
    enum : std::uint8_t {
        StStart = 0,
        StOpening = 1,
        StPortError = 2,
        StRestarting = 3,
        StRunning = 4,
        StClosing = 5,
        StEnd = 6,
        StPreview = 7,
    };
    static constexpr int kTurnMs = 500;
    static constexpr int kDisplayMaxSeconds = 60;
    // A wall clock that moves this much more or less than the monotonic one has stepped.
    static constexpr qint64 kClockStepMs = 2000;

    TMeasureLog(TMainDBParamsV4 *params, TMeasureLogEnv env);
    // Frees what the closing sequence did not: current values, reports, operations, in order.
    ~TMeasureLog() override;
    TMeasureLog(const TMeasureLog &) = delete;
    TMeasureLog &operator=(const TMeasureLog &) = delete;

    void Run();
    void RequestRestart();
    void RequestClose();
    void ApplyRasters();
    // -1 when closing is refused, 0 otherwise.
    int ConfirmClose() override;
    // Starts an installation on the operations thread; a first one when no unit is installed.
    // The installation opens the line for as long as its form is open. While an installation
    // runs, gives that one.
    TInstallLogic *StartInstallation(IInstallForm *form);
    // The one way the line is opened: the port numbered as the parameters number it (or the
    // device path the environment names) at the given speed. 0 opened; -1 not, and problem
    // (when given) says why for the operator.
    int OpenLine(int port, int baud, QString *problem = nullptr);
    // Why the latest opening failed (empty after a success), and whether another program
    // holds the line; any thread.
    QString OpenProblem() const;
    bool LineHeldElsewhere() const { return lineHeldElsewhere_; }

    // ILogicMeasureLog
    void SetCurrThread(ILogicCurrThread *thread) override { externalCurrThread_ = thread; }
    void Supervise() override { Run(); }
    void RecomputeTimeRaster() override { ApplyRasters(); }
    ILogicModbusOpThread *ModbusOpThread() const override;

    std::uint8_t State() const { return state_; }
    // The errno with which the line failed and was closed; 0 while it works (see TMBOpThr).
    int LineFailure() const { return opThread_ ? opThread_->LineFailure.load() : 0; }
    // Loop turns so far (a waiter's clock).
    int Turns() const { return turns_; }
    int CloseState() const { return closeState_; }
    TDateTime CurrentSlotTime() const { return currentSlotTime_; }
    const TrasterMeas &DisplayRaster() const { return displayRaster_; }
    const TrasterMeas &LogRaster() const { return logRaster_; }
    TMBOpThr *OpThread() const { return opThread_.get(); }
    ILogicChartThread *ChartThread() const { return chartThread_.get(); }
    ILogicReportThread *ReportThread() const { return reportThread_.get(); }
    TInstallLogic *Installer() const { return installer_.get(); }
    bool InstallRunning() const { return installRunning_; }

private:
    void Turn();
    void StartThreads();
    void TryOpen(bool reportFailure);
    int OpenLineAs(int port, int baud, QString &problem);
    // The device path of the port, and how the log names the line: the path given for it, or
    // the port with its path ("COM1 (/dev/ttyUSB0)").
    QString LinePath(int port) const;
    bool NamedByPath(int port) const;
    QString LineName(int port) const;
    bool StopAcquisition();
    void RasterTick();
    // Compares the wall clock with the monotonic one; a jump moves the rasters to the new
    // time at once (a step of the UTC clock is logged, the local clock's autumn hour is not).
    void WatchClock();
    void CloseSequence();
    // Stops, joins and frees the current-values and report threads.
    void StopPageThreads();
    void SetBusy(bool busy);
    TMsgButton Ask(const QString &caption, const QString &text, TMsgIcon icon, TMsgButtons buttons,
                   TMsgButton defaultButton);
    void ConfigureRasters();
    TDateTime LogSlotStart() const;
    std::optional<TDataLoggerInfo> DataLogger() const override;
    // IInstallLine, from the installation thread.
    int Open(int port, int baud, QString &problem) override;
    void Close() override;

    TMainDBParamsV4 *params_;
    TMeasureLogEnv env_;
    std::atomic<std::uint8_t> state_{StStart};
    std::atomic<int> turns_{0};
    mutable std::mutex openProblemMutex_;
    QString openProblem_;
    std::atomic<bool> lineHeldElsewhere_{false};
    TStatusSlot *statusEntry_ = nullptr;
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<TDateTime> currentSlotTime_{0};
    std::atomic<int> closeState_{0};
    Event turnEvent_{Event::Reset::Auto};
    struct TClockSample {
        std::chrono::steady_clock::time_point Monotonic{};
        qint64 UtcMs = 0;
        TDateTime Local = 0;
        bool Valid = false;
    };
    TClockSample clock_;
    TrasterMeas displayRaster_;
    TrasterMeas logRaster_;
    std::atomic<bool> installRunning_{false};
    // The installation opened the line and closes it again.
    std::atomic<bool> installOpenedLine_{false};
    std::unique_ptr<TInstallLogic> installer_;
    std::unique_ptr<TMBOpThr> opThread_;
    ILogicCurrThread *externalCurrThread_ = nullptr;
    std::unique_ptr<ILogicChartThread> chartThread_;
    std::unique_ptr<ILogicReportThread> reportThread_;
};

// The supervisor as the terminal's logic thread creates it once connected: the line runs as the
// command line says ("-B" speed, "-R" attempts, "-m" messages, "-V" preview without a port);
// the rest of env is kept, and values read go to the current-values hub unless env names one.
std::unique_ptr<TMeasureLog> MakeMeasureLog(TMainDBParamsV4 *root, const TcmdParms &params, TMeasureLogEnv env = {});

}  // namespace mervalo
