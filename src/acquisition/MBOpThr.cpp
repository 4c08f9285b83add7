/*
 * Runs one worker thread that carries every serial Modbus transaction. The constructor builds the
 * database writer, the read series, the logger reader, the detection, re-addressing and
 * output-series jobs around a single master, then starts the thread. Other threads call
 * RequestRead, RequestOutputs, RequestStop or Shutdown, which only set atomic flags and signal
 * WakeEvent. Execute runs WorkCycle, which steps every job pass after pass until a pass does no
 * work, then sleeps on WakeEvent. Nothing happens until OpenPort sets Active. The Logger accessors
 * lock loggerMutex_ because a stop or a line failure replaces the Logger object on the worker
 * thread.
 */
#include "acquisition/MBOpThr.h"

#include "acquisition/MBMaster.h"
#include "acquisition/Rejestrator.h"
#include "acquisition/SerialPorts.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "monthdb/DBThr.h"
#include "ports/MainWindowPort.h"
#include "serverlink/NewValueSink.h"

#include <QElapsedTimer>

namespace mervalo {

namespace {

// Upper bound of writes per alarm output; the loop stops sooner on success or once the device
// counts as unanswered.
constexpr int kAlarmAttempts = 3;
// While a work cycle keeps looping, the page is notified at most once per this many milliseconds,
// and once more when the cycle ends.
constexpr qint64 kPageNotifyMs = 500;
constexpr int kPageNotifyCode = 3;

// With no params or an empty DatabaseDir the writer gets "./bases/"; a slash is appended when
// missing, so "/data/db" becomes "/data/db/".
QString BasesDir(const TMainDBParamsV4 *params) {
    QString dir = params ? params->DatabaseDir : QString();
    if (dir.isEmpty()) dir = QStringLiteral("./bases/");
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

}  // namespace

// A null master is replaced by a default-built one and a null hub by CurrentValuesHub(); Units
// stays null without params, and the jobs given it must cope with that.
TMBOpThr::TMBOpThr(TMainDBParamsV4 *params, TMBOpOptions options, MainWindowPort *port, TNewValueHub *hub,
                   std::unique_ptr<TMBMasterRTU> master)
    : Params(params), Master(master ? std::move(master) : std::make_unique<TMBMasterRTU>()),
      Units(params ? &params->Units : nullptr), options_(options), port_(port),
      hub_(hub ? hub : &CurrentValuesHub()) {
    DbWriter = std::make_unique<TDBThr>(BasesDir(params), params);
    InSeries = std::make_unique<TInSeriesAsk>(this, Master.get(), Units);
    // Provisional slot time; the supervisor overwrites it with the log raster's slot start.
    LogSlotTime = Now();
    Logger = std::make_unique<TRejestrator>(this, Params, Master.get());
    Detect = std::make_unique<TDevDetect>(this, Master.get());
    ReAddress = std::make_unique<TDevReAddress>(this, Master.get());
    OutSeries = std::make_unique<TOutSeriesWrite>(this, Master.get(), Units);
    // Started last, so Execute never touches a job that is not yet built.
    thread_ = std::thread([this] { Execute(); });
}

TMBOpThr::~TMBOpThr() {
    if (thread_.joinable()) {
        // RequestStop returns 1 only for a logger in its fault state, which is forced to give up
        // so the stop can finish before the join.
        if (RequestStop() == 1) LoggerForceStop();
        // Execute keeps cycling while the port is open and leaves its loop only once HandleStop
        // has closed it, so the join waits for the stop to complete.
        Shutdown();
        thread_.join();
    }
}

// For example, 0 or 50 gives 1000, while 100 stays 100.
int TMBOpThr::EffectiveTimeout(int ms) { return ms < kMinTimeoutMs ? kDefaultTimeoutMs : ms; }

void TMBOpThr::RequestRead(bool logCycle) {
    // No new cycle is queued once a stop is pending, so HandleStop only has to wait for the cycle
    // already running.
    if (StopRequested) return;
    InSeries->Request(logCycle);
    Idle = false;
    // Logger is locked because another thread may replace it at a stop while this thread marks the
    // slot.
    if (logCycle) {
        std::lock_guard lock(loggerMutex_);
        if (Logger->LoggerPresent) Logger->MarkSlot();
    }
    WakeEvent.Set();
}

void TMBOpThr::RequestOutputs() {
    if (StopRequested) return;
    OutputsPending = true;
    Idle = false;
    WakeEvent.Set();
}

int TMBOpThr::OpenPort(const QString &portName) {
    // A failed open leaves every flag as it was and returns -1.
    if (!Master->Open(portName)) return -1;
    portName_ = portName;
    LineFailure = 0;
    const int configured = Params ? Params->Params.Timeout : 0;
    const int timeout = EffectiveTimeout(configured);
    if (timeout != configured)
        Log(Translate("The serial time-out of %1 ms is too short for the line; %2 ms are used.").arg(configured).arg(timeout));
    // A substituted time-out is logged first, so the operator sees why the line runs slower than
    // configured.
    Master->SetTimeouts(timeout);
    Master->SetRetries(options_.Attempts);
    // This speed comes from "-B"; the supervisor overrides it afterwards with SetPortSpeed.
    Master->SetSpeed(options_.BaudRate);
    // Cleared so the live database restarts on this opening only after the logger has become idle
    // or is known to be absent.
    DbStarted = false;
    if (!Master->Opened()) return -1;
    Active = true;
    // A waiter on StoppedEvent now blocks until this opening is closed again.
    StoppedEvent.ResetEvent();
    WakeEvent.Set();
    return 0;
}

int TMBOpThr::OpenPortNumber(int port) {
    const QString path = SerialPortPath(port);
    if (path.isEmpty()) {
        LogError(Translate("There is no serial port number %1 (setting \"%2\").").arg(port).arg(SerialPortSettingName(port)));
        return -1;
    }
    return OpenPort(path);
}

void TMBOpThr::SetPortSpeed(int baud) { Master->SetSpeed(baud); }

// Only flags the stop; HandleStop on the worker closes the line and sets StoppedEvent. Callers may
// poll it repeatedly until it returns 0.
int TMBOpThr::RequestStop() {
    if (!Master) return -2;
    if (!Master->Opened()) return 0;
    StopRequested = true;
    WakeEvent.Set();
    return LoggerFault() ? 1 : -1;
}

void TMBOpThr::Shutdown() {
    terminated_ = true;
    WakeEvent.Set();
}

bool TMBOpThr::LoggerPresent() const {
    std::lock_guard lock(loggerMutex_);
    return Logger->LoggerPresent;
}

bool TMBOpThr::LoggerAbsent() const {
    std::lock_guard lock(loggerMutex_);
    return Logger->NoLogger;
}

bool TMBOpThr::LoggerFault() const {
    std::lock_guard lock(loggerMutex_);
    return Logger->LoggerPresent && Logger->CommFault;
}

int TMBOpThr::LoggerState() const {
    std::lock_guard lock(loggerMutex_);
    return Logger->State;
}

void TMBOpThr::LoggerResync() {
    std::lock_guard lock(loggerMutex_);
    Logger->Resync();
}

void TMBOpThr::LoggerForceStop() {
    std::lock_guard lock(loggerMutex_);
    Logger->ForceStop();
}

TRemainingTime TMBOpThr::LoggerRemainingTime() const {
    std::lock_guard lock(loggerMutex_);
    return Logger->RemainingTime();
}

bool TMBOpThr::LoggerVersion(int &major, int &minor, int &memoryBytes) const {
    std::lock_guard lock(loggerMutex_);
    // A negative VersionMajor means the version has not yet been read from the logger.
    if (!Logger->LoggerPresent || Logger->VersionMajor < 0) return false;
    major = Logger->VersionMajor;
    minor = Logger->VersionMinor;
    memoryBytes = Logger->MemorySize;
    return true;
}

void TMBOpThr::Execute() {
    while (true) {
        try {
            WorkCycle();
        } catch (const std::exception &e) {
            LogError(Translate("Modbus operations: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            LogError(Translate("Modbus operations: unexpected error"));
        }
        if (terminated_) {
            if (!Master->Opened()) break;
            // After Shutdown, with the line still open, the next Wait returns at once so
            // HandleStop keeps being driven until the port closes.
            WakeEvent.Set();
        }
        WakeEvent.Wait();
    }
    // The database writer is closed and joined before Finished is set, so a reader of Finished can
    // rely on the files being closed.
    DbWriter->CloseFiles();
    DbWriter->Terminate();
    DbWriter->WaitFor();
    ExitCode = kExitCode;
    Finished = true;
}

void TMBOpThr::WorkCycle() {
    if (!Active) return;
    // The writer's interval is refreshed on every cycle, so changed measurement times take effect
    // without reopening.
    if (Params) DbWriter->SetInterval(Params->Params.MeasTime, Params->Params.MeasBaseTime);
    Idle = false;
    QElapsedTimer sinceNotify;
    while (!Idle && Active) {
        // Each pass starts idle; any job that did work clears Idle, and the loop ends after the
        // first pass in which none did.
        Idle = true;
        if (Logger->Step()) Idle = false;
        const int loggerState = Logger->State;
        // While the logger is preparing or waiting to be cleared, only the logger is stepped, so
        // it has the line to itself.
        if (loggerState != TRejestrator::StPrepare && loggerState != TRejestrator::StWaitCleared) {
            if (InSeries->Step() == 1) Idle = false;
            // A finished read cycle commits the alarm pass and schedules the alarm outputs in the
            // same pass.
            if (InSeries->CycleFinished) {
                OutputsPending = true;
                if (Params) Params->Alarms.CommitPass();
            }
            // The exchange clears the flag atomically, so a RequestOutputs arriving during the
            // writes sets it again for the next pass.
            if (OutputsPending.exchange(false)) {
                WriteAlarmOutputs();
                if (!StopRequested) {
                    OutSeries->Request();
                    Idle = false;
                    WakeEvent.Set();
                }
            }
            InSeries->CycleStarted = false;
            if (Detect->Step() == 1) Idle = false;
            if (ReAddress->Step() == 1) Idle = false;
            if (OutSeries->Step() == 1) Idle = false;
            // Started once per opening: this needs either a present logger in StIdle or NoLogger.
            if (!DbStarted && ((Logger->LoggerPresent && Logger->State == TRejestrator::StIdle) || Logger->NoLogger)) {
                DbWriter->StartLive();
                DbStarted = true;
            }
        }
        // A line error ends the cycle at once, without HandleStop or a final page notification
        // from this pass.
        if (const int error = Master->LineError(); error != 0) {
            CloseFailedLine(error);
            break;
        }
        if (StopRequested) HandleStop();
        if (!sinceNotify.isValid() || sinceNotify.elapsed() > kPageNotifyMs) {
            sinceNotify.start();
            PageNotify();
        }
    }
    PageNotify();
}

void TMBOpThr::CloseFailedLine(int error) {
    LogError(Translate("The serial line %1 failed (%2) and has been closed.").arg(portName_, qt_error_string(error)));
    {
        std::lock_guard lock(loggerMutex_);
        // A fresh reader replaces the old one under the lock, so other threads asking about the
        // logger never see it mid-replacement.
        Logger = std::make_unique<TRejestrator>(this, Params, Master.get());
    }
    // The running cycle is left unfinished: nothing it read is stored.
    InSeries->Abandon();
    InSeries->ForgetRequests();
    Master->Close();
    DbWriter->StopLive();
    LineFailure = error;
    // Clearing StopRequested and setting StoppedEvent releases anyone waiting on a stop, just as a
    // normal stop would.
    StopRequested = false;
    Active = false;
    StoppedEvent.Set();
}

void TMBOpThr::PageNotify() {
    if (port_) port_->PageNotify(kPageNotifyCode);
}

void TMBOpThr::WriteAlarmOutputs() {
    if (!Units || !Params) return;
    // The output for each alarm is computed even when its device is skipped, so the alarm state
    // stays current.
    for (TUnitV4 *unit : Units->Snapshot()) {
        if (unit->Deleted()) continue;
        // Only the low 8 bits of MBAddress are used as the Modbus address.
        const auto address = static_cast<std::uint8_t>(unit->MBAddress);
        for (const auto &alarm : unit->AlarmUnits()) {
            alarm->ComputeOutput(Params->Alarms);
            // A device that failed a whole request in this cycle gets its outputs next cycle.
            if (InSeries->Unanswered(address)) continue;
            const auto level = static_cast<std::uint16_t>(alarm->CurrValue);
            int status = 0;
            for (int attempt = 0; attempt < kAlarmAttempts; ++attempt) {
                status = Master->WriteSingleWait(address, static_cast<std::uint16_t>(alarm->Index), level);
                // Each status is noted, so a device that stops answering mid-loop is skipped for
                // the rest of this cycle.
                InSeries->NoteStatus(address, status);
                if (TMBMasterRTU::Succeeded(status) || InSeries->Unanswered(address)) break;
            }
            // The messages below are logged only with "-m".
            if (!options_.AdditionalMessages) continue;
            const QString statusName = TMBMasterRTU::StatusName(status);
            if (alarm->CurrValue != 0) {
                // The level is named by the ValueDescs entry whose value equals CurrValue; it
                // stays "-" when none matches.
                QString levelName = QStringLiteral("-");
                for (const auto &[value, text] : alarm->ValueDescs)
                    if (value == alarm->CurrValue) {
                        levelName = text;
                        break;
                    }
                Log(Translate("Sent request to TURN ON (%1) a %2 [%3]").arg(levelName, alarm->Name, statusName));
            } else {
                Log(Translate("Sent request to TURN OFF a %1 [%2]").arg(alarm->Name, statusName));
            }
        }
    }
}

void TMBOpThr::HandleStop() {
    // The running cycle is finished first (it takes seconds): its devices have answered, a
    // logged cycle's values are stored, and its slot, already marked in the logger, is the
    // one the logger is handed over with. No new cycle starts meanwhile.
    if (InSeries->CycleActive) {
        WakeEvent.Set();
        return;
    }
    // Without a logger the stop is agreed at once (0); a value of 1 is the logger's fault state;
    // any other value means the stop is not agreed yet, and the next pass asks again.
    const int agreed = Logger->NoLogger ? 0 : Logger->AgreeToStop();
    // Ending for good: a logger in its fault state is given up rather than waited for.
    if (agreed == 1 && terminated_) Logger->ForceStop();
    // The same teardown as CloseFailedLine, except that the finished cycle is kept and LineFailure
    // stays 0.
    if (agreed == 0) {
        {
            std::lock_guard lock(loggerMutex_);
            Logger = std::make_unique<TRejestrator>(this, Params, Master.get());
        }
        InSeries->ForgetRequests();
        Master->Close();
        DbWriter->StopLive();
        StopRequested = false;
        Active = false;
        StoppedEvent.Set();
    }
    // Keeps the worker turning: it retries while agreement is pending, and after closing it lets
    // Execute re-check terminated_ at once.
    WakeEvent.Set();
}

}  // namespace mervalo
