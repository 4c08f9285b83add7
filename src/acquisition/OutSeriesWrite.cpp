/*
 * Copies the live value of each linked input channel into its output channel's registers, one unit
 * per Step call. Request sets an atomic flag and wakes the thread. Step starts a series from a
 * fresh unit walk only when none is running, then walks the live units until one has an output
 * that CopyOutput accepts. CopyOutput reads the source's value registers, shapes them with
 * TargetWords and writes them. It then updates the output's status register from StatusBits and
 * StatusWord, and skips any device that the read cycle records as unanswered.
 */
#include "acquisition/OutSeriesWrite.h"

#include "acquisition/InSeriesAsk.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/InUnitV4.h"
#include "model/RegKinds.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "model/ValueFormat.h"

namespace mervalo {

namespace {

// Written to the output's status register when the source read did not end in kDone.
constexpr std::uint16_t kSourceFailed = 0x2000;

// Device type codes whose error codes keep alarms in the high byte and warnings in the low one.
bool HasByteStatus(std::int32_t devCode) {
    switch (devCode) {
    case 98:
    case 100:
    case 104:
    case 107:
    case 122:
    case 156: return true;
    default: return false;
    }
}

}  // namespace

TOutSeriesWrite::TOutSeriesWrite(TMBOpThr *thread, TMBMasterRTU *master, TUnitListV4 *units)
    : Thread(thread), Master(master), Units(units) {}

void TOutSeriesWrite::Request() {
    StartRequested = true;
    if (Thread) Thread->Wake();
}

// Loops until a unit yields a copy or the series runs out, so a unit with no acceptable output is
// passed over within the same call.
int TOutSeriesWrite::Step() {
    while (true) {
        if (SeriesActive) {
            UnitIndex = SeriesUnits.NextLive(UnitIndex);
            if (UnitIndex < 0) SeriesActive = false;
        }
        // A request that arrives mid-series waits in the flag, and exchange clears it, so one
        // request starts one series.
        if (!SeriesActive && StartRequested.exchange(false)) {
            SeriesUnits.Take(Units);
            // NextLive(-1) gives the first live unit; when there is none the series never becomes
            // active.
            UnitIndex = SeriesUnits.NextLive(-1);
            SeriesActive = UnitIndex >= 0;
        }
        if (!SeriesActive) return -1;
        bool copied = false;
        for (const auto &output : SeriesUnits.Units[static_cast<std::size_t>(UnitIndex)]->OutUnits())
            if (!output->Deleted && CopyOutput(*output)) copied = true;
        if (copied) return 1;
    }
}

// Example: source {a,b,c} with target 5 gives {0,0,a,b,c}, and with target 2 gives {b,c}. A
// negative target counts as 0 and yields an empty vector.
std::vector<std::uint16_t> TOutSeriesWrite::TargetWords(const std::vector<std::uint16_t> &source, int targetCount) {
    const int n = static_cast<int>(source.size());
    const int t = std::max(targetCount, 0);
    std::vector<std::uint16_t> words;
    if (n < t) {
        words.assign(static_cast<std::size_t>(t - n), 0);
        words.insert(words.end(), source.begin(), source.end());
    } else {
        words.assign(source.end() - t, source.end());
    }
    return words;
}

// For byte-status types any high-byte bit gives 0x8000, and otherwise any low-byte bit gives
// 0x4000. For other types the 0x8080 bits win over 0x4040. Example: error 0x0040 on a type outside
// the list gives 0x4000.
std::uint16_t TOutSeriesWrite::StatusBits(std::int32_t error, std::int32_t devCode) {
    if (error <= 0) return 0;
    if (HasByteStatus(devCode)) {
        if (error & 0xFF00) return 0x8000;
        if (error & 0xFF) return 0x4000;
        return 0;
    }
    if (error & 0x8080) return 0x8000;
    if (error & 0x4040) return 0x4000;
    return 0;
}

// Example: old 0x1234, mask 0x0F and bits 0x8000 give 0x1234 & ~0x0F & 0xFF = 0x0030, so the
// result is 0x8030.
std::uint16_t TOutSeriesWrite::StatusWord(std::uint16_t old, std::int32_t mask, std::uint16_t bits) {
    if (mask < 0) return 0;
    return static_cast<std::uint16_t>((old & ~static_cast<std::uint32_t>(mask) & 0xFF) | bits);
}

bool TOutSeriesWrite::CopyOutput(const TOutUnitV4 &output) {
    // Outputs without a target unit or source id are rejected, and so are sources without a unit
    // or without live state 0.
    if (!Units || !Master || !output.Unit || output.InUnitId < 0) return false;
    TInUnitV4 *source = Units->FindInUnit(output.InUnitId);
    if (!source || !source->Unit) return false;
    const TInUnitStateV4 *live = source->FindState(0);
    if (!live) return false;
    int sourceStart = -1;
    // Status and point registers are skipped, and any other non-value kind makes the source
    // uncopyable. sourceStart ends as the last value register in plan order.
    for (const auto &group : live->ReadPlan) {
        for (const auto &r : *group) {
            if (r->Kind == kRegKindStatus || r->Kind == kRegKindPoint) continue;
            if (!IsValueRegCode(r->Kind)) return false;
            sourceStart = r->Register;
        }
    }
    if (sourceStart < 0) return false;

    // Modbus addresses are cut to 8 bits.
    const auto target = static_cast<std::uint8_t>(output.Unit->MBAddress);
    const auto from = static_cast<std::uint8_t>(source->Unit->MBAddress);
    TInSeriesAsk *cycle = Thread ? Thread->InSeries.get() : nullptr;
    // A device that failed a whole request in this cycle is not asked again in it.
    auto unanswered = [&](std::uint8_t address) { return cycle && cycle->Unanswered(address); };
    // note records each bus result for the cycle, so later reads and writes skip a device that
    // stopped answering; it passes the status through.
    auto note = [&](std::uint8_t address, int status) {
        if (cycle) cycle->NoteStatus(address, status);
        return status;
    };
    auto write = [&](int reg, std::uint16_t value) {
        if (!unanswered(target)) note(target, Master->WriteSingleWait(target, static_cast<std::uint16_t>(reg), value));
    };
    // The read length is clamped to 1..kBufferWords, so a source with RegCount 0 still reads one
    // word.
    const int n = std::clamp(source->RegCount, 1, TAsk::kBufferWords);
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(n), 0);
    // A source already unanswered in this cycle counts as a timeout without a bus request.
    const int status = unanswered(from) ? TMBMasterRTU::kTimeout
                                        : note(from, Master->ReadRegisters(from, static_cast<std::uint16_t>(sourceStart),
                                                                           buffer.data(), static_cast<std::uint16_t>(n)));
    // An exception answer is a failed read: its first word is the exception code, not a value.
    if (status == TMBMasterRTU::kDone) {
        // One word is written per target register, starting at output.Register.
        const std::vector<std::uint16_t> words = TargetWords(buffer, output.RegCount);
        for (std::size_t i = 0; i < words.size(); ++i) write(output.Register + static_cast<int>(i), words[i]);
        if (output.IfPoint && !unanswered(target)) {
            // A source without a type uses device code 0, which takes the non-byte status rule.
            const std::int32_t devCode = source->Unit->Type ? source->Unit->Type->DevCode : 0;
            const std::uint16_t bits = StatusBits(source->GetStatus(0), devCode);
            std::uint16_t old = 0;
            const bool oldRead =
                note(target, Master->ReadRegisters(target, static_cast<std::uint16_t>(output.PointReg), &old, 1)) == TMBMasterRTU::kDone;
            // Without the old word the bits outside the mask would be lost; leave the register.
            if (oldRead || output.PointRegMask < 0) {
                // The decimals come from the source's divisor when StdPoint is set, and otherwise
                // from the output's own value.
                const int divisor = output.StdPoint ? source->PointValue : output.SemValue;
                const auto decimals = static_cast<std::uint16_t>(DivisorToDecimals(divisor));
                write(output.PointReg, static_cast<std::uint16_t>(StatusWord(old, output.PointRegMask, bits) | decimals));
            }
        }
    } else {
        // The status register gets kSourceFailed and the first target register gets 0, each only
        // while the target still answers.
        write(output.PointReg, kSourceFailed);
        write(output.Register, 0);
    }
    // Returns true even when writes were skipped, so Step counts the unit as copied.
    return true;
}

}  // namespace mervalo
