/*
 * Builds the logger settings wanted by the unit list and compares them with what each entry
 * records as configured. Build walks the live units in snapshot order and finds or makes each
 * unit's entry through a forward cursor. It then refreshes the unit's input register entries and
 * output copy entries, setting the Add and Remove flags that the logger reader acts on. Entries
 * are never erased here, so an entry keeps its configured values until the logger drops them.
 */
#include "acquisition/RegConfiguration.h"

#include "model/InUnitV4.h"
#include "model/RegKinds.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "model/ValueFormat.h"

#include <algorithm>

namespace mervalo {

namespace {

bool IsSixteenBit(int kind) { return kind == RegCode::SInt16 || kind == RegCode::UInt16; }

// The first value register of the channel's live read plan, or -1.
int SourceRegister(const TInUnitV4 &channel) {
    // Returns the first value register met in plan order; other kinds are passed over.
    const TInUnitStateV4 *live = channel.FindState(0);
    if (!live) return -1;
    for (const auto &group : live->ReadPlan)
        for (const auto &r : *group)
            if (IsValueRegCode(r->Kind)) return r->Register;
    return -1;
}

}  // namespace

// Searches only from the cursor onward, so a unit whose entry lies before the cursor gets a new
// entry appended. The cursor then points past the returned entry.
TRegUnit *TRegConfigurationList::UnitEntry(TUnitV4 *unit, std::size_t &cursor) {
    for (std::size_t i = cursor; i < units_.size(); ++i) {
        if (units_[i]->Unit == unit) {
            cursor = i + 1;
            return units_[i].get();
        }
    }
    auto entry = std::make_unique<TRegUnit>();
    entry->Unit = unit;
    units_.push_back(std::move(entry));
    cursor = units_.size();
    return units_.back().get();
}

void TRegConfigurationList::Build(const TUnitListV4 &units) {
    std::size_t cursor = 0;
    // Deleted units are skipped, and their earlier entries and flags stay as they were.
    for (TUnitV4 *unit : units.Snapshot()) {
        if (unit->Deleted()) continue;
        TRegUnit *entry = UnitEntry(unit, cursor);
        BuildInputs(*entry);
        BuildOutputs(units, *entry);
    }
}

void TRegConfigurationList::BuildInputs(TRegUnit &entry) {
    for (const auto &channel : entry.Unit->InUnits()) {
        if (channel->Deleted) continue;
        auto found = std::find_if(entry.Inputs.begin(), entry.Inputs.end(),
                                  [&](const TRegInUnit &in) { return in.Channel == channel.get(); });
        if (found == entry.Inputs.end()) {
            // A channel seen for the first time gets an empty register list.
            entry.Inputs.push_back({channel.get(), {}});
            found = entry.Inputs.end() - 1;
        }
        // What the logger should record now; a channel with a wider 16-bit request records nothing.
        std::vector<std::pair<int, int>> wanted;  // register, count
        bool usable = true;
        if (const TInUnitStateV4 *live = channel->FindState(0)) {
            for (const auto &group : live->ReadPlan)
                for (const auto &r : *group) {
                    if (!IsSixteenBit(r->Kind)) continue;
                    // A single 16-bit request of more than one register empties the wanted list of
                    // the whole channel.
                    if (r->Count > 1) usable = false;
                    wanted.emplace_back(r->Register, r->Count);
                }
        }
        if (!usable) wanted.clear();
        const int address = entry.Unit->MBAddress;
        // Entries of registers no longer wanted only keep what must be removed.
        for (TRegInRegs &regs : found->Regs) regs.WantedAddress = regs.WantedRegister = regs.WantedCount = -1;
        // Every wanted field was reset just before this loop, so an entry not claimed here ends
        // with Add false and, if it is configured, Remove true.
        for (const auto &[reg, count] : wanted) {
            // Reuses the first entry not yet claimed in this pass that either holds this register
            // or holds nothing; otherwise a new entry is appended.
            auto r = std::find_if(found->Regs.begin(), found->Regs.end(), [&](const TRegInRegs &x) {
                return x.WantedRegister < 0 && (x.ConfiguredRegister == reg || !x.IsConfigured());
            });
            if (r == found->Regs.end()) {
                found->Regs.emplace_back();
                r = found->Regs.end() - 1;
            }
            r->WantedAddress = address;
            r->WantedRegister = reg;
            r->WantedCount = count;
        }
        for (TRegInRegs &regs : found->Regs) {
            const bool wantedKnown = regs.WantedAddress >= 0;
            // Example: configured (5, 100, 1) and wanted (5, 100, 1) set neither flag. Wanted (5,
            // 101, 1) sets both, so 100 is dropped and 101 added. An entry no longer wanted (all
            // -1) only removes.
            const bool same = regs.ConfiguredAddress == regs.WantedAddress && regs.ConfiguredRegister == regs.WantedRegister &&
                              regs.ConfiguredCount == regs.WantedCount;
            regs.Add = wantedKnown && !same;
            regs.Remove = regs.IsConfigured() && !same;
        }
    }
}

TRegOutValues TRegConfigurationList::WantedCopy(const TUnitListV4 &units, const TOutUnitV4 &output) {
    // Everything starts unknown, so a missing target or source leaves its fields at -1, and
    // BuildOutputs then sets no Add.
    TRegOutValues v = kUnknownCopy;
    const TUnitV4 *target = output.Unit;
    if (target) {
        v[2] = target->MBAddress;
        // Example: Register 40 with RegCount 2 gives last register 41.
        v[3] = output.Register + output.RegCount - 1;
        v[6] = target->MBAddress;
        v[7] = output.PointReg;
    }
    const TInUnitV4 *source = output.InUnitId >= 0 ? units.FindInUnit(output.InUnitId) : nullptr;
    if (source && source->Unit) {
        const int first = SourceRegister(*source);
        v[0] = source->Unit->MBAddress;
        // The source's last register is its first value register plus RegCount - 1, or -1 when
        // there is no value register.
        v[1] = first >= 0 ? first + source->RegCount - 1 : -1;
        if (source->StatReg > 0) {
            v[4] = source->Unit->MBAddress;
            v[5] = source->StatReg;
        } else {
            // When StatReg is not positive, the status source address is 0 and field 5 carries the
            // decimals count of the divisor.
            v[4] = 0;
            v[5] = DivisorToDecimals(source->PointValue);
        }
    }
    return v;
}

void TRegConfigurationList::BuildOutputs(const TUnitListV4 &units, TRegUnit &entry) {
    for (const auto &output : entry.Unit->OutUnits()) {
        auto found = std::find_if(entry.Outputs.begin(), entry.Outputs.end(),
                                  [&](const TRegOutUnit &o) { return o.Output == output.get(); });
        if (found == entry.Outputs.end()) {
            entry.Outputs.push_back({output.get(), {}});
            found = entry.Outputs.end() - 1;
        }
        TRegOutRegs &regs = found->Regs;
        // A deleted output wants nothing, so it never adds and only removes what is configured.
        regs.Wanted = output->Deleted ? kUnknownCopy : WantedCopy(units, *output);
        const bool allKnown = std::all_of(regs.Wanted.begin(), regs.Wanted.end(), [](int x) { return x >= 0; });
        // Add needs all eight values known and some difference. Remove is set when any known
        // configured field differs from the wanted one.
        regs.Add = allKnown && regs.Wanted != regs.Configured;
        regs.Remove = false;
        for (std::size_t i = 0; i < regs.Configured.size(); ++i)
            if (regs.Configured[i] >= 0 && regs.Configured[i] != regs.Wanted[i]) regs.Remove = true;
    }
}

int TRegConfigurationList::ConfiguredInputs() const {
    // Counts channels, not registers.
    int n = 0;
    for (const auto &unit : units_)
        for (const TRegInUnit &in : unit->Inputs)
            if (std::any_of(in.Regs.begin(), in.Regs.end(), [](const TRegInRegs &r) { return r.IsConfigured(); })) ++n;
    return n;
}

}  // namespace mervalo
