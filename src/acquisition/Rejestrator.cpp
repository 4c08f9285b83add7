/*
 * Drives the data logger through a state machine on the operations thread. It detects the logger,
 * reads its memory out in chunks, saves a dump, parses the registration table and records, and
 * stores each record through the database writer. It then clears the memory, configures registers
 * and copies, and idles until a resync, slot mark or hand-over. Step runs one state per call and
 * returns whether more work is pending; each kFailed counts a failure, and past kMaxFailures only
 * the memory state is polled until the logger answers. MarkSlot, Resync, ForceStop and AgreeToStop
 * only set flags and wake the thread.
 */
#include "acquisition/Rejestrator.h"

#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "common/Translate.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "monthdb/DBThr.h"
#include "ports/MainWindowPort.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace mervalo {

namespace {

// kFailed counts toward the fault limit. kWait is a pause that Step treats like success, so it
// resets the failure count.
constexpr int kFailed = 1;
constexpr int kWait = -1;

// The first live unit with the address wins.
TUnitV4 *LiveUnitAt(const std::vector<TUnitV4 *> &units, int address) {
    for (TUnitV4 *u : units)
        if (!u->Deleted() && u->MBAddress == address) return u;
    return nullptr;
}

TInUnitV4 *LiveChannelAt(const TUnitV4 &unit, int reg) {
    for (const auto &c : unit.InUnits())
        if (!c->Deleted && c->Register == reg) return c.get();
    return nullptr;
}

}  // namespace

// Takes a status-log slot for the progress lines; the destructor gives it back.
TRejestrator::TRejestrator(TMBOpThr *thread, TMainDBParamsV4 *params, TMBMasterRTU *master)
    : Master(master), Params(params), StatusEntry(TStatusLog::Instance().RegisterSlot()),
      Units(params ? &params->Units : nullptr), Thread(thread) {}

TRejestrator::~TRejestrator() { TStatusLog::Instance().ReleaseSlot(StatusEntry); }

// The dump goes to buffor.bin in the database directory, or in the working directory when none is
// set.
QString TRejestrator::DumpFileName() const {
    const QString dir = Params ? Params->DatabaseDir : QString();
    return QDir(dir.isEmpty() ? QStringLiteral(".") : dir).filePath(QStringLiteral("buffor.bin"));
}

void TRejestrator::MarkSlot() {
    SlotTime = Now();
    // The flag stays set until the idle state has sent the slot-mark command successfully.
    SlotMarkRequested = true;
    if (Thread) Thread->Wake();
}

void TRejestrator::Resync() {
    ResyncRequested = true;
    if (Thread) Thread->Wake();
}

void TRejestrator::ForceStop() {
    ForceFinal = true;
    if (Thread) Thread->Wake();
}

// Returns 0 when there is nothing to hand over (detecting, finished or no logger) and 1 while the
// logger is in the fault state. Otherwise it returns -1 after asking Step to hand over once the
// idle state is reached.
int TRejestrator::AgreeToStop() {
    const std::uint8_t s = State;
    if (s == StDetect || s == StFinal || s == StNone) return 0;
    if (CommFault) return 1;
    StopAsked = true;
    if (Thread) Thread->Wake();
    return -1;
}

// Example: 90061 seconds split into 1 day, 1 hour, 1 minute and 1 second.
TRemainingTime TRejestrator::RemainingTime() const {
    TRemainingTime r;
    const int n = ConfigList ? ConfigList->ConfiguredInputs() : 0;
    r.TotalSeconds = logger::RemainingSeconds(MemorySize, UsedBytes, LoggerInterval, n);
    std::int64_t s = r.TotalSeconds;
    r.Days = static_cast<int>(s / 86400);
    s %= 86400;
    r.Hours = static_cast<int>(s / 3600);
    s %= 3600;
    r.Minutes = static_cast<int>(s / 60);
    r.Seconds = static_cast<int>(s % 60);
    return r;
}

bool TRejestrator::Step() {
    // PrevState lets UpdateStatus notice the call that enters idle.
    PrevState = State;
    int result = 0;
    // In the fault state only the memory-state read runs. Its first success leaves the fault, and
    // the machine resumes at the state it stopped in.
    if (CommFault) {
        result = ReadMemoryState();
        if (result == 0) {
            CommFault = false;
            failures_ = 0;
        }
    } else {
        result = RunState();
    }
    // Checked after the state has run, so a forced stop overrides whatever that state set,
    // including a failure.
    if (ForceFinal.exchange(false)) {
        // Abandoned: the failure that led here must not raise the fault state again.
        CommFault = false;
        State = StNone;
        failures_ = 0;
        result = 0;
    }
    if (result > 0) {
        // More than kMaxFailures failures in a row enter the fault state.
        if (++failures_ > kMaxFailures) CommFault = true;
    } else {
        failures_ = 0;
    }
    const std::uint8_t s = State;
    // Detect, idle, final and none are resting states; any other state asks for another call.
    bool more = !(s == StDetect || s == StIdle || s == StFinal || s == StNone);
    // A pending stop turns idle into the hand-over state.
    if (StopAsked && State == StIdle) {
        State = StHandOver;
        more = true;
    }
    UpdateStatus();
    return more;
}

int TRejestrator::RunState() {
    switch (State.load()) {
    case StDetect: return DetectLogger();
    case StPrepare: return PrepareReadOut();
    case StReadOut: {
        const int r = ReadChunk();
        if (r != 0) return r;
        // The dump is written once, when the last chunk has arrived.
        if (ReadComplete) {
            WriteDump();
            State = StParse;
        }
        return 0;
    }
    case StParse:
        Parse();
        State = StParsed;
        return 0;
    case StParsed: State = StRewind; return 0;
    case StRewind:
        // Storing starts from the first parsed record.
        storeIndex_ = 0;
        State = StStore;
        return 0;
    case StStore: return StoreRecord();
    case StClear: return ClearMemory();
    case StWaitCleared: {
        if (ReadMemoryState() != 0) return kFailed;
        // While the status byte is odd the state polls again with kWait, which counts no failure.
        if (StatusByte % 2 != 0) return kWait;
        // Forgetting the interval and parameter makes Configure send both again.
        LoggerInterval = -1;
        LoggerParam = -1;
        State = StBuildConfig;
        return 0;
    }
    case StBuildConfig:
        // The list is created once and kept, so its entries keep their configured values between
        // passes.
        if (!ConfigList) ConfigList = std::make_unique<TRegConfigurationList>();
        if (Units) ConfigList->Build(*Units);
        State = StConfigure;
        return 0;
    case StConfigure:
    case StReconfigure: {
        if (Configure() != 0) return kFailed;
        // The first configuration goes on to apply the register list. A resync only sets the
        // clock, interval and parameter, then returns to idle.
        State = State == StConfigure ? StApplyConfig : StIdle;
        return 0;
    }
    case StApplyConfig:
        if (ApplyConfiguration() != 0) return kFailed;
        // A slot mark follows the applied configuration.
        if (Command(logger::Cmd::SlotMark) != 0) return kFailed;
        State = StIdle;
        return 0;
    case StIdle:
        // A resync takes precedence over a slot mark in the same call.
        if (ResyncRequested.exchange(false)) {
            State = StReconfigure;
            return 0;
        }
        if (SlotMarkRequested) {
            if (Command(logger::Cmd::SlotMark) != 0) return kFailed;
            SlotMarkRequested = false;
        }
        return 0;
    case StHandOver: return HandOver();
    default: return 0;
    }
}

int TRejestrator::DetectLogger() {
    // The thread's log slot time serves as the hand-over time until MarkSlot replaces it.
    if (Thread) SlotTime = Thread->LogSlotTime.load();
    std::uint16_t word = 0;
    logger::TVersion version;
    // The logger counts as present only if its version word reads and decodes, its clock reads and
    // decodes, and its memory state reads.
    bool present = Master && Master->ReadRegisters(logger::kAddress, logger::Reg::Version, &word, 1) == TMBMasterRTU::kDone &&
                   logger::DecodeVersion(word, version);
    if (present) {
        std::uint16_t clock[3] = {};
        TDateTime loggerTime = 0;
        present = Master->ReadRegisters(logger::kAddress, logger::Reg::Date, clock, 3) == TMBMasterRTU::kDone &&
                  logger::DecodeClock(clock, DecodeDate(Now()).year, loggerTime);
        ReadOutStart = Now();
        LoggerClockOffsetMs = MillisecondsBetween(ReadOutStart, loggerTime);
    }
    if (present) present = ReadMemoryState() == 0;
    if (present) {
        VersionMajor = version.Major;
        VersionMinor = version.Minor;
        MemorySize = version.MemorySize;
        LoggerPresent = true;
        NoLogger = false;
        ReadOffset = 0;
        ParseOffset = 0;
        ReadComplete = ParseComplete = TableDone = false;
        SeriesCount = RegisterCount = 0;
        Progress = 0;
        Log(Translate("Data logger: ver.%1.%2 (%3kB)").arg(VersionMajor).arg(VersionMinor).arg(MemorySize / 1024));
        State = StPrepare;
    } else {
        LoggerPresent = false;
        VersionMajor = VersionMinor = -1;
        MemorySize = -1;
        NoLogger = true;
        Log(Translate("Data logger: NONE"));
        // With no logger the machine rests in StNone, and Step reports no more work.
        State = StNone;
    }
    // The window port is told of the logger info whichever way detection went.
    Notify();
    return 0;
}

void TRejestrator::Notify() {
    if (Thread && Thread->Port()) Thread->Port()->DataLoggerInfo();
}

int TRejestrator::ReadMemoryState() {
    std::uint16_t words[2] = {};
    // On failure both figures become -1.
    if (!Master || Master->ReadRegisters(logger::kAddress, logger::Reg::MemoryState, words, 2) != TMBMasterRTU::kDone) {
        StatusByte = -1;
        UsedBytes = -1;
        return kFailed;
    }
    // Example: words 0x0201 and 0x0400 give status byte 2 and used bytes 0x010400 = 66560.
    StatusByte = words[0] >> 8;
    UsedBytes = ((words[0] & 0xFF) << 16) | words[1];
    return 0;
}

// params is the number of parameter words written before the command, at most three. The first
// failed write stops the sequence.
int TRejestrator::Command(std::uint16_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, int params) {
    if (!Master) return kFailed;
    const std::uint16_t values[3] = {p1, p2, p3};
    for (int i = 0; i < params; ++i)
        if (!TMBMasterRTU::Succeeded(Master->WriteSingleWait(logger::kAddress, static_cast<std::uint16_t>(logger::Reg::Param1 + i), values[i])))
            return kFailed;
    return TMBMasterRTU::Succeeded(Master->WriteSingleWait(logger::kAddress, logger::Reg::Command, command)) ? 0 : kFailed;
}

int TRejestrator::PrepareReadOut() {
    if (ReadMemoryState() != 0) return kFailed;
    if (Command(logger::Cmd::PrepareReadOut) != 0) return kFailed;
    if (ReadMemoryState() != 0) return kFailed;
    // The read-out starts only when the status byte is even and neither 0x20 nor 0x21; otherwise
    // the state is retried as a failure.
    if (StatusByte % 2 != 0 || StatusByte == 0x20 || StatusByte == 0x21) return kFailed;
    // The logger's own figure is outside input: never more than its memory.
    UsedBytes = std::clamp(UsedBytes.load(), 0, std::max(MemorySize.load(), 0));
    Memory.assign(static_cast<std::size_t>(std::max(MemorySize.load(), 0)) + 2, 0);
    ReadOffset = 0;
    ReadComplete = false;
    State = StReadOut;
    return 0;
}

int TRejestrator::ReadChunk() {
    const int used = UsedBytes;
    // A memory that holds no more than the header has nothing to read.
    if (used <= logger::kHeaderBytes) {
        ReadComplete = true;
        Progress = 100;
        return 0;
    }
    // NextChunk gives the page and register window for the current offset, and at most 128
    // registers are taken from it.
    const logger::TChunk chunk = logger::NextChunk(ReadOffset, used, ChunkRegisters);
    // The page register is written before each read.
    if (!TMBMasterRTU::Succeeded(Master->WriteSingleWait(logger::kAddress, logger::Reg::Page, chunk.Page))) return kFailed;
    std::uint16_t words[128] = {};
    const int count = std::min(chunk.Registers, 128);
    if (Master->ReadRegisters(logger::kAddress, chunk.FirstRegister, words, static_cast<std::uint16_t>(count)) != TMBMasterRTU::kDone)
        return kFailed;
    for (int k = 0; k < count; ++k) {
        // Each register holds two bytes, high byte first, so register k lands at ReadOffset + 2k.
        // Words past the buffer are dropped.
        const std::size_t at = static_cast<std::size_t>(ReadOffset + 2 * k);
        if (at + 1 >= Memory.size()) break;
        Memory[at] = static_cast<std::uint8_t>(words[k] >> 8);
        Memory[at + 1] = static_cast<std::uint8_t>(words[k] & 0xFF);
    }
    ReadOffset += 2 * count;
    ReadComplete = ReadOffset >= used;
    // Example: 300 of 1000 bytes read gives 30.
    Progress = static_cast<int>(static_cast<std::int64_t>(std::min(ReadOffset, used)) * 100 / used);
    return 0;
}

void TRejestrator::WriteDump() const {
    const int used = UsedBytes;
    if (used <= 0 || Memory.empty()) return;
    const QString name = DumpFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    // Only the used bytes, and no more than the buffer holds, are written.
    f.write(reinterpret_cast<const char *>(Memory.data()), std::min<qint64>(used, static_cast<qint64>(Memory.size())));
}

void TRejestrator::Parse() {
    // Every parse starts from empty lists, so a repeated parse does not duplicate entries.
    Registrations.clear();
    Series.clear();
    Channels.clear();
    RegisterCount = SeriesCount = 0;
    ParseOffset = logger::kHeaderBytes;
    TableDone = false;
    // Parsing stops at the smallest of the used size, the bytes actually read and the buffer size.
    const int end = std::min({UsedBytes.load(), ReadOffset, static_cast<int>(Memory.size())});
    if (end <= logger::kHeaderBytes) {
        ParseComplete = true;
        return;
    }
    const int year = DecodeDate(Now()).year;
    const std::vector<TUnitV4 *> units = Units ? Units->Snapshot() : std::vector<TUnitV4 *>{};
    while (!TableDone) {
        if (ParseOffset >= end) break;
        const std::uint8_t mark = Memory[static_cast<std::size_t>(ParseOffset)];
        if (mark == logger::kTableEnd) {
            ++ParseOffset;
            TableDone = true;
            break;
        }
        // Each table entry takes four bytes: mark, address, and the register's high and low bytes.
        // Any other mark, or a truncated entry, leaves TableDone false.
        if (mark != logger::kTableEntry || ParseOffset + 4 > end) break;
        TRegistationReg entry;
        entry.Address = Memory[static_cast<std::size_t>(ParseOffset + 1)];
        entry.Register = (Memory[static_cast<std::size_t>(ParseOffset + 2)] << 8) | Memory[static_cast<std::size_t>(ParseOffset + 3)];
        entry.Offset = ParseOffset;
        entry.Index = static_cast<int>(Registrations.size());
        // Entries that match no live unit or channel stay in the list without a request. Their
        // index still counts in the record layout, but no sample of theirs is stored.
        if (TUnitV4 *unit = LiveUnitAt(units, entry.Address)) {
            if (TInUnitV4 *channel = LiveChannelAt(*unit, entry.Register)) {
                entry.Channel = channel;
                // Value state 1 carries the logger's samples; the channel gets it on first use.
                TInUnitStateV4 *state = channel->AddState(1);
                entry.Request = state->ReadPlan.Find(static_cast<std::uint16_t>(entry.Register));
                if (std::find(Channels.begin(), Channels.end(), channel) == Channels.end()) Channels.push_back(channel);
            }
        }
        Registrations.push_back(entry);
        ParseOffset += 4;
    }
    if (!TableDone) {
        // A broken table cannot be matched to the samples: nothing is stored, the memory is
        // still cleared and the logger configured anew.
        LogError(Translate("Data logger: the registration table of the memory is damaged at byte %1.").arg(ParseOffset));
        Registrations.clear();
        Channels.clear();
        ParseComplete = true;
        return;
    }
    RegisterCount = static_cast<int>(Registrations.size());
    // Record size and bitmap width depend only on the number of table entries.
    const logger::TGeometry g = logger::RecordGeometry(RegisterCount);
    BitmapBytes = g.BitmapBytes;
    RecordSize = g.RecordSize;
    TDateTime previous = 0;
    int ahead = 0;
    // Records follow the table back to back, RecordSize bytes each; a record without the record
    // mark is skipped.
    while (RegisterCount > 0 && ParseOffset + RecordSize <= end) {
        const std::uint8_t *rec = Memory.data() + ParseOffset;
        if (rec[0] == logger::kRecordMark) {
            TMesSerie serie;
            // Each record's time is decoded with the previous record's time as its reference.
            serie.Time = logger::DecodeRecordTime(rec + 1, year, previous);
            serie.BitmapPos = ParseOffset + 4;
            serie.SamplesPos = ParseOffset + 4 + BitmapBytes;
            previous = serie.Time;
            // A record dated after the read-out began comes from a clock that runs ahead: its
            // slot is the live reads' to fill.
            if (ReadOutStart != 0 && MillisecondsBetween(ReadOutStart, serie.Time) > 0)
                ++ahead;
            else
                Series.push_back(serie);
        }
        ParseOffset += RecordSize;
    }
    SeriesCount = static_cast<int>(Series.size());
    ParseComplete = true;
    // Logged when a record was dropped or the clock was off by kClockToleranceMs or more; the
    // offset is rounded to whole seconds.
    if (ahead > 0 || std::abs(LoggerClockOffsetMs) >= kClockToleranceMs)
        Log(TranslatePlural("Data logger: its clock was %1 s off the server's clock (ahead when positive); %2 record "
                            "dated after the read-out began is not stored, and its clock is set.",
                            "Data logger: its clock was %1 s off the server's clock (ahead when positive); %2 records "
                            "dated after the read-out began are not stored, and its clock is set.",
                            ahead)
                .arg(std::llround(LoggerClockOffsetMs / 1000.0))
                .arg(ahead));
}

int TRejestrator::StoreRecord() {
    // Without a writer the records still fill state 1, but nothing is queued.
    TDBThr *writer = Thread ? Thread->DbWriter.get() : nullptr;
    if (storeIndex_ >= Series.size()) {
        // The memory is cleared only once every record is in the files for good: a stop before
        // that reads it again, and the writer keeps what it already holds.
        if (writer && writer->LoggerBacklog() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return kWait;
        }
        State = StClear;
        return 0;
    }
    // The unrecorded list is built once per storing pass, on its first record.
    if (storeIndex_ == 0) Unrecorded = UnrecordedChannels();
    // Room is asked for one entry per matched channel and one gap marker per unrecorded channel.
    if (writer && !writer->HasRoom(static_cast<int>(Channels.size() + Unrecorded.size()))) {
        // The writer drains about once a second; do not spin the bus loop meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return kWait;
    }
    const TMesSerie &serie = Series[storeIndex_];
    // Example: record 5 of 20 shows 25.
    Progress = static_cast<int>(storeIndex_ * 100 / Series.size());
    for (const TRegistationReg &entry : Registrations) {
        if (!entry.Request) continue;
        const std::size_t bit = static_cast<std::size_t>(serie.BitmapPos + entry.Index / 8);
        const std::size_t sample = static_cast<std::size_t>(serie.SamplesPos + 2 * entry.Index);
        // Bit Index of the record's bitmap, most significant bit first, marks the sample valid.
        // Example: Index 10 reads byte 1 with mask 0x20.
        const bool valid = Memory[bit] & (0x80 >> (entry.Index % 8));
        // Each matched request is marked answered and stamped with the record time.
        entry.Request->MarkAnswered();
        entry.Request->Time = serie.Time;
        // Samples are two bytes, high byte first. An invalid sample is still copied into the value
        // but carries the exception status.
        if (!entry.Request->Values.empty())
            entry.Request->Values[0] = static_cast<std::uint16_t>((Memory[sample] << 8) | Memory[sample + 1]);
        entry.Request->AskStatus = valid ? TMBMasterRTU::kDone : TMBMasterRTU::kException;
    }
    for (TInUnitV4 *channel : Channels) {
        // State 1 is converted from the raw words set just above.
        channel->ConvertRegisters(1);
        // A disabled channel stores nothing, whoever read it.
        if (writer && !channel->IsDisabled()) writer->QueueChannel(*channel, 1);
    }
    // The channels the logger does not record get a marked gap at its slot, not a silent hole.
    if (writer) {
        for (std::int32_t id : Unrecorded) {
            auto marker = std::make_unique<TMeasureDB>();
            marker->Date = serie.Time;
            marker->ChannelId = id;
            marker->Error = MeasureFile::kGapMarkerError;
            marker->Source = MeasureFile::kSourceLogger;
            writer->QueueMeasure(std::move(marker));
        }
    }
    ++storeIndex_;
    return 0;
}

// Live, enabled channels of live units that the table did not match; they are the ones that
// receive the gap markers.
std::vector<std::int32_t> TRejestrator::UnrecordedChannels() const {
    std::vector<std::int32_t> ids;
    if (!Units) return ids;
    for (TUnitV4 *unit : Units->Snapshot()) {
        if (unit->Deleted()) continue;
        for (const auto &c : unit->InUnits())
            if (!c->Deleted && !c->IsDisabled() && std::find(Channels.begin(), Channels.end(), c.get()) == Channels.end())
                ids.push_back(c->ChannelId());
    }
    return ids;
}

// Clears state 1 of every matched channel, so the next read-out starts without this pass's values,
// record ids or answered marks.
void TRejestrator::ResetTouchedStates() {
    for (TInUnitV4 *channel : Channels) {
        TInUnitStateV4 *s = channel->FindState(1);
        if (!s) continue;
        s->Time = s->PrevTime = 0;
        s->Status = s->PrevStatus = 0;
        s->Value = s->PrevValue = 0;
        s->ErrStart = s->PrevErrStart = 0;
        s->RecId1 = s->RecId2 = s->PrevRecId1 = s->PrevRecId2 = -1;
        for (const auto &group : s->ReadPlan)
            for (const auto &r : *group) r->ClearAnswered();
    }
}

int TRejestrator::ClearMemory() {
    // The buffers are released only after the clear command went through, so a failed command
    // keeps them for the retry.
    if (Command(logger::Cmd::Clear) != 0) return kFailed;
    Memory.clear();
    Memory.shrink_to_fit();
    Registrations.clear();
    Series.clear();
    // Runs before Channels is cleared, since it walks that list.
    ResetTouchedStates();
    Channels.clear();
    Unrecorded.clear();
    State = StWaitCleared;
    return 0;
}

int TRejestrator::SetClock(TDateTime time) {
    std::uint16_t words[3];
    // The three clock words go to consecutive registers from Reg::Date, and the first failed write
    // stops the sequence.
    logger::EncodeClock(time, words);
    for (int i = 0; i < 3; ++i)
        if (!TMBMasterRTU::Succeeded(Master->WriteSingleWait(logger::kAddress, static_cast<std::uint16_t>(logger::Reg::Date + i), words[i])))
            return kFailed;
    return 0;
}

int TRejestrator::Configure() {
    if (SetClock(Now()) != 0) return kFailed;
    // Without parameters the interval is 0.
    const int seconds = Params ? Params->Params.MeasTime : 0;
    // Interval and parameter are sent only when they differ from what the logger was last told.
    if (seconds != LoggerInterval) {
        if (Command(logger::Cmd::SetInterval, logger::IntervalWord(seconds), 0, 0, 1) != 0) return kFailed;
        LoggerInterval = seconds;
    }
    if (LoggerParam != logger::kConfigParam) {
        if (Command(logger::Cmd::SetParam, logger::kConfigParam, 0, 0, 1) != 0) return kFailed;
        LoggerParam = logger::kConfigParam;
    }
    // The closing memory-state read decides the state's result.
    return ReadMemoryState();
}

int TRejestrator::ApplyConfiguration() {
    if (!ConfigList) return ReadMemoryState();
    // Values are cut to 16 bits, so -1 becomes 0xFFFF.
    auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    auto command = [&](std::uint16_t cmd, int p1, int p2, int p3, int params) {
        // Each command is preceded by a memory-state read, and a failure of either makes the
        // command count as failed.
        return ReadMemoryState() == 0 && Command(cmd, u16(p1), u16(p2), u16(p3), params) == 0;
    };
    int entries = 0, done = 0;
    for (const auto &unit : ConfigList->Units()) entries += static_cast<int>(unit->Inputs.size() + unit->Outputs.size());
    for (const auto &unit : ConfigList->Units()) {
        for (TRegInUnit &in : unit->Inputs) {
            for (TRegInRegs &r : in.Regs) {
                // A failed removal skips the add for this register, and both flags stay for a
                // later pass.
                if (r.Remove) {
                    if (!command(logger::Cmd::RemoveRegister, r.ConfiguredAddress, r.ConfiguredRegister, 0, 2)) continue;
                    r.Forget();
                    r.Remove = false;
                }
                // Only single-register entries are added.
                if (r.Add && r.WantedCount == 1) {
                    if (!command(logger::Cmd::AddRegister, r.WantedAddress, r.WantedRegister, 0, 2)) continue;
                    r.ConfiguredAddress = r.WantedAddress;
                    r.ConfiguredRegister = r.WantedRegister;
                    r.ConfiguredCount = r.WantedCount;
                    r.Add = false;
                }
            }
            // Progress counts input channels and outputs handled over all units.
            Progress = entries ? ++done * 100 / entries : 100;
        }
        for (TRegOutUnit &out : unit->Outputs) {
            TRegOutRegs &r = out.Regs;
            const TRegOutValues &c = r.Configured;
            if (r.Remove) {
                // The copy commands pack the target address into the high byte and the source
                // address into the low byte of the first parameter. Example: target 3 and source 5
                // give 0x0305.
                if (command(logger::Cmd::RemoveValueCopy, c[2] * 256 + c[0], c[1], c[3], 3) &&
                    command(logger::Cmd::RemoveStatusCopy, c[6] * 256 + c[4], c[5], c[7], 3)) {
                    r.Configured.fill(-1);
                    r.Remove = false;
                } else {
                    // A failed removal leaves the add pending and skips this output's progress
                    // step.
                    continue;
                }
            }
            const TRegOutValues &w = r.Wanted;
            if (r.Add && command(logger::Cmd::AddValueCopy, w[2] * 256 + w[0], w[1], w[3], 3) &&
                command(logger::Cmd::AddStatusCopy, w[6] * 256 + w[4], w[5], w[7], 3)) {
                r.Configured = r.Wanted;
                r.Add = false;
            }
            Progress = entries ? ++done * 100 / entries : 100;
        }
    }
    // Failed add or remove commands do not fail the state, since they stay flagged; only this read
    // decides the result.
    return ReadMemoryState();
}

int TRejestrator::HandOver() {
    if (SetClock(Now()) != 0) return kFailed;
    // The hand-over command carries the slot time's hour in the high byte and its minute in the
    // low byte. Example: 14:30 gives 0x0E1E.
    const TimeParts t = DecodeTime(SlotTime.load());
    if (Command(logger::Cmd::HandOver, static_cast<std::uint16_t>(t.hour * 256 + t.minute), 0, 0, 1) != 0) return kFailed;
    State = StFinal;
    return 0;
}

void TRejestrator::UpdateStatus() {
    // Nothing is shown when no logger was found.
    if (!LoggerPresent || !StatusEntry) return;
    TStatusLog &log = TStatusLog::Instance();
    if (CommFault) {
        log.UpdateSlot(StatusEntry, Translate("Comunication (with Data logger) error"), -1, true);
        return;
    }
    switch (State.load()) {
    case StReadOut: log.UpdateSlot(StatusEntry, Translate("Downloading data from Data Logger"), Progress, true); break;
    case StParse: log.UpdateSlot(StatusEntry, Translate("Logger Data analisys"), Progress, true); break;
    case StStore: log.UpdateSlot(StatusEntry, Translate("Saving of measurement results to database"), Progress, true); break;
    case StWaitCleared: log.UpdateSlot(StatusEntry, Translate("Clearing of data logger memory"), -1, true); break;
    case StConfigure:
    case StReconfigure:
    case StApplyConfig:
    case 15: log.UpdateSlot(StatusEntry, Translate("Data Logger configuration"), Progress, true); break;
    case StIdle:
        log.UpdateSlot(StatusEntry, QString(), -1, false);
        // The completion line is logged once, on the call that enters idle.
        if (PrevState != StIdle) Log(Translate("Data Logger configuration complete"));
        break;
    case StFinal: log.UpdateSlot(StatusEntry, QString(), -1, false); break;
    default: break;
    }
}

}  // namespace mervalo
