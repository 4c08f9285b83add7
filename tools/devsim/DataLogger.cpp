/*
 * Simulates the logger's registers and its own recording. Read and Write call Tick first; while
 * the logger records alone, Tick writes one record for each interval slot that has passed on the
 * logger's clock, then runs the copies for that slot. The logger's clock is the simulated clock
 * plus offset_, which writes to the date, time and seconds words reset. Memory fills through
 * Append at used_; a record that will not fit sets full_ and stops recording until a clear.
 */
#include "DataLogger.h"

#include <algorithm>
#include <cmath>

namespace mervalo::devsim {

namespace {

// Whole seconds, so that a slot given to the minute never decodes as the minute before.
TDateTime RoundToSecond(TDateTime t) { return std::round(t * 86400.0) / 86400.0; }

// Only the command, parameter, clock and page words take writes; Write checks the whole span
// against this before it applies any word.
bool Writable(int reg) { return reg >= LoggerReg::Command && reg <= LoggerReg::Page; }

}  // namespace

// Seconds are dropped. For 23 March, 14:37, in a year divisible by four: 0x03, then (23 << 3) |
// (14 >> 2) = 0xBB, then ((14 & 3) << 6) | 37 = 0xA5.
void PackRecordTime(TDateTime t, std::uint8_t out[3]) {
    t = RoundToSecond(t);
    const DateParts d = DecodeDate(t);
    const TimeParts tm = DecodeTime(t);
    out[0] = static_cast<std::uint8_t>(((d.year & 3) << 4) | (d.month & 0x0F));
    out[1] = static_cast<std::uint8_t>(((d.day & 0x1F) << 3) | ((tm.hour >> 2) & 0x07));
    out[2] = static_cast<std::uint8_t>(((tm.hour & 3) << 6) | (tm.minute & 0x3F));
}

// The unit count is clamped to 1..15 and the minor version masked to four bits because both share
// the version register's low byte; memory starts erased, as 0xFF.
TDataLogger::TDataLogger(const TSimClock &clock, Sampler sampler, Writer writer, int memoryUnits, int minorVersion)
    : clock_(clock), sampler_(std::move(sampler)), writer_(std::move(writer)), minor_(minorVersion & 0x0F),
      memory_(static_cast<std::size_t>(std::clamp(memoryUnits, 1, 15)) * kMemoryUnit, 0xFF) {}

TDateTime TDataLogger::ClockNow() const { return clock_.Now() + offset_; }

std::uint8_t TDataLogger::StatusByte() const {
    if (clearing_) return LoggerStatus::Clearing;
    switch (mode_) {
    case Mode::Alone: return full_ ? LoggerStatus::AloneFull : LoggerStatus::Alone;
    case Mode::ReadOut: return LoggerStatus::ReadOut;
    case Mode::Attended: break;
    }
    return full_ ? LoggerStatus::Full : LoggerStatus::Attended;
}

bool TDataLogger::ReadRegister(int reg, std::uint16_t &value) {
    const TDateTime now = RoundToSecond(ClockNow());
    if (reg >= LoggerReg::Window && reg < LoggerReg::Window + LoggerReg::WindowWords) {
        // Page 2, register 0x8103: byte 2 * 256 + 2 * 3 = 518 goes in the high half and 519 in the
        // low; bytes at or past used_ read as 0xFF, so memory_ is only indexed below used_.
        const int at = page_ * 256 + 2 * (reg - LoggerReg::Window);
        auto byteAt = [this](int i) { return i < used_ ? memory_[static_cast<std::size_t>(i)] : std::uint8_t{0xFF}; };
        value = static_cast<std::uint16_t>((byteAt(at) << 8) | byteAt(at + 1));
        return true;
    }
    switch (reg) {
    case LoggerReg::Command:
    case LoggerReg::Param1:
    case LoggerReg::Param2:
    case LoggerReg::Param3: value = params_[reg - LoggerReg::Command]; return true;
    case LoggerReg::Date: {
        const DateParts d = DecodeDate(now);
        value = static_cast<std::uint16_t>(((d.year & 3) << 12) | (d.month << 8) | d.day);
        return true;
    }
    case LoggerReg::Time: {
        const TimeParts t = DecodeTime(now);
        value = static_cast<std::uint16_t>((t.hour << 8) | t.minute);
        return true;
    }
    case LoggerReg::Seconds: value = static_cast<std::uint16_t>(DecodeTime(now).second << 8); return true;
    case LoggerReg::Page: value = page_; return true;
    // Together with the low word, this gives the 24-bit count of used bytes beneath the status
    // byte.
    case LoggerReg::StateHigh: value = static_cast<std::uint16_t>((StatusByte() << 8) | ((used_ >> 16) & 0xFF)); return true;
    case LoggerReg::StateLow: value = static_cast<std::uint16_t>(used_ & 0xFFFF); return true;
    case LoggerReg::Version:
        // The major version less one goes in the high byte, then the minor version in bits 4 to 7
        // and the memory units in bits 0 to 3.
        value = static_cast<std::uint16_t>(((major_ - 1) << 8) | (minor_ << 4) |
                                           (static_cast<int>(memory_.size()) / kMemoryUnit));
        return true;
    default: return false;
    }
}

std::uint8_t TDataLogger::Read(int first, int count, std::vector<std::uint16_t> &out) {
    // A bad count is refused before the slots are brought up to date; one unknown register in the
    // span fails the whole read and leaves out untouched.
    if (count < 1 || count > kMaxReadCount) return Exception::IllegalValue;
    Tick();
    std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!ReadRegister(first + i, words[static_cast<std::size_t>(i)])) return Exception::IllegalAddress;
    // The busy report of a clear is seen once, by the read that includes the state.
    if (first <= LoggerReg::StateHigh && first + count > LoggerReg::StateHigh) clearing_ = false;
    out = std::move(words);
    return 0;
}

std::uint8_t TDataLogger::Write(int first, const std::vector<std::uint16_t> &words) {
    const int count = static_cast<int>(words.size());
    if (count < 1 || count > kMaxWriteCount) return Exception::IllegalValue;
    for (int i = 0; i < count; ++i)
        if (!Writable(first + i)) return Exception::IllegalAddress;
    Tick();
    // A clock with a bias runs that far ahead of whatever it is set to: the words are taken
    // as written, and the bias is added once the write is done.
    const bool setsClock = first <= LoggerReg::Seconds && first + count > LoggerReg::Date;
    // With a bias of 30 s, writing the time 12:00 sets the clock without the bias and then adds it
    // back, so the clock reads 30 s later than what was written.
    if (setsClock) offset_ -= bias_ / 86400.0;
    bool command = false;
    for (int i = 0; i < count; ++i) {
        const int reg = first + i;
        const std::uint16_t w = words[static_cast<std::size_t>(i)];
        std::uint8_t ex = 0;
        switch (reg) {
        case LoggerReg::Command: params_[0] = w; command = true; break;
        case LoggerReg::Param1:
        case LoggerReg::Param2:
        case LoggerReg::Param3: params_[reg - LoggerReg::Command] = w; break;
        case LoggerReg::Date: ex = SetDate(w); break;
        case LoggerReg::Time: ex = SetTime(w); break;
        case LoggerReg::Seconds: ex = SetSeconds(w); break;
        case LoggerReg::Page:
            // A page must start inside memory: one 128 KB unit gives pages 0 to 511.
            if (static_cast<std::size_t>(w) * 256 >= memory_.size()) ex = Exception::IllegalValue;
            else page_ = w;
            break;
        default: break;
        }
        // Words before the failing one stay applied; the bias still goes back into the offset.
        if (ex) {
            if (setsClock) offset_ += bias_ / 86400.0;
            return ex;
        }
    }
    if (setsClock) offset_ += bias_ / 86400.0;
    // The command runs once, after every word, so parameters written in the same request are
    // already in params_.
    return command ? RunCommand(params_[0]) : 0;
}

void TDataLogger::SetClock(TDateTime loggerTime) { offset_ = loggerTime - clock_.Now(); }

std::uint8_t TDataLogger::SetDate(std::uint16_t word) {
    const TDateTime now = RoundToSecond(ClockNow());
    // The word carries only the year modulo 4, so the upper bits come from the current year: in
    // 2025, a word with year bits 3 gives 2027. The time of day is kept.
    const int year = (DecodeDate(now).year & ~3) | ((word >> 12) & 3);
    TDateTime date = 0;
    if (!TryEncodeDate(year, (word >> 8) & 0x0F, word & 0x1F, date)) return Exception::IllegalValue;
    SetClock(date + (now - DateOf(now)));
    return 0;
}

std::uint8_t TDataLogger::SetTime(std::uint16_t word) {
    const TDateTime now = RoundToSecond(ClockNow());
    TDateTime time = 0;
    if (!TryEncodeTime(word >> 8, word & 0xFF, DecodeTime(now).second, 0, time)) return Exception::IllegalValue;
    SetClock(DateOf(now) + time);
    return 0;
}

std::uint8_t TDataLogger::SetSeconds(std::uint16_t word) {
    const TDateTime now = RoundToSecond(ClockNow());
    const TimeParts t = DecodeTime(now);
    TDateTime time = 0;
    if (!TryEncodeTime(t.hour, t.minute, word >> 8, 0, time)) return Exception::IllegalValue;
    SetClock(DateOf(now) + time);
    return 0;
}

std::uint8_t TDataLogger::RunCommand(std::uint16_t command) {
    const std::uint16_t p1 = params_[1], p2 = params_[2], p3 = params_[3];
    switch (command) {
    // The register list and the copies survive a clear; only memory, the table and the full flag
    // are reset.
    case LoggerCmd::Clear:
        std::fill(memory_.begin(), memory_.end(), std::uint8_t{0xFF});
        used_ = 0;
        full_ = false;
        clearing_ = true;
        table_.clear();
        mode_ = Mode::Attended;
        return 0;
    case LoggerCmd::SlotMark:
        mode_ = Mode::Attended;
        return 0;
    case LoggerCmd::HandOver: {
        const TDateTime now = RoundToSecond(ClockNow());
        TDateTime at = 0;
        if (!TryEncodeTime(p1 >> 8, p1 & 0xFF, 0, 0, at)) return Exception::IllegalValue;
        lastSlot_ = DateOf(now) + at;
        // At 00:10, a slot mark of 23:45 falls on the day before.
        if (lastSlot_ > now) lastSlot_ -= 1.0;  // the last slot mark was before midnight
        slotsDone_ = 0;
        mode_ = Mode::Alone;
        return 0;
    }
    case LoggerCmd::PrepareReadOut:
        mode_ = Mode::ReadOut;
        return 0;
    case LoggerCmd::SetInterval: {
        // Hours go in the high byte and minutes in the low: 0x011E is 1 h 30, or 90 minutes.
        // Minutes above 59, or a total of zero, are refused.
        const int minutes = (p1 >> 8) * 60 + (p1 & 0xFF);
        if ((p1 & 0xFF) > 59 || minutes == 0) return Exception::IllegalValue;
        intervalMinutes_ = minutes;
        return 0;
    }
    case LoggerCmd::SetParam:
        param0800_ = p1;
        return 0;
    case LoggerCmd::AddRegister: {
        const TRecorded r{p1, p2};
        // The address must be 1 to 255; a duplicate is accepted without change, and a new entry
        // beyond kMaxRecorded is refused.
        if (p1 < 1 || p1 > 255) return Exception::IllegalValue;
        if (std::find(recorded_.begin(), recorded_.end(), r) != recorded_.end()) return 0;
        if (static_cast<int>(recorded_.size()) >= kMaxRecorded) return Exception::IllegalValue;
        recorded_.push_back(r);
        return 0;
    }
    case LoggerCmd::RemoveRegister:
        std::erase(recorded_, TRecorded{p1, p2});
        return 0;
    case LoggerCmd::AddValueCopy:
    case LoggerCmd::AddStatusCopy: {
        const TCopy c{command, p1, p2, p3};
        if (std::find(copies_.begin(), copies_.end(), c) == copies_.end()) copies_.push_back(c);
        return 0;
    }
    case LoggerCmd::RemoveValueCopy:
    case LoggerCmd::RemoveStatusCopy:
        // Each remove command is its add command plus 0x0100, so this finds the copy that the add
        // created; all four words must match.
        std::erase(copies_, TCopy{static_cast<std::uint16_t>(command - 0x0100), p1, p2, p3});
        return 0;
    default:
        return Exception::IllegalValue;
    }
}

void TDataLogger::Tick() {
    if (mode_ != Mode::Alone) return;
    const TDateTime now = ClockNow();
    const double interval = intervalMinutes_ / 1440.0;
    // Bounded so that a clock set far ahead cannot stall the line.
    for (int n = 0; n < 100000; ++n) {
        // Each slot is derived from lastSlot_ and the count rather than by adding intervals one by
        // one, so rounding cannot drift. With 15 minutes, a last mark at 12:00 and the clock at
        // 12:47, the slots 12:15, 12:30 and 12:45 are recorded.
        const TDateTime slot = RoundToSecond(lastSlot_ + static_cast<double>(slotsDone_ + 1) * interval);
        if (slot > now) break;
        ++slotsDone_;
        RecordSlot(slot);
        // Copies run at the slot's simulated time, which is the logger's clock less its offset.
        RunCopies(slot - offset_);
    }
}

void TDataLogger::RecordSlot(TDateTime slot) {
    if (full_) return;
    if (used_ == 0) {
        // The table is fixed by the first record after a clear; later list changes wait for
        // the next clear, so every record in memory matches the table in front of it.
        if (recorded_.empty()) return;
        // The header takes four bytes, each entry four more, then the end mark; if even that
        // cannot fit, nothing is written and full_ stays unset.
        const std::size_t tableBytes = kHeaderBytes + 4 * recorded_.size() + 1;
        if (tableBytes > memory_.size()) return;
        table_ = recorded_;
        for (std::uint8_t b : {std::uint8_t{'M'}, std::uint8_t{'L'}, std::uint8_t{1}, static_cast<std::uint8_t>(minor_)}) Append(b);
        for (const TRecorded &r : table_) {
            Append(kTableEntryMark);
            Append(static_cast<std::uint8_t>(r.Address));
            Append(static_cast<std::uint8_t>(r.Register >> 8));
            Append(static_cast<std::uint8_t>(r.Register & 0xFF));
        }
        Append(kTableEnd);
    }
    const int n = static_cast<int>(table_.size());
    const int bitmapBytes = (n - 1) / 8 + 1;
    // A record is the mark, three time bytes, one bitmap bit per entry and two bytes per value: 10
    // entries take 4 + 2 + 20 = 26 bytes.
    const int recordSize = 4 + bitmapBytes + 2 * n;
    if (used_ + recordSize > static_cast<int>(memory_.size())) {
        full_ = true;
        return;
    }
    std::uint8_t packed[3];
    PackRecordTime(slot, packed);
    Append(kRecordMark);
    for (std::uint8_t b : packed) Append(b);
    const int bitmapAt = used_;
    for (int i = 0; i < bitmapBytes; ++i) Append(0);
    const TDateTime simAt = slot - offset_;
    for (int i = 0; i < n; ++i) {
        std::uint16_t v = 0;
        const TRecorded &r = table_[static_cast<std::size_t>(i)];
        // Entry i sets bit 0x80 >> (i % 8) of bitmap byte i / 8, so entry 9 sets 0x40 of the
        // second byte; a value the sampler cannot give leaves its bit clear and is stored as 0.
        if (sampler_ && sampler_(r.Address, r.Register, simAt, v))
            memory_[static_cast<std::size_t>(bitmapAt + i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        else
            v = 0;
        Append(static_cast<std::uint8_t>(v >> 8));
        Append(static_cast<std::uint8_t>(v & 0xFF));
    }
}

void TDataLogger::RunCopies(TDateTime at) {
    if (!writer_) return;
    for (const TCopy &c : copies_) {
        // P1 holds the target address in its high byte and the source address in its low byte; P2
        // is the source register and P3 the target register. Nothing is written when the source
        // gives no value.
        const int target = c.P1 >> 8, source = c.P1 & 0xFF;
        std::uint16_t v = 0;
        if (c.Command == LoggerCmd::AddValueCopy) {
            if (sampler_ && sampler_(source, c.P2, at, v)) writer_(target, c.P3, v);
        } else if (source == 0) {
            writer_(target, c.P3, c.P2);  // no status source: the decimals count stands in
        } else if (sampler_ && sampler_(source, c.P2, at, v)) {
            writer_(target, c.P3, v);
        }
    }
}

Bytes TDataLogger::Identification() const {
    TIdentity id;
    id.Kind = DeviceKind::DataLogger;
    id.Firmware = static_cast<std::uint16_t>(0x0100 | minor_);
    id.Address = 255;
    id.Serial = 0x00200001U;
    // 0x81FF - 0x8000 + 1 = 512 claimed registers; the firmware word always shows major 1,
    // whatever SetMajorVersion set.
    id.Registers = static_cast<std::uint16_t>(LoggerReg::ClaimedLast - LoggerReg::ClaimedFirst + 1);
    return IdentificationData(id);
}

}  // namespace mervalo::devsim
