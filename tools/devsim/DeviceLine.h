#pragma once
// The simulated serial line: the field devices, the data logger at 255 and the devices waiting
// to be connected for an installation, answering one request frame at a time the way the
// devices on a real line would, with the faults the options ask for. Pure logic, no I/O: the
// program's pty loop hands it each request and sends what it gives back.

#include "DataLogger.h"
#include "DeviceSpec.h"
#include "FieldDevice.h"
#include "SimClock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace mervalo::devsim {

struct TFaultOptions {
    int DropEvery = 0;     // leave every n-th answer out (0: never)
    int CorruptEvery = 0;  // spoil the CRC of every n-th answer (0: never)
    int DelayMs = 0;       // extra turnaround before each answer
    int Address = -1;      // the faults concern answers of this address only (-1: all)
};

struct TLineAnswer {
    Bytes Frame;  // empty: the line stays silent
    int DelayMs = 0;
};

struct TLineCounters {
    long Requests = 0, Answers = 0, Dropped = 0, Corrupted = 0, Collisions = 0, BadFrames = 0;
};

class TDeviceLine {
public:
    // `newcomers` wait off the line; the first is connected at address 255 and, once moved
    // from there through register 32, the next one is.
    TDeviceLine(const TSimClock &clock, const std::vector<TDeviceSpec> &devices, bool withLogger,
                const std::vector<TDeviceSpec> &newcomers = {}, TFaultOptions faults = {});

    TLineAnswer Handle(const Bytes &request);
    void Tick();

    TFieldDevice *DeviceAt(int address) const;
    const std::vector<std::unique_ptr<TFieldDevice>> &Devices() const { return devices_; }
    TDataLogger *Logger() const { return logger_.get(); }
    int WaitingNewcomers() const { return static_cast<int>(waiting_.size()); }
    const TLineCounters &Counters() const { return counters_; }

private:
    Bytes Answer(TBusDevice &device, const Bytes &request);
    void Broadcast(const Bytes &request);
    void ConnectNextNewcomer();
    bool Sample(int address, int reg, TDateTime at, std::uint16_t &value) const;

    const TSimClock &clock_;
    std::vector<std::unique_ptr<TFieldDevice>> devices_;
    std::unique_ptr<TDataLogger> logger_;
    std::deque<TDeviceSpec> waiting_;
    TFieldDevice *newcomer_ = nullptr;
    TFaultOptions faults_;
    long faultCount_ = 0;
    TLineCounters counters_;
};

}  // namespace mervalo::devsim
