#pragma once
// The one thread of the local acquisition path that talks on the serial Modbus line. It owns
// the master and runs every bus transaction of the program: read cycles over the installed
// channels, the alarm outputs after each cycle, output series, single-device detection and
// re-addressing for the installation logic, and the data-logger reader. It hands fresh values
// to the alarm list, the current-values hub and, for logged cycles, the database writer it owns.
//
// Other threads (the measurement log supervisor, display frames, the installation logic) only
// set flags and request fields and wake it; it starts with the port closed and sleeps until
// woken. The owner stops it with RequestStop (waiting on StoppedEvent) and then destroys it.

#include "acquisition/DevJobs.h"
#include "acquisition/InSeriesAsk.h"
#include "acquisition/OutSeriesWrite.h"
#include "common/DateTime.h"
#include "common/Event.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace mervalo {

class TMainDBParamsV4;
class TMBMasterRTU;
class TUnitListV4;
class TDBThr;
class TRejestrator;
class TNewValueHub;
class MainWindowPort;
struct TRemainingTime;

// What the command line decides for the line: "-B", "-R" and "-m".
struct TMBOpOptions {
    int BaudRate = 9600;
    int Attempts = 2;
    bool AdditionalMessages = false;
};

class TMBOpThr {
public:
    // The master defaults to modbus.so beside the program; port and hub may be null.
    TMBOpThr(TMainDBParamsV4 *params, TMBOpOptions options = {}, MainWindowPort *port = nullptr,
             TNewValueHub *hub = nullptr, std::unique_ptr<TMBMasterRTU> master = nullptr);
    // Stops acquisition (forcing a faulty logger to give up), then ends the thread.
    ~TMBOpThr();
    TMBOpThr(const TMBOpThr &) = delete;
    TMBOpThr &operator=(const TMBOpThr &) = delete;

    static constexpr int kMinTimeoutMs = 100;
    static constexpr int kDefaultTimeoutMs = 1000;
    static constexpr int kExitCode = 10;

    void RequestRead(bool logCycle);
    void RequestOutputs();
    // 0 on success, -1 on failure.
    int OpenPort(const QString &portName);
    // The port numbered as in the installation parameters (see SerialPorts.h).
    int OpenPortNumber(int port);
    void SetPortSpeed(int baud);
    // -2 no master; 0 port not open; 1 the logger is in its fault state; -1 stopping.
    int RequestStop();
    void Wake() { WakeEvent.Set(); }
    void Shutdown();

    // The data logger, for the supervisor (safe from any thread).
    bool LoggerPresent() const;
    bool LoggerAbsent() const;
    bool LoggerFault() const;
    int LoggerState() const;
    void LoggerResync();
    void LoggerForceStop();
    TRemainingTime LoggerRemainingTime() const;
    // The logger's version and memory size (bytes) once read; false before that.
    bool LoggerVersion(int &major, int &minor, int &memoryBytes) const;

    // The port's time-out as the line runs it: below the minimum (0 or unset) gives the default.
    static int EffectiveTimeout(int ms);

    TMainDBParamsV4 *Params;
    std::unique_ptr<TMBMasterRTU> Master;
    TUnitListV4 *Units;
    std::atomic<bool> Active{false};
    std::unique_ptr<TInSeriesAsk> InSeries;
    std::unique_ptr<TDevDetect> Detect;
    std::unique_ptr<TDevReAddress> ReAddress;
    std::unique_ptr<TOutSeriesWrite> OutSeries;
    std::atomic<bool> OutputsPending{false};
    std::atomic<bool> Idle{true};
    std::atomic<bool> StopRequested{false};
    Event StoppedEvent{Event::Reset::Manual, true};
    bool DbStarted = false;
    std::atomic<bool> Finished{false};
    Event WakeEvent{Event::Reset::Auto, false};
    std::unique_ptr<TDBThr> DbWriter;
    std::unique_ptr<TRejestrator> Logger;
    std::atomic<TDateTime> LogSlotTime{0};
    // The errno with which the line failed and was closed (its device went away, say); 0 since
    // the last opening. The thread does not reopen it itself.
    std::atomic<int> LineFailure{0};
    int ExitCode = 0;

    const TMBOpOptions &Options() const { return options_; }
    MainWindowPort *Port() const { return port_; }
    TNewValueHub *Hub() const { return hub_; }

private:
    void Execute();
    void WorkCycle();
    void WriteAlarmOutputs();
    void HandleStop();
    // The line failed under a transaction: closed at once, whatever was running.
    void CloseFailedLine(int error);
    void PageNotify();

    TMBOpOptions options_;
    MainWindowPort *port_;
    TNewValueHub *hub_;
    std::atomic<bool> terminated_{false};
    QString portName_;  // of the line opened last
    // Guards the Logger pointer against its replacement at a stop while another thread asks it.
    mutable std::mutex loggerMutex_;
    std::thread thread_;
};

}  // namespace mervalo
