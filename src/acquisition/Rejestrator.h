#pragma once
// The data-logger reader. The logger sits at address 255 and records chosen 16-bit registers of
// the field devices by itself while the terminal is away. When acquisition starts the reader
// reads the logger's memory out, stores its samples as measurements (value state 1, source 1),
// clears the memory and reconfigures the logger with the installed channels and copies; while
// acquisition runs it sends a slot mark at every logged slot; when acquisition stops it sets
// the logger's clock and hands over with the time of the last slot mark.
//
// Owned by the operations thread and stepped once per work-cycle turn in it, so every logger
// transaction shares the bus with the read cycle. MarkSlot, Resync, ForceStop and AgreeToStop
// come from other threads and only set flags and wake the operations thread.

#include "acquisition/LoggerFormat.h"
#include "acquisition/RegConfiguration.h"
#include "common/DateTime.h"
#include "common/StatusLog.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mervalo {

class TMBOpThr;
class TMBMasterRTU;
class TMainDBParamsV4;
class TUnitListV4;
class TInUnitV4;
class TRegToAsk;

struct TRemainingTime {
    std::int64_t TotalSeconds = 0;
    int Days = 0, Hours = 0, Minutes = 0, Seconds = 0;
};

// One entry of the logger's registration table.
struct TRegistationReg {
    int Address = 0;
    int Register = 0;
    int Count = 1;
    int Offset = 0;  // of the entry in the memory image
    int Index = 0;   // sample index in every record
    TInUnitV4 *Channel = nullptr;
    TRegToAsk *Request = nullptr;  // in the channel's value state 1
};

// One sample record.
struct TMesSerie {
    TDateTime Time = 0;
    int BitmapPos = 0;
    int SamplesPos = 0;
};

class TRejestrator {
public:
    enum : std::uint8_t {
        StDetect = 0,
        StPrepare = 2,
        StReadOut = 3,
        StParse = 5,
        StParsed = 6,
        StRewind = 7,
        StStore = 8,
        StClear = 9,
        StWaitCleared = 10,
        StBuildConfig = 11,
        StConfigure = 12,
        StReconfigure = 13,
        StApplyConfig = 14,
        StIdle = 16,
        StHandOver = 17,
        StFinal = 18,
        StNone = 19,
    };
    static constexpr int kMaxFailures = 10;
    static constexpr std::uint16_t kChunkRegisters = 32;

    TRejestrator(TMBOpThr *thread, TMainDBParamsV4 *params, TMBMasterRTU *master);
    ~TRejestrator();
    TRejestrator(const TRejestrator &) = delete;
    TRejestrator &operator=(const TRejestrator &) = delete;

    // One step of the state machine; true while it has more work.
    bool Step();
    void MarkSlot();
    void Resync();
    void ForceStop();
    // 0 agreed, 1 in its fault state, -1 asked to hand over first.
    int AgreeToStop();
    TRemainingTime RemainingTime() const;

    // The dump of the last read-out, in the bases directory.
    QString DumpFileName() const;

    TMBMasterRTU *Master;
    TMainDBParamsV4 *Params;
    TStatusSlot *StatusEntry = nullptr;
    TUnitListV4 *Units;
    TMBOpThr *Thread;
    std::unique_ptr<TRegConfigurationList> ConfigList;
    std::atomic<bool> CommFault{false};
    std::atomic<std::uint8_t> State{StDetect};
    std::uint8_t PrevState = StDetect;
    int Progress = 0;
    std::atomic<bool> ResyncRequested{false};
    int LoggerInterval = -1;
    int LoggerParam = -1;
    std::atomic<bool> LoggerPresent{false};
    std::atomic<bool> NoLogger{false};
    std::vector<std::uint8_t> Memory;
    int VersionMajor = -1, VersionMinor = -1;
    std::atomic<int> MemorySize{-1};
    int StatusByte = -1;
    std::atomic<int> UsedBytes{-1};
    int ReadOffset = 0;
    std::uint16_t ChunkRegisters = kChunkRegisters;
    bool ReadComplete = false, ParseComplete = false, TableDone = false;
    int ParseOffset = 0;
    int SeriesCount = 0, RegisterCount = 0;
    int BitmapBytes = 0, RecordSize = 0;
    std::vector<TRegistationReg> Registrations;
    std::vector<TMesSerie> Series;
    std::vector<TInUnitV4 *> Channels;
    // Channels of the installation that the read-out holds no samples for (multi-register
    // channels, which the logger cannot record, among them): they get gap markers.
    std::vector<std::int32_t> Unrecorded;
    std::atomic<bool> ForceFinal{false};
    std::atomic<bool> StopAsked{false};
    std::atomic<bool> SlotMarkRequested{false};
    std::atomic<TDateTime> SlotTime{0};
    // When the read-out began (the server's clock) and how far the logger's clock was ahead.
    TDateTime ReadOutStart = 0;
    qint64 LoggerClockOffsetMs = 0;
    // A logger clock this far off is reported (its records are stamped to the minute).
    static constexpr qint64 kClockToleranceMs = 30000;

private:
    // Each returns 0 on success, 1 for a failed transaction (kept state, counted), -1 to wait.
    int RunState();
    int DetectLogger();
    int ReadMemoryState();
    int Command(std::uint16_t command, std::uint16_t p1 = 0, std::uint16_t p2 = 0, std::uint16_t p3 = 0,
                int params = 0);
    int PrepareReadOut();
    int ReadChunk();
    void WriteDump() const;
    void Parse();
    int StoreRecord();
    std::vector<std::int32_t> UnrecordedChannels() const;
    int ClearMemory();
    int Configure();
    int SetClock(TDateTime time);
    int ApplyConfiguration();
    int HandOver();
    void ResetTouchedStates();
    void UpdateStatus();
    void Notify();

    int failures_ = 0;
    std::size_t storeIndex_ = 0;
};

}  // namespace mervalo
