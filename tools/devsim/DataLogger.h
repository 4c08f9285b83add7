#pragma once
// The simulated data logger at address 255: clock, command and memory-page registers, a memory
// of 128 KB units holding a header, the registration table and packed sample records, and its
// own recording of the chosen device registers (and value copies between devices) at its
// interval once the terminal has handed over to it. The line calls it from the one thread that
// serves requests; Tick records the slots that came due.

#include "BusDevice.h"
#include "SimClock.h"

#include <algorithm>
#include <functional>

namespace mervalo::devsim {

namespace LoggerReg {
inline constexpr int Command = 0x8000;
inline constexpr int Param1 = 0x8001;
inline constexpr int Param2 = 0x8002;
inline constexpr int Param3 = 0x8003;
inline constexpr int Date = 0x8004;
inline constexpr int Time = 0x8005;
inline constexpr int Seconds = 0x8006;
inline constexpr int Page = 0x8007;
inline constexpr int StateHigh = 0x8008;
inline constexpr int StateLow = 0x8009;
inline constexpr int Version = 0x800C;
inline constexpr int Window = 0x8100;
inline constexpr int WindowWords = 128;
// Requests for registers from here up go to the logger, not to a device at 255.
inline constexpr int ClaimedFirst = 0x8000;
inline constexpr int ClaimedLast = 0x81FF;
}  // namespace LoggerReg

namespace LoggerCmd {
inline constexpr std::uint16_t Clear = 0x0100;
inline constexpr std::uint16_t SlotMark = 0x0200;
inline constexpr std::uint16_t HandOver = 0x0500;
inline constexpr std::uint16_t PrepareReadOut = 0x0600;
inline constexpr std::uint16_t SetInterval = 0x0700;
inline constexpr std::uint16_t SetParam = 0x0800;
inline constexpr std::uint16_t AddRegister = 0x0900;
inline constexpr std::uint16_t RemoveRegister = 0x0A00;
inline constexpr std::uint16_t AddValueCopy = 0x0B00;
inline constexpr std::uint16_t RemoveValueCopy = 0x0C00;
inline constexpr std::uint16_t AddStatusCopy = 0x0D00;
inline constexpr std::uint16_t RemoveStatusCopy = 0x0E00;
}  // namespace LoggerCmd

// Top byte of the memory state. Odd values are busy; 0x20 and 0x21 mean it records alone and
// its memory must not be read out until a 0x0600 command.
namespace LoggerStatus {
inline constexpr std::uint8_t Attended = 0x00;
inline constexpr std::uint8_t Clearing = 0x01;
inline constexpr std::uint8_t ReadOut = 0x02;
inline constexpr std::uint8_t Full = 0x04;
inline constexpr std::uint8_t Alone = 0x20;
inline constexpr std::uint8_t AloneFull = 0x21;
}  // namespace LoggerStatus

inline constexpr std::uint8_t kTableEntryMark = 0x11;
inline constexpr std::uint8_t kTableEnd = 0xFF;
inline constexpr std::uint8_t kRecordMark = '?';
inline constexpr int kHeaderBytes = 4;
inline constexpr int kMemoryUnit = 131072;
inline constexpr int kMaxRecorded = 256;

class TDataLogger : public TBusDevice {
public:
    // Reads one device register at a simulated instant; false when no device gives it.
    using Sampler = std::function<bool(int address, int reg, TDateTime at, std::uint16_t &value)>;
    // Writes one device register (value copies); what the device refuses is dropped.
    using Writer = std::function<void(int address, int reg, std::uint16_t value)>;

    struct TRecorded {
        int Address = 0;
        int Register = 0;
        bool operator==(const TRecorded &) const = default;
    };
    struct TCopy {
        std::uint16_t Command = 0;  // the add command that created it
        std::uint16_t P1 = 0, P2 = 0, P3 = 0;
        bool operator==(const TCopy &) const = default;
    };

    TDataLogger(const TSimClock &clock, Sampler sampler, Writer writer, int memoryUnits = 1, int minorVersion = 2);

    static bool Claims(int firstRegister) {
        return firstRegister >= LoggerReg::ClaimedFirst && firstRegister <= LoggerReg::ClaimedLast;
    }

    std::uint8_t Read(int first, int count, std::vector<std::uint16_t> &out) override;
    // Parameters and clock words are taken in register order; a write that includes the
    // command register runs the command last.
    std::uint8_t Write(int first, const std::vector<std::uint16_t> &words) override;
    Bytes Identification() const override;

    // The version register's high byte is the major version less one; only major 1 is a
    // logger the terminal takes, so other majors show how it treats an unknown model.
    void SetMajorVersion(int major) { major_ = std::clamp(major, 1, 256); }
    // A clock that runs ahead (seconds; negative: behind) of the simulated one, from the start
    // and after every setting of it.
    void SetClockBias(double seconds) {
        offset_ += (seconds - bias_) / 86400.0;
        bias_ = seconds;
    }

    // Records every slot that has come due while it records alone.
    void Tick();

    TDateTime ClockNow() const;
    std::uint8_t StatusByte() const;
    int UsedBytes() const { return used_; }
    int MemorySize() const { return static_cast<int>(memory_.size()); }
    const Bytes &Memory() const { return memory_; }
    int IntervalMinutes() const { return intervalMinutes_; }
    const std::vector<TRecorded> &Recorded() const { return recorded_; }
    const std::vector<TCopy> &Copies() const { return copies_; }
    std::uint16_t LastParam() const { return param0800_; }

private:
    enum class Mode { Attended, ReadOut, Alone };

    std::uint8_t RunCommand(std::uint16_t command);
    std::uint8_t SetDate(std::uint16_t word);
    std::uint8_t SetTime(std::uint16_t word);
    std::uint8_t SetSeconds(std::uint16_t word);
    void SetClock(TDateTime loggerTime);
    bool ReadRegister(int reg, std::uint16_t &value);
    void RecordSlot(TDateTime slot);
    void RunCopies(TDateTime at);
    void Append(std::uint8_t b) { memory_[static_cast<std::size_t>(used_++)] = b; }

    const TSimClock &clock_;
    Sampler sampler_;
    Writer writer_;
    int major_ = 1;
    int minor_;
    double offset_ = 0;  // logger clock minus simulated clock, days
    double bias_ = 0;    // seconds the clock gains over every setting
    std::uint16_t params_[4] = {};
    std::uint16_t page_ = 0;
    std::uint16_t param0800_ = 0;
    Mode mode_ = Mode::Attended;
    bool full_ = false;
    bool clearing_ = false;  // the next memory-state read reports busy once
    int intervalMinutes_ = 15;
    std::vector<TRecorded> recorded_;  // the configured list
    std::vector<TRecorded> table_;     // the list written into memory with the first record
    std::vector<TCopy> copies_;
    Bytes memory_;
    int used_ = 0;
    TDateTime lastSlot_ = 0;
    std::int64_t slotsDone_ = 0;
};

// The record's packed time: byte 1 year mod 4 and month, bytes 2 and 3 day, hour and minute.
void PackRecordTime(TDateTime t, std::uint8_t out[3]);

}  // namespace mervalo::devsim
