/*
 * Drives acquisition as a state machine turned every kTurnMs, or sooner when turnEvent_ is set.
 * The machine starts the page threads, opens the line, runs, restarts and closes. On each running
 * turn it checks the wall clock against the monotonic one. When the display or log raster is due,
 * it stamps the slot times and asks the operations thread for a read, which is logged only when
 * the log raster is due. Other threads request a restart or close only through atomic flags and
 * turnEvent_, and Turn consumes them first. The same object also lends the installation its line
 * through Open and Close.
 */
#include "acquisition/MeasureLog.h"

#include "acquisition/InstallLogic.h"
#include "acquisition/MBMaster.h"
#include "acquisition/ModbusOpHandle.h"
#include "acquisition/Rejestrator.h"
#include "acquisition/SerialPorts.h"
#include "common/LocalDates.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "ports/CmdParms.h"
#include "ports/MainWindowPort.h"
#include "serverlink/NewValueSink.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace mervalo {

namespace {
constexpr int kShowCloseWait = 6;
}  // namespace

// The rasters are configured before the operations thread is built, so its first LogSlotTime can
// come from the log raster. An empty ModbusLibrary passes a null master, which selects the default
// one.
TMeasureLog::TMeasureLog(TMainDBParamsV4 *params, TMeasureLogEnv env) : params_(params), env_(std::move(env)) {
    ConfigureRasters();
    opThread_ = std::make_unique<TMBOpThr>(
        params_, env_.Line, env_.Port, env_.Hub,
        env_.ModbusLibrary.isEmpty() ? nullptr : std::make_unique<TMBMasterRTU>(env_.ModbusLibrary));
    opThread_->LogSlotTime = LogSlotStart();
    currentSlotTime_ = Now() - displayRaster_.Interval();
    if (env_.Port) env_.Port->RegisterMeasureLog(this);
}

TMeasureLog::~TMeasureLog() {
    // The teardown order matters: the installer first because it drives the operations thread,
    // then the page threads, and last the operations thread, whose destructor stops acquisition.
    installer_.reset();
    StopPageThreads();
    opThread_.reset();
    if (statusEntry_) TStatusLog::Instance().ReleaseSlot(statusEntry_);
}

TDateTime TMeasureLog::LogSlotStart() const {
    // A raster without an interval has no slots (its start stays at the zero date): every
    // read is its own slot, and the data logger must never be handed a time of 1899.
    const TDateTime slot = logRaster_.SlotStart();
    return slot != 0 ? slot : Now();
}

// The display raster is capped at kDisplayMaxSeconds. With MeasTime 900 the display reads every 60
// s and the log every 900 s; with MeasTime 30 both use 30. Without params both get 0.
void TMeasureLog::ConfigureRasters() {
    const int m = params_ ? params_->Params.MeasTime : 0;
    const int b = params_ ? params_->Params.MeasBaseTime : 0;
    displayRaster_.Configure(std::min(m, kDisplayMaxSeconds), b);
    logRaster_.Configure(m, b);
}

void TMeasureLog::ApplyRasters() {
    ConfigureRasters();
    // The logger is resynchronised so that it records with the new interval.
    if (opThread_) opThread_->LoggerResync();
}

void TMeasureLog::RequestRestart() {
    restartRequested_ = true;
    // The event makes the waiting loop run Turn at once instead of after up to kTurnMs.
    turnEvent_.Set();
}

void TMeasureLog::RequestClose() {
    closeRequested_ = true;
    turnEvent_.Set();
}

void TMeasureLog::Run() {
    // The status slot is held for the whole loop and released when the program closes.
    statusEntry_ = TStatusLog::Instance().RegisterSlot();
    while (state_ != StEnd) {
        try {
            Turn();
        } catch (const std::exception &e) {
            LogError(Translate("Measurement log: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            LogError(Translate("Measurement log: unexpected error"));
        }
        ++turns_;
        if (state_ == StEnd) break;
        // The wait ends early when a request or CloseSequence sets turnEvent_.
        turnEvent_.WaitFor(kTurnMs);
    }
    TStatusLog::Instance().ReleaseSlot(statusEntry_);
}

void TMeasureLog::Turn() {
    // Restart is read before close, so close wins. For example, with both pending in preview the
    // state becomes StRestarting and then StClosing. Setting closeState_ to -1 makes
    // ConfirmClose's exchange from -2 fail from now on.
    if (restartRequested_.exchange(false)) state_ = StRestarting;
    if (closeRequested_.exchange(false)) {
        closeState_ = -1;
        // Preview never opened a line, so it ends directly.
        state_ = state_ == StPreview ? StEnd : StClosing;
    }
    switch (state_.load()) {
    case StStart:
        StartThreads();
        state_ = StOpening;
        break;
    case StOpening:
        TryOpen(true);
        break;
    case StPortError:
        TryOpen(false);
        break;
    case StRestarting:
        // StopAcquisition is true only once the port is closed, so this state repeats each turn
        // until the operations thread has finished the stop.
        if (StopAcquisition()) state_ = StOpening;
        break;
    case StRunning:
        RasterTick();
        break;
    case StClosing:
        CloseSequence();
        break;
    // StPreview and StEnd need nothing per turn.
    default:
        break;
    }
}

void TMeasureLog::StartThreads() {
    // The own chart thread is created only when no external current-values thread was set through
    // SetCurrThread.
    const bool ownRefresh = externalCurrThread_ == nullptr;
    if (ownRefresh && env_.CreateChartThread)
        chartThread_ = env_.CreateChartThread(params_, env_.Port, env_.Hub ? env_.Hub : &CurrentValuesHub());
    if (env_.CreateReportThread) reportThread_ = env_.CreateReportThread(params_, env_.Port);
    if (env_.Port) {
        env_.Port->DefinitionsLoaded(params_);
        env_.Port->Send(WM_SHOW_COMMAND, kShowCloseWait, 0);
        env_.Port->ShowCommand(TShowCommand::ShowMain);
    }
}

void TMeasureLog::TryOpen(bool reportFailure) {
    SetBusy(false);
    if (env_.PreviewMode) {
        closeState_ = -2;
        state_ = StPreview;
        return;
    }
    const int port = params_ ? params_->Params.Port : 0;
    // -2 marks closing as available to ConfirmClose.
    closeState_ = -2;
    QString problem;
    if (OpenLine(port, params_ ? params_->Params.BaudRate : 0, &problem) != 0) {
        // Without a line of its own the program only shows what others measure: nothing to say.
        if (port != 0 || !env_.PortPath.isEmpty()) {
            if (reportFailure) LogError(problem);
            state_ = StPortError;
        }
        return;
    }
    Log(Translate("Communication port has been opened. [%1]").arg(LineName(port)));
    state_ = StRunning;
    // The displays get their values at once, not only at the next slot of the raster, and the
    // read is stored in the slot it falls in.
    displayRaster_.Reanchor();
    logRaster_.Reanchor();
    currentSlotTime_ = displayRaster_.SlotStart();
    opThread_->LogSlotTime = LogSlotStart();
    opThread_->RequestRead(true);
}

QString TMeasureLog::LinePath(int port) const { return env_.PortPath.isEmpty() ? SerialPortPath(port) : env_.PortPath; }

bool TMeasureLog::NamedByPath(int port) const {
    // A device path given for the line replaces the installation's port number.
    return !env_.PortPath.isEmpty() || port < 1;
}

QString TMeasureLog::LineName(int port) const {
    // For example, port 1 gives "COM1 (/dev/ttyUSB0)", while a PortPath or a port below 1 gives
    // the bare path.
    return NamedByPath(port) ? LinePath(port) : QStringLiteral("COM%1 (%2)").arg(port).arg(LinePath(port));
}

QString TMeasureLog::OpenProblem() const {
    std::lock_guard lock(openProblemMutex_);
    return openProblem_;
}

int TMeasureLog::OpenLine(int port, int baud, QString *problem) {
    QString why;
    const int r = OpenLineAs(port, baud, why);
    {
        std::lock_guard lock(openProblemMutex_);
        // Stored even when empty, so OpenProblem is blank after a success.
        openProblem_ = why;
    }
    // Set only for a failed opening whose master reports the device held by another program.
    lineHeldElsewhere_ = r != 0 && opThread_->Master && opThread_->Master->HeldElsewhere();
    if (problem) *problem = why;
    return r;
}

int TMeasureLog::OpenLineAs(int port, int baud, QString &problem) {
    // Port numbers below 1 count as undefined unless a device path is given.
    if (port < 1 && env_.PortPath.isEmpty()) {
        problem = Translate("There is no communication port defined!");
        return -1;
    }
    const QString path = LinePath(port);
    if (path.isEmpty()) {
        problem = Translate("Cannot open port %1: there is no serial device for it (setting \"%2\").")
                      .arg(port)
                      .arg(SerialPortSettingName(port));
        return -1;
    }
    const int r = opThread_->OpenPort(path);
    if (r != 0) {
        const QString reason = opThread_->Master ? opThread_->Master->OpenProblem() : QString();
        problem = NamedByPath(port) ? Translate("Cannot open %1: %2").arg(path, reason)
                                    : Translate("Cannot open port %1 (%2): %3").arg(port).arg(path, reason);
    }
    // The opening already set the installation's time-out; its speed overrides "-B".
    opThread_->SetPortSpeed(baud);
    return r;
}

int TMeasureLog::Open(int port, int baud, QString &problem) {
    // A line the supervision has open is the installation's as it is.
    if (opThread_->Active) return 0;
    if (OpenLine(port, baud, &problem) != 0) return -1;
    installOpenedLine_ = true;
    Log(Translate("Communication port has been opened for the installation. [%1]").arg(LineName(port)));
    return 0;
}

void TMeasureLog::Close() {
    // Only a line that Open itself opened is closed; the flag is cleared so a second Close does
    // nothing.
    if (!installOpenedLine_.exchange(false)) return;
    // The data logger may want a moment to agree; one that will not is made to give up.
    constexpr int kStopWaitMs = 100;
    constexpr int kForceAfterMs = 10000;
    // RequestStop is polled every 100 ms until it returns 0 (closed) or -2 (no master). A logger
    // in its fault state is forced at once; any other logger is forced once 10000 ms have passed,
    // that is after 100 polls.
    for (int waited = 0;; waited += kStopWaitMs) {
        const int r = opThread_->RequestStop();
        if (r == 0 || r == -2) break;
        if (r == 1 || waited >= kForceAfterMs) opThread_->LoggerForceStop();
        opThread_->StoppedEvent.WaitFor(kStopWaitMs);
    }
    Log(Translate("Communication port has been closed after the installation."));
}

bool TMeasureLog::StopAcquisition() {
    // Busy stays set until TryOpen clears it on the next opening.
    SetBusy(true);
    const int r = opThread_->RequestStop();
    if (r == 1) {
        Ask(Translate("Logger configuration error."),
            Translate("Logger configuration error.") + QLatin1Char(' ') + Translate("Logging will be stop."), TMsgIcon::Error,
            MB_OK, MB_NONE);
        opThread_->LoggerForceStop();
    }
    // True only when RequestStop found the port already closed; otherwise the stop is still
    // running and the caller tries again.
    return r == 0;
}

void TMeasureLog::RasterTick() {
    // The clock is checked first, so a jump re-anchors the rasters before Due is read.
    WatchClock();
    const bool logDue = logRaster_.Due();
    const bool displayDue = displayRaster_.Due();
    if (!logDue && !displayDue) return;
    currentSlotTime_ = displayRaster_.SlotStart();
    // The logged slot time changes only with logged reads; display-only reads leave it as it is.
    if (logDue) opThread_->LogSlotTime = LogSlotStart();
    opThread_->RequestRead(logDue);
}

void TMeasureLog::WatchClock() {
    TClockSample now;
    now.Monotonic = std::chrono::steady_clock::now();
    now.UtcMs = QDateTime::currentMSecsSinceEpoch();
    now.Local = Now();
    now.Valid = true;
    const TClockSample before = clock_;
    clock_ = now;
    // The first sample only primes clock_.
    if (!before.Valid) return;
    const qint64 elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.Monotonic - before.Monotonic).count();
    // A step is the wall-clock change minus the monotonic change. For example, 500 ms monotonic
    // against 3500 ms UTC gives +3000, which is at least kClockStepMs, so it is a forward jump.
    const qint64 utcStepMs = now.UtcMs - before.UtcMs - elapsedMs;
    const qint64 localStepMs = MillisecondsBetween(before.Local, now.Local) - elapsedMs;
    // A local step alone, such as a daylight-saving change, re-anchors the rasters but logs
    // nothing.
    if (std::abs(utcStepMs) < kClockStepMs && std::abs(localStepMs) < kClockStepMs) return;

    const TDateTime lastSlot = logRaster_.SlotStart();
    displayRaster_.Reanchor(now.Local);
    logRaster_.Reanchor(now.Local);
    if (std::abs(utcStepMs) >= kClockStepMs) {
        const qint64 seconds = std::llround(std::abs(utcStepMs) / 1000.0);
        if (utcStepMs < 0) {
            // The slots from the new one to the last one read already hold rows: their reads
            // are pushed, not stored.
            const qint64 intervalMs = qint64(logRaster_.IntervalSeconds()) * 1000;
            const qint64 backMs = MillisecondsBetween(logRaster_.SlotStart(), lastSlot);
            // This counts the slots from the new one to the last read one inclusive. For example,
            // a 60 s interval with the new slot 120 s earlier gives 120000/60000+1 = 3. A zero
            // interval or a later slot gives 0.
            const qint64 skipped = intervalMs > 0 && backMs >= 0 ? backMs / intervalMs + 1 : 0;
            Log(Translate("The system clock went back by %1 s: reading goes on, and the reads of the next %2 slots, "
                          "which already hold values, are not stored.")
                    .arg(seconds)
                    .arg(skipped));
        } else {
            Log(Translate("The system clock went forward by %1 s: reading goes on, and the slots skipped are "
                          "marked as gaps.")
                    .arg(seconds));
        }
    }
    // The data logger records on its own clock: it is set again.
    opThread_->LoggerResync();
    currentSlotTime_ = displayRaster_.SlotStart();
    opThread_->LogSlotTime = LogSlotStart();
    // An immediate logged read fills the new slot without waiting for the raster.
    opThread_->RequestRead(true);
}

void TMeasureLog::StopPageThreads() {
    if (chartThread_) {
        chartThread_->Stop();
        // The chart thread is joined and the report thread waited for before each is freed, so
        // neither outlives the pointer.
        chartThread_->Join();
        chartThread_.reset();
    }
    if (reportThread_) {
        reportThread_->Stop();
        reportThread_->Wait();
        reportThread_.reset();
    }
}

void TMeasureLog::CloseSequence() {
    SetBusy(true);
    if (statusEntry_)
        TStatusLog::Instance().UpdateSlot(statusEntry_, Translate("Closing application. Please wait."), 0, true);
    // A single stop request; the operations thread's destructor below waits for the line to close.
    StopAcquisition();
    StopPageThreads();
    installer_.reset();
    opThread_->Shutdown();
    opThread_.reset();
    state_ = StEnd;
    // Run sees StEnd after this turn and leaves its loop.
    turnEvent_.Set();
}

int TMeasureLog::ConfirmClose() {
    TMBOpThr *op = opThread_.get();
    if (op && op->Active) {
        const QString caption = Translate("Closing %1").arg(ApplicationTitle());
        // While the logger is anywhere but StIdle, closing is refused outright.
        if (op->LoggerPresent() && op->LoggerState() != TRejestrator::StIdle) {
            Ask(caption,
                Translate("Data logger is being read at this moment, it is impossible to close application.\n\r"
                          "Wait until configuration will finished, and try again"),
                TMsgIcon::Warning, MB_OK, MB_NONE);
            return -1;
        }
        QString question;
        if (op->LoggerPresent()) {
            // TDateTime counts days, so the remaining seconds are divided by 86400; for example,
            // 3600 s adds about 0.0417.
            const TDateTime until = Now() + double(op->LoggerRemainingTime().TotalSeconds) / 86400.0;
            question = Translate("Data logging will be continued until\n\r%1\n\r\n\rWARNING! To ensure continous data "
                                 "logging run %2 until this date.\n\r\n\rAre you sure you want to close the program?")
                           .arg(LongDateTimeText(until), ApplicationTitle());
        } else {
            question = Translate("Data logging will be stopped!\n\rAre you sure you want to close the application?");
        }
        if (Ask(caption, question, TMsgIcon::Question, MB_YES | MB_NO, MB_NO) != MB_YES) return -1;
    }
    int running = -2;
    // Closing is requested only from -2 (line opened or preview). When it is -1 (already closing)
    // or 0 (never opened), nothing is requested, yet 0 is returned.
    if (closeState_.compare_exchange_strong(running, -1)) {
        // Saved before the supervisor wakes: its closing sequence disables the window.
        if (env_.Window) env_.Window->SavePlacement();
        closeRequested_ = true;
        turnEvent_.Set();
    }
    return 0;
}

TInstallLogic *TMeasureLog::StartInstallation(IInstallForm *form) {
    // One installation at a time; an ended one has left its thread's loop and joins at once.
    if (installer_ && installer_->Running()) return installer_.get();
    installer_.reset();
    // params_ is dereferenced here, so an installation needs parameters.
    installer_ = std::make_unique<TInstallLogic>(params_, IsFirstInstallation(*params_), opThread_.get(), form,
                                                 env_.Port, env_.Dialogs, static_cast<IInstallLine *>(this));
    installer_->Start();
    installRunning_ = true;
    installer_->PrepareForm();
    return installer_.get();
}

ILogicModbusOpThread *TMeasureLog::ModbusOpThread() const {
    // Null once CloseSequence has freed the operations thread.
    return opThread_ ? const_cast<TMeasureLog *>(this) : nullptr;
}

std::optional<TDataLoggerInfo> TMeasureLog::DataLogger() const {
    if (!opThread_) return std::nullopt;
    return LoggerInfo(*opThread_);
}

void TMeasureLog::SetBusy(bool busy) {
    if (env_.Window) env_.Window->SetBusy(busy);
}

TMsgButton TMeasureLog::Ask(const QString &caption, const QString &text, TMsgIcon icon, TMsgButtons buttons,
                            TMsgButton defaultButton) {
    // Errors are also logged. Without any dialogs the default button is returned without asking.
    if (icon == TMsgIcon::Error) LogError(text);
    UserDialogs *d = env_.Dialogs ? env_.Dialogs : Dialogs();
    return d ? d->MessageBox(caption, text, icon, buttons, defaultButton) : defaultButton;
}

std::unique_ptr<TMeasureLog> MakeMeasureLog(TMainDBParamsV4 *root, const TcmdParms &params, TMeasureLogEnv env) {
    // The command line overrides env's line options and preview flag; the other fields pass
    // through unchanged.
    env.Line = LineOptions(params);
    env.PreviewMode = params.PreviewMode;
    if (!env.Hub) env.Hub = &CurrentValuesHub();
    return std::make_unique<TMeasureLog>(root, std::move(env));
}

}  // namespace mervalo
