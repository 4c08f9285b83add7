/*
 * Runs the device installation dialog's work on its own thread. The form's buttons set request
 * flags and signal requestEvent_, and Execute handles them after each phase step. In the automatic
 * phase, a device answering at kNewDeviceAddress is moved to the next free address and added to
 * FoundUnits. In the scan phase, each free address is asked in turn. All bus work goes through the
 * operations thread's Detect and ReAddress jobs, which RunJob starts and waits for. Finishing
 * after a confirmed Next adopts the found units into Units and stores them in the configuration
 * database.
 */
#include "acquisition/InstallLogic.h"

#include "acquisition/DevJobs.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitV4.h"
#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"

namespace mervalo {

namespace {
// WaitJob rechecks its abort conditions at this interval while a job runs.
constexpr int kJobPollMs = 100;

// Deleted units do not hold their address.
bool AddressUsed(const TUnitListV4 &units, std::uint8_t address) {
    for (int i = 0; i < units.Count(); ++i) {
        const TUnitV4 *u = units.At(i);
        if (!u->Deleted() && u->MBAddress == address) return true;
    }
    return false;
}
}  // namespace

// True for an empty list as well as for one whose units are all deleted.
bool IsFirstInstallation(const TMainDBParamsV4 &params) {
    for (int i = 0; i < params.Units.Count(); ++i)
        if (!params.Units.At(i)->Deleted()) return false;
    return true;
}

TInstallLogic::TInstallLogic(TMainDBParamsV4 *params, bool firstInstall, TMBOpThr *opThread, IInstallForm *form,
                             MainWindowPort *port, UserDialogs *dialogs, IInstallLine *line)
    : params_(params), opThread_(opThread), form_(form), port_(port), dialogs_(dialogs), line_(line),
      firstInstall_(firstInstall) {
    // The thread starts in the body, after every member has been initialised, so Execute never
    // sees a half-built object.
    thread_ = std::thread([this] { Execute(); });
}

// Stop and join come first, so the line is closed only once nothing can reopen it. HandleFinish
// sets ended_, which keeps the form from being told twice.
TInstallLogic::~TInstallLogic() {
    Stop();
    if (thread_.joinable()) thread_.join();
    CloseLine();
    // Ended from outside (the program closing, the connection's workers replaced): the form
    // must not keep a logic that is gone.
    if (!ended_ && form_) form_->InstallEnded();
}

// LineReady writes the text on the logic thread, while the form reads it from its own thread,
// hence the lock.
QString TInstallLogic::LineProblem() const {
    std::lock_guard lock(problemMutex_);
    return lineProblem_;
}

// PhPrepare is taken up by the logic thread at its next pass, which the event starts.
void TInstallLogic::Start() {
    phase_ = PhPrepare;
    autoStep_ = 0;
    foundCount_ = 0;
    params_->FoundUnits.NextUnitId = params_->Units.NewUnitId();
    requestEvent_.Set();
}

// Called from the main thread. The phase set here wins over the logic thread's PhPrepare step,
// whose compare-exchange then fails.
void TInstallLogic::PrepareForm() {
    PrepareFormView();
    foundCount_ = 0;
    phase_ = firstInstall_ ? PhFirstPages : PhAuto;
    if (form_) {
        form_->SetLogic(this);
        form_->Refresh();
    }
}

void TInstallLogic::RequestNext() {
    // On the first pages "Next >>" leaves the port page for the search.
    if (phase_ == PhStopped) return;
    nextRequested_ = true;
    requestEvent_.Set();
}

// The first pages have no earlier page to return to.
void TInstallLogic::RequestBack() {
    if (phase_ == PhFirstPages) return;
    backRequested_ = true;
    requestEvent_.Set();
}

void TInstallLogic::RequestFinish() {
    finishRequested_ = true;
    requestEvent_.Set();
}

void TInstallLogic::RequestScan() {
    scanRequested_ = true;
    requestEvent_.Set();
}

// The question is asked on the caller's thread, and the request is only flagged when the operator
// answers Yes.
void TInstallLogic::RequestReset() {
    const QString text =
        Translate("Attention !\n\r%1 will reset the addresses of all devices in the network.\n\rAre You sure ?\n\r\n\r"
                  "Attention !\n\rIf You had installed devices system before, You can use option "
                  "\"Searching units in the configurated network\"")
            .arg(ApplicationTitle());
    UserDialogs *d = dialogs_ ? dialogs_ : Dialogs();
    if (d && d->MessageBox(Translate("!!WARNING!!"), text, TMsgIcon::Question, MB_YES | MB_NO, MB_NONE) == MB_YES)
        resetRequested_ = true;
}

// idle_ is cleared and the event set, so a loop blocked in Wait wakes and sees terminated_.
void TInstallLogic::Stop() {
    terminated_ = true;
    idle_ = false;
    requestEvent_.Set();
}

// The loop waits only when the phase step reported idle and no request was handled. A thrown
// exception is logged, and the loop goes on with the next pass.
void TInstallLogic::Execute() {
    while (!terminated_) {
        try {
            idle_ = PhaseStep();
            const std::pair<std::atomic<bool> *, void (TInstallLogic::*)()> handlers[] = {
                {&nextRequested_, &TInstallLogic::HandleNext},     {&backRequested_, &TInstallLogic::HandleBack},
                {&finishRequested_, &TInstallLogic::HandleFinish}, {&scanRequested_, &TInstallLogic::HandleScan},
                {&resetRequested_, &TInstallLogic::HandleReset},
            };
            // Each flag is cleared as it is taken, so one request runs its handler once, in the
            // fixed order next, back, finish, scan, reset.
            for (const auto &[flag, handle] : handlers) {
                if (!flag->exchange(false)) continue;
                (this->*handle)();
                idle_ = false;
            }
        } catch (const std::exception &e) {
            LogError(Translate("Installation: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            LogError(Translate("Installation: unexpected error"));
        }
        if (idle_ && !terminated_) requestEvent_.Wait();
    }
    running_ = false;
}

// Returns true when nothing is due, letting Execute sleep until the next request.
bool TInstallLogic::PhaseStep() {
    switch (phase_.load()) {
    case PhPrepare: {
        // PrepareForm may set the phase from the main thread meanwhile; its choice wins.
        std::uint8_t expected = PhPrepare;
        if (!phase_.compare_exchange_strong(expected, PhClear)) return false;
        PrepareFormView();
        StartFinding();
        return false;
    }
    case PhClear: {
        std::uint8_t expected = PhClear;
        if (!phase_.compare_exchange_strong(expected, PhAuto)) return false;
        StartFinding();
        return false;
    }
    case PhAuto:
        // Without an open line a job would never end: wait for the operator instead.
        if (!LineReady() || !opThread_->Active) return true;
        AutoStepOnce();
        return false;
    case PhScan:
        if (!LineReady() || !opThread_->Active) return true;
        // Past the last address the scan has nothing to ask until the phase changes.
        return !ScanStep();
    // Entered after Back outside a first installation. Each wake-up clears the found units again
    // and idles.
    case PhStopped:
        ClearFound();
        Refresh();
        return true;
    default:
        return true;
    }
}

void TInstallLogic::PrepareFormView() {
    if (form_) form_->Prepare(firstInstall_);
}

// The list change is only reported when something was actually removed.
void TInstallLogic::ClearFound() {
    const bool had = params_->FoundUnits.Count() > 0;
    params_->FoundUnits.Clear();
    foundCount_ = 0;
    // The form lists them no more (nor shows one's properties).
    if (had) ListChanged();
}

void TInstallLogic::StartFinding() {
    ClearFound();
    params_->FoundUnits.NextUnitId = params_->Units.NewUnitId();
    Refresh();
}

// Next moves an automatic or scan phase to PhConfirmed, which HandleFinish requires before
// adopting anything. On the first pages, the line is only tried and the search only begins once it
// opens.
void TInstallLogic::HandleNext() {
    const std::uint8_t p = phase_;
    if (p == PhFirstPages) {
        // The port page's choice: the search starts once that line is open.
        lineFailed_ = false;
        if (LineReady()) phase_ = PhClear;
        return;
    }
    if (p != PhAuto && p != PhScan) return;
    // On a first installation, the port and baud rate chosen on the form become the stored
    // parameters.
    if (firstInstall_ && form_) {
        params_->Params.Port = form_->ComPort();
        params_->Params.BaudRate = form_->BaudRate();
        params_->MainDB.WriteParam(QStringLiteral("COMPort"), params_->Params.Port);
        params_->MainDB.WriteParam(QStringLiteral("BaudRate"), params_->Params.BaudRate);
    }
    phase_ = PhConfirmed;
    Refresh();
}

void TInstallLogic::HandleBack() {
    const std::uint8_t p = phase_;
    if (p != PhAuto && p != PhScan) return;
    if (firstInstall_) {
        // Back to the port page: another port may be chosen there.
        CloseLine();
        ClearFound();
        phase_ = PhFirstPages;
        Refresh();
        ListChanged();
        return;
    }
    // Outside a first installation, Back stops the search, and PhaseStep then clears the found
    // units.
    phase_ = PhStopped;
}

// Without a confirmation, nothing is adopted or saved, but the line is still closed and the logic
// still ends.
void TInstallLogic::HandleFinish() {
    const bool confirmed = phase_ == PhConfirmed;
    if (confirmed) {
        params_->Params.Installed = true;
        params_->Params.Save();
        params_->MainDB.WriteParam(QStringLiteral("WasInstall"), 1);
        std::vector<TUnitV4 *> adopted;
        // Each pass takes the first found unit. Only units that Units adopts are stored
        // afterwards.
        while (params_->FoundUnits.Count() > 0)
            if (TUnitV4 *unit = params_->Units.AdoptUnit(params_->FoundUnits.TakeUnit(params_->FoundUnits.At(0))))
                adopted.push_back(unit);
        params_->FoundUnits.Clear();
        StoreAdopted(adopted);
    }
    // The line goes back before the form does: once the form has gone nothing is asked.
    CloseLine();
    if (confirmed) {
        if (firstInstall_) phase_ = PhFirstDone;
        if (form_) form_->EndModal(true);
        if (port_) port_->UnitsReloaded(params_);
    }
    Stop();
    // ended_ tells the destructor that the form was already told.
    ended_ = true;
    if (form_) form_->InstallEnded();
    if (firstInstall_ && OnFirstInstallClosed) OnFirstInstallClosed();
    params_->FoundUnits.Clear();
    ListChanged();
}

// A failed save is logged, and the installed line is still logged after it.
void TInstallLogic::StoreAdopted(const std::vector<TUnitV4 *> &units) {
    for (TUnitV4 *unit : units) {
        if (params_->MainDB.SaveNewUnit(*unit) != 0)
            LogError(Translate("The new unit \"%1\" at address %2 could not be stored in the configuration database.")
                         .arg(unit->Name)
                         .arg(unit->MBAddress));
        Log(Translate("Unit \"%1\" installed at address %2.").arg(unit->Name).arg(unit->MBAddress));
    }
}

// A missing line object counts as ready. After a failure, the open is not retried until HandleNext
// on the first pages or HandleScan clears lineFailed_, so the error box appears once per attempt.
bool TInstallLogic::LineReady() {
    if (!line_ || lineOpen_) return true;
    if (lineFailed_) return false;
    const int port = firstInstall_ && form_ ? form_->ComPort() : params_->Params.Port;
    const int baud = firstInstall_ && form_ ? form_->BaudRate() : params_->Params.BaudRate;
    QString problem;
    const bool opened = line_->Open(port, baud, problem) == 0;
    {
        std::lock_guard lock(problemMutex_);
        lineProblem_ = opened ? QString() : problem;
    }
    lineOpen_ = opened;
    lineFailed_ = !opened;
    if (!opened) {
        LogError(problem);
        Refresh();
        UserDialogs *d = dialogs_ ? dialogs_ : Dialogs();
        if (d) d->MessageBox(Translate("Devices installation"), problem, TMsgIcon::Error, MB_OK, MB_NONE);
    }
    return opened;
}

// The exchange makes the close happen once, whether HandleBack, HandleFinish or the destructor
// comes first.
void TInstallLogic::CloseLine() {
    if (line_ && lineOpen_.exchange(false)) line_->Close();
}

// Scan toggles between the two phases. Entering the scan restarts it from address 0, so the first
// address asked is the lowest free one.
void TInstallLogic::HandleScan() {
    // The operator asks again: a line that could not be opened is tried once more.
    lineFailed_ = false;
    if (phase_ == PhAuto) {
        scanAddress_ = 0;
        phase_ = PhScan;
        Refresh();
    } else {
        phase_ = PhAuto;
        Refresh();
    }
}

// The replacement list keeps the channel, alarm-unit and unit id counters, so ids given later do
// not repeat those of retired units. The job is then a broadcast from address 0 without checks,
// moving every device to kLastAddress.
void TInstallLogic::HandleReset() {
    if (!LineReady()) return;
    // The old units are retired, not freed: the operations thread may be walking them.
    TUnitListV4 empty(params_->Units.Store(), params_->Units.Types());
    empty.LastChannelId = params_->Units.LastChannelId;
    empty.LastAlarmUnitId = params_->Units.LastAlarmUnitId;
    empty.NextUnitId = params_->Units.NewUnitId();
    empty.UnitIdBound = empty.NextUnitId;
    params_->Units.ReplaceContents(empty);
    TDevReAddress &job = *opThread_->ReAddress;
    // A busy job is not waited for, and the reset is then skipped on the bus.
    if (job.Start(0, kLastAddress, true) == 0) job.DoneEvent.WaitFor(kResetWaitMs);
}

// Example: after 0 with units at 1 and 2, the result is 3. When every higher address is taken,
// kLastAddress is returned even if it is in use.
std::uint8_t TInstallLogic::NextFreeAddress(std::uint8_t after) const {
    for (int a = after + 1; a <= kLastAddress; ++a) {
        const auto address = static_cast<std::uint8_t>(a);
        if (!AddressUsed(params_->Units, address) && !AddressUsed(params_->FoundUnits, address)) return address;
    }
    return kLastAddress;
}

// Because NextFreeAddress ends at kLastAddress, the scan's address reaches it, and the next call
// stops the scan.
bool TInstallLogic::ScanStep() {
    if (scanAddress_ > kLastAddress - 1) return false;
    const std::uint8_t address = NextFreeAddress(scanAddress_);
    scanAddress_ = address;
    Refresh();
    std::uint16_t code = 0;
    if (Detect(address, code) == TMBMasterRTU::kDone && AddFound(code, address)) ListChanged();
    return true;
}

// Runs steps for as long as each one changes the step, and returns as soon as one stays put. That
// happens at step 2 with no device answering, or at step 4 or 8 on another result. The phase step
// then returns, and the same step is tried again on the next pass.
void TInstallLogic::AutoStepOnce() {
    bool changed = true;
    while (changed && !terminated_ && phase_ == PhAuto && !RequestPending()) {
        prevAutoStep_ = autoStep_;
        switch (autoStep_.load()) {
        case 0:
            autoStep_ = 1;
            break;
        case 1:
            autoStep_ = 2;
            break;
        case 2: {
            // The logger is read out when the line opens, which may end after the first look:
            // the line follows it until it is found.
            if (!loggerShown_ && form_) {
                int major = 0, minor = 0, bytes = 0;
                const bool found = opThread_->LoggerVersion(major, minor, bytes);
                const QString text = found ? Translate("Data logger: ver.%1.%2 (%3kB)").arg(major).arg(minor).arg(bytes / 1024)
                                           : Translate("Data logger: NONE");
                if (text != loggerText_) form_->SetLoggerLine(text);
                loggerText_ = text;
                loggerShown_ = found;
            }
            std::uint16_t code = 0;
            // A device answering at kNewDeviceAddress is a new one waiting for an address.
            if (Detect(kNewDeviceAddress, code) == TMBMasterRTU::kDone) {
                autoCode_ = code;
                autoStep_ = 3;
            }
            break;
        }
        case 3:
            autoStep_ = 4;
            break;
        case 4: {
            const std::uint8_t target = NextFreeAddress(0);
            // The results are those of TDevReAddress: 0 moved, -1 or -2 no usable device at the
            // old address, -3 the target already taken. With 2, 3 or an abandoned job the step
            // stays at 4 and is retried.
            const int status = ReAddress(kNewDeviceAddress, target);
            if (status == 0) {
                // Clearing the detection status keeps it from being read as the result of a later
                // run.
                opThread_->Detect->Reset();
                autoStep_ = 5;
            } else if (status == -1 || status == -2) {
                autoStep_ = 2;
            } else if (status == -3) {
                // A device in neither list sits at the free address: take it over there.
                scanAddress_ = target;
                opThread_->Detect->Reset();
                autoStep_ = 8;
            }
            break;
        }
        case 5:
            // The found unit is recorded at the address the job moved it to.
            if (AddFound(autoCode_, opThread_->ReAddress->NewAddress)) ListChanged();
            Refresh();
            autoStep_ = 2;
            break;
        case 8: {
            std::uint16_t code = 0;
            const int status = Detect(scanAddress_, code);
            // An abandoned detection keeps step 8, so the same address is asked again next time.
            if (status == kAbandoned) break;
            if (status == TMBMasterRTU::kDone) {
                if (AddFound(code, scanAddress_)) ListChanged();
                Refresh();
                opThread_->Detect->Reset();
            }
            autoStep_ = 2;
            break;
        }
        default:
            autoStep_ = 2;
            break;
        }
        changed = autoStep_ != prevAutoStep_;
    }
}

// A code that FoundUnits does not recognise is logged and not counted.
bool TInstallLogic::AddFound(std::uint16_t code, std::uint8_t address) {
    if (!params_->FoundUnits.AddDetectedUnit(code, address)) {
        LogError(Translate("A device with the unknown code %1 answered at address %2.").arg(code).arg(address));
        return false;
    }
    ++foundCount_;
    return true;
}

// Start returns nonzero while an earlier job is still busy. Its DoneEvent is waited for, and the
// start is tried again. The operations thread is woken after the job ends.
int TInstallLogic::RunJob(TDevJob &job, const std::function<int()> &start) {
    while (start() != 0)
        if (!WaitJob(job.DoneEvent)) return kAbandoned;  // an earlier, abandoned job is still running
    if (!WaitJob(job.DoneEvent)) return kAbandoned;
    opThread_->Wake();
    return job.Status;
}

int TInstallLogic::Detect(std::uint8_t address, std::uint16_t &code) {
    TDevDetect &job = *opThread_->Detect;
    const int status = RunJob(job, [&] { return job.Start(address); });
    // On an abandoned job the code is left untouched, because Answer may belong to a job still
    // running.
    if (status != kAbandoned) code = job.Answer;
    return status;
}

int TInstallLogic::ReAddress(std::uint8_t from, std::uint8_t to) {
    TDevReAddress &job = *opThread_->ReAddress;
    return RunJob(job, [&] { return job.Start(from, to, false); });
}

// Returns false when the logic ends, the operator asks for something, or the operations thread is
// not active. The job may then still finish later.
bool TInstallLogic::WaitJob(Event &done) {
    while (done.WaitFor(kJobPollMs) != Event::WaitResult::Signaled)
        // A closed port runs no job.
        if (terminated_ || RequestPending() || !opThread_->Active) return false;
    return true;
}

// A pending reset is not counted here, so it neither interrupts a job nor stops the automatic
// steps.
bool TInstallLogic::RequestPending() const {
    return nextRequested_ || backRequested_ || finishRequested_ || scanRequested_;
}

void TInstallLogic::Refresh() {
    if (form_) form_->Refresh();
}

void TInstallLogic::ListChanged() {
    if (port_) port_->InstallListChanged(params_);
}

}  // namespace mervalo
