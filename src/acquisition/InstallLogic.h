#pragma once
// The installation logic: finds field devices on the serial line and adds them to the found
// units, which a confirmed installation adopts into the installed units. Two ways: automatic
// addressing (a new device waits at 255 and is moved to the next free address, one device at
// a time) and an address scan (every free address from 1 to 254 asked once). Every bus
// transaction is a detection or re-addressing job of the operations thread; this thread only
// starts them and waits for them.
//
// The form's handlers (main thread) call the Request* operations, which only set flags and
// wake the thread; the thread tells the form through IInstallForm and the main window through
// its message table, both synchronously from the installation thread.

#include "common/Event.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervalo {

class TMainDBParamsV4;
class TMBOpThr;
class TDevJob;
class MainWindowPort;
class UserDialogs;
class TInstallLogic;
class TUnitV4;

// What the installation logic needs of its form. Called from the installation thread.
// The serial line an installation works on, opened for the time of the installation.
class IInstallLine {
public:
    virtual ~IInstallLine() = default;
    // 0 when the line is open (or already was); otherwise -1 and the operator's text of why
    // ("Cannot open port 1 (/dev/ttyUSB0): No such file or directory").
    virtual int Open(int port, int baud, QString &problem) = 0;
    // Gives the line back as the installation found it.
    virtual void Close() = 0;
};

class IInstallForm {
public:
    virtual ~IInstallForm() = default;
    // "Reset the addresses" visible and "Next >>" enabled only for a first installation.
    virtual void Prepare(bool firstInstall) = 0;
    virtual void SetLogic(TInstallLogic *logic) = 0;
    // Something visible changed: phase, found count, scanned address, logger line.
    virtual void Refresh() = 0;
    virtual void SetLoggerLine(const QString &text) = 0;
    // The modal form ends (ok: the installation was confirmed).
    virtual void EndModal(bool ok) = 0;
    virtual void InstallEnded() = 0;
    // A first installation's choices on its first pages.
    virtual int ComPort() const = 0;
    virtual int BaudRate() const = 0;
};

// No unit is installed (deleted ones do not count): the installation chooses its port and
// baud rate and may reset the addresses of every device on the line.
bool IsFirstInstallation(const TMainDBParamsV4 &params);

class TInstallLogic {
public:
    enum : std::uint8_t {
        PhFirstPages = 0,
        PhPrepare = 1,
        PhClear = 2,
        PhAuto = 3,
        PhScan = 4,
        PhStopped = 5,
        PhConfirmed = 6,
        PhFirstDone = 7,
    };
    static constexpr std::uint8_t kNewDeviceAddress = 255;
    static constexpr std::uint8_t kLastAddress = 254;
    static constexpr int kResetWaitMs = 500;

    // Starts the thread; it waits for Start. form, port, dialogs and line may be null; without
    // a line the operations thread's port is used as its owner opened it.
    TInstallLogic(TMainDBParamsV4 *params, bool firstInstall, TMBOpThr *opThread, IInstallForm *form,
                  MainWindowPort *port = nullptr, UserDialogs *dialogs = nullptr, IInstallLine *line = nullptr);
    // Stops and joins the thread.
    ~TInstallLogic();
    TInstallLogic(const TInstallLogic &) = delete;
    TInstallLogic &operator=(const TInstallLogic &) = delete;

    void Start();
    void PrepareForm();
    void RequestNext();
    void RequestBack();
    void RequestFinish();
    void RequestScan();
    // Asks the operator first (main thread); the reset runs at the next look at the flags.
    void RequestReset();
    void Stop();

    // A first installation tells the logic thread that its window closes.
    std::function<void()> OnFirstInstallClosed;

    // The first address above `after` that no installed and no found unit uses; 254 when none.
    std::uint8_t NextFreeAddress(std::uint8_t after) const;

    // False once the installation has ended and its thread has nothing left to do.
    bool Running() const { return running_; }
    // Why the line could not be opened; empty while it is open or not yet tried.
    QString LineProblem() const;

    std::uint8_t Phase() const { return phase_; }
    int FoundCount() const { return foundCount_; }
    std::uint8_t ScanAddress() const { return scanAddress_; }
    std::uint8_t AutoStep() const { return autoStep_; }
    bool FirstInstall() const { return firstInstall_; }
    bool Idle() const { return idle_; }

private:
    void Execute();
    bool PhaseStep();
    void PrepareFormView();
    void ClearFound();
    // An empty found list whose units are numbered above every installed one.
    void StartFinding();
    void HandleNext();
    void HandleBack();
    void HandleFinish();
    void HandleScan();
    void HandleReset();
    bool ScanStep();
    void AutoStepOnce();
    bool AddFound(std::uint16_t code, std::uint8_t address);
    // Status of the job, or kAbandoned when the thread was asked for something else first.
    int Detect(std::uint8_t address, std::uint16_t &code);
    int ReAddress(std::uint8_t from, std::uint8_t to);
    // Starts the job (once an earlier one has ended) and waits for it.
    int RunJob(TDevJob &job, const std::function<int()> &start);
    bool WaitJob(Event &done);
    bool RequestPending() const;
    void Refresh();
    void ListChanged();
    // Opens the line unless it is open or its last opening failed (then only a request of the
    // operator tries again); false when there is no line to work on.
    bool LineReady();
    void CloseLine();
    // Stores the adopted units with their channels; each goes to the server as a new unit.
    void StoreAdopted(const std::vector<TUnitV4 *> &units);

    static constexpr int kAbandoned = -100;

    TMainDBParamsV4 *params_;
    TMBOpThr *opThread_;
    IInstallForm *form_;
    MainWindowPort *port_;
    UserDialogs *dialogs_;
    IInstallLine *line_;
    const bool firstInstall_;
    std::atomic<bool> running_{true};
    std::atomic<bool> ended_{false};  // the form was told the installation ended
    std::atomic<bool> lineOpen_{false};
    bool lineFailed_ = false;
    mutable std::mutex problemMutex_;
    QString lineProblem_;
    std::atomic<bool> idle_{true};
    std::atomic<int> foundCount_{0};
    std::atomic<std::uint8_t> phase_{PhFirstPages};
    std::atomic<std::uint8_t> autoStep_{0};
    std::uint8_t prevAutoStep_ = 0;
    std::atomic<std::uint8_t> scanAddress_{0};
    bool loggerShown_ = false;  // the data logger was found and shown
    QString loggerText_;
    std::uint16_t autoCode_ = 0;
    std::atomic<bool> nextRequested_{false}, backRequested_{false}, finishRequested_{false};
    std::atomic<bool> scanRequested_{false}, resetRequested_{false};
    std::atomic<bool> terminated_{false};
    Event requestEvent_{Event::Reset::Auto};
    std::thread thread_;
};

}  // namespace mervalo
