/*
 * Owns the units of an installation and numbers them from counters it keeps: unit ids, channel ids
 * shared by input channels and outputs, and alarm-output ids. Lookups by channel id go through an
 * index that changes made through the list mark dirty and the next FindInUnit rebuilds under
 * indexMutex_. Clear and ReplaceContents send removed units to a grace bin, and every removal
 * bumps a counter that lets a TUnitWalk tell whether its snapshot may hold a unit no longer
 * listed.
 */
#include "model/UnitListV4.h"

#include "common/Translate.h"
#include "model/ModelPorts.h"
#include "model/TypeListV4.h"
#include "common/StatusLog.h"

#include <algorithm>
#include <utility>

namespace mervalo {

TUnitListV4::TUnitListV4(TConfigStore *store, const TTypeListV4 *types) : store_(store), types_(types) {}

TUnitListV4::~TUnitListV4() = default;

// Only the units held now get the new store; units added later take it in Append.
void TUnitListV4::SetStore(TConfigStore *store)
{
    store_ = store;
    for (auto &u : units_)
        u->Store = store;
}

// A cursor below -1 counts as -1; at the end the cursor rests on the last index, so further calls
// keep returning none.
TUnitV4 *TUnitListV4::NextUnit(int &cursor, bool withDeleted) const
{
    if (cursor < -1)
        cursor = -1;
    while (cursor + 1 < Count()) {
        ++cursor;
        TUnitV4 *u = At(cursor);
        if (withDeleted || !u->Deleted())
            return u;
    }
    return nullptr;
}

TUnitV4 *TUnitListV4::UnitAt(int cursor) const
{
    return cursor >= 0 && cursor < Count() ? At(cursor) : nullptr;
}

TInUnitV4 *TUnitListV4::NextInUnit(int &unitCursor, int &chanCursor, bool withDeleted, bool withDisabled) const
{
    // A negative unit cursor starts a fresh walk on the first non-deleted unit and resets the
    // channel cursor; deleted units are skipped even when withDeleted is set, which only reaches
    // the unit's own channel walk.
    if (unitCursor < 0) {
        unitCursor = -1;
        if (!NextUnit(unitCursor, false))
            return nullptr;
        chanCursor = -1;
    }
    while (TUnitV4 *u = UnitAt(unitCursor)) {
        if (!u->Deleted()) {
            if (TInUnitV4 *ch = u->NextInUnit(chanCursor, withDeleted, withDisabled))
                return ch;
        }
        if (!NextUnit(unitCursor, false))
            return nullptr;
        chanCursor = -1;
    }
    return nullptr;
}

TAlarmUnitV4 *TUnitListV4::NextAlarmUnit(int &unitCursor, int &outCursor) const
{
    if (unitCursor < 0) {
        unitCursor = -1;
        if (!NextUnit(unitCursor, false))
            return nullptr;
        outCursor = -1;
    }
    while (TUnitV4 *u = UnitAt(unitCursor)) {
        if (!u->Deleted()) {
            if (TAlarmUnitV4 *au = u->NextAlarmUnit(outCursor))
                return au;
        }
        if (!NextUnit(unitCursor, false))
            return nullptr;
        outCursor = -1;
    }
    return nullptr;
}

void TUnitListV4::InvalidateIndex()
{
    std::lock_guard lock(indexMutex_);
    indexDirty_ = true;
}

void TUnitListV4::RebuildIndex() const
{
    // The caller holds indexMutex_. The first pass finds the channel count and highest id over
    // non-deleted units so the dense vector can be sized before the second pass fills it.
    dense_.clear();
    sparse_.clear();
    std::size_t channels = 0;
    std::int32_t maxId = -1;
    for (const auto &u : units_) {
        if (u->Deleted())
            continue;
        for (const auto &ch : u->InUnits()) {
            ++channels;
            maxId = std::max(maxId, ch->ChannelId());
        }
    }
    // Ids are numbered densely from 1 in practice; a stray huge id goes to the hash instead of
    // blowing up the vector.
    const std::size_t denseLimit = std::min<std::size_t>(maxId < 0 ? 0 : static_cast<std::size_t>(maxId) + 1, 4 * channels + 1024);
    // With 10 channels and a highest id of 50000 the limit is min(50001, 1064) = 1064, so id 50000
    // and any negative id go to sparse_.
    dense_.assign(denseLimit, nullptr);
    for (const auto &u : units_) {
        if (u->Deleted())
            continue;
        for (const auto &ch : u->InUnits()) {
            const std::int32_t id = ch->ChannelId();
            if (id >= 0 && static_cast<std::size_t>(id) < denseLimit) {
                if (!dense_[static_cast<std::size_t>(id)])
                    dense_[static_cast<std::size_t>(id)] = ch.get();
            } else {
                sparse_.emplace(id, ch.get());
            }
        }
    }
    indexDirty_ = false;
}

TInUnitV4 *TUnitListV4::FindInUnit(std::int32_t channelId) const
{
    std::lock_guard lock(indexMutex_);
    if (indexDirty_)
        RebuildIndex();
    // An id inside the dense range is answered from the vector alone, empty slot included, since
    // sparse_ only holds ids outside it.
    if (channelId >= 0 && static_cast<std::size_t>(channelId) < dense_.size())
        return dense_[static_cast<std::size_t>(channelId)];
    if (sparse_.empty())
        return nullptr;
    auto it = sparse_.find(channelId);
    return it == sparse_.end() ? nullptr : it->second;
}

TUnitV4 *TUnitListV4::FindUnit(std::int32_t unitId) const
{
    // Walks from the back, so of units sharing an id the one appended last wins; deleted units are
    // found too.
    for (auto it = units_.rbegin(); it != units_.rend(); ++it)
        if ((*it)->UnitId == unitId)
            return it->get();
    return nullptr;
}

TUnitV4 *TUnitListV4::FindUnitByAddress(std::uint8_t address) const
{
    for (auto it = units_.rbegin(); it != units_.rend(); ++it)
        if ((*it)->MBAddress == address)
            return it->get();
    return nullptr;
}

bool TUnitListV4::HasRoom(std::int32_t unitId, const TUnitV4 &unit) const
{
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    // Counted in 64 bits so the sums below cannot overflow; input channels and outputs both draw
    // on LastChannelId. With unitId one below the int32 maximum, unitId + 2 exceeds the top and
    // the unit is refused.
    const std::int64_t channels = static_cast<std::int64_t>(unit.InUnits().size() + unit.OutUnits().size());
    // The bound is raised to id + 1 and then stepped once more; NextUnitId steps once.
    return std::int64_t{unitId} + 2 <= top && std::int64_t{NextUnitId} + 1 <= top &&
           std::int64_t{LastChannelId} + channels <= top &&
           std::int64_t{LastAlarmUnitId} + static_cast<std::int64_t>(unit.AlarmUnits().size()) <= top;
}

void TUnitListV4::NumberUnit(TUnitV4 &unit)
{
    // Inputs first, then outputs from the same counter: with LastChannelId 10, two inputs and one
    // output get 11, 12 and 13.
    for (const auto &ch : unit.InUnits())
        ch->SetChannelId(++LastChannelId);
    for (const auto &out : unit.OutUnits())
        out->ChannelId = ++LastChannelId;
    for (const auto &au : unit.AlarmUnits())
        au->Id = ++LastAlarmUnitId;
}

TUnitV4 *TUnitListV4::Append(std::unique_ptr<TUnitV4> unit)
{
    unit->SetOwner(this);
    unit->Store = store_;
    TUnitV4 *added = unit.get();
    std::lock_guard lock(indexMutex_);
    units_.push_back(std::move(unit));
    indexDirty_ = true;
    return added;
}

TUnitV4 *TUnitListV4::AddUnit(const TTypeV4 *type, std::int32_t mbAddress, std::int32_t unitId)
{
    auto unit = std::make_unique<TUnitV4>(store_, mbAddress, unitId, type);
    if (!HasRoom(unitId, *unit)) {
        LogError(Translate("Unit %1 refused: no unit or channel ids left to number it.").arg(unitId));
        return nullptr;
    }
    // The bound ends two above the highest id added: bound 5 with unitId 7 goes to 8 and then 9;
    // bound 10 with unitId 3 only steps to 11.
    if (unitId >= UnitIdBound)
        UnitIdBound = unitId + 1;
    NumberUnit(*unit);
    ++NextUnitId;
    ++UnitIdBound;
    return Append(std::move(unit));
}

TUnitV4 *TUnitListV4::AddDetectedUnit(std::int32_t devCode, std::int32_t mbAddress)
{
    // No type list, or no type matching the code and no type 0 either, adds nothing.
    const TTypeV4 *type = types_ ? types_->FindByDevCode(devCode) : nullptr;
    if (!type)
        return nullptr;
    return AddUnit(type, mbAddress, NewUnitId());
}

TUnitV4 *TUnitListV4::AdoptUnit(std::unique_ptr<TUnitV4> unit)
{
    if (!unit)
        return nullptr;
    const std::int32_t id = NewUnitId();
    if (!HasRoom(id, *unit)) {
        LogError(Translate("Unit %1 refused: no unit or channel ids left to number it.").arg(unit->Name));
        return nullptr;
    }
    // The unit's earlier ids are all replaced: a new unit id and fresh channel and alarm-output
    // numbers from this list's counters.
    unit->UnitId = id;
    unit->SetOwner(nullptr);  // numbering must not poke the former list
    NumberUnit(*unit);
    NextUnitId = id + 1;
    UnitIdBound = std::max(UnitIdBound, id + 1);
    return Append(std::move(unit));
}

std::unique_ptr<TUnitV4> TUnitListV4::TakeUnit(TUnitV4 *unit)
{
    std::unique_ptr<TUnitV4> taken;
    {
        std::lock_guard lock(indexMutex_);
        // The pointer is only compared, never dereferenced, so a unit this list does not hold just
        // gives none; a found one counts as a removal for every TUnitWalk.
        auto it = std::find_if(units_.begin(), units_.end(), [unit](const auto &u) { return u.get() == unit; });
        if (it == units_.end())
            return nullptr;
        taken = std::move(*it);
        units_.erase(it);
        ++removals_;
        indexDirty_ = true;
    }
    taken->SetOwner(nullptr);
    return taken;
}

void TUnitListV4::Clear()
{
    // Kept aside like the units of an exchange: a walk of another thread may be on one of them.
    std::vector<TGraceBin<std::unique_ptr<TUnitV4>>::Batch> expired;
    {
        std::lock_guard lock(indexMutex_);
        std::vector<std::unique_ptr<TUnitV4>> old;
        old.swap(units_);
        ++removals_;
        indexDirty_ = true;
        for (auto &u : old)
            u->SetOwner(nullptr);
        expired = retired_.Retire(std::move(old));
    }
    // Only UnitIdBound is reset; LastChannelId, LastAlarmUnitId and NextUnitId keep counting, so
    // ids are not reused after a clear.
    UnitIdBound = 1;
}

void TUnitListV4::SaveAll()
{
    for (auto &u : units_)
        u->Save();
}

void TUnitListV4::PurgeAlarms(const TAlarmStates &alarms)
{
    for (auto &u : units_) {
        for (const auto &ch : u->InUnits()) {
            // Each channel whose purge changed something is saved at once; outputs are saved
            // together, one SaveAlarmUnits per unit.
            if (ch->AlarmMaker.Purge(alarms) && store_)
                store_->SaveInUnit(*ch);
        }
        bool outputsChanged = false;
        for (const auto &au : u->AlarmUnits())
            outputsChanged = au->Purge(alarms) || outputsChanged;
        if (outputsChanged && store_)
            store_->SaveAlarmUnits(*u);
    }
}

void TUnitListV4::SwapContents(TUnitListV4 &other)
{
    // A lookup from another thread sees either the old or the new installation, never half.
    std::scoped_lock lock(indexMutex_, other.indexMutex_);
    // The counters move with the units while each list keeps its own store, which its new units
    // take over.
    units_.swap(other.units_);
    ++removals_;
    ++other.removals_;
    std::swap(LastChannelId, other.LastChannelId);
    std::swap(LastAlarmUnitId, other.LastAlarmUnitId);
    std::swap(NextUnitId, other.NextUnitId);
    std::swap(UnitIdBound, other.UnitIdBound);
    for (auto &u : units_) {
        u->SetOwner(this);
        u->Store = store_;
    }
    for (auto &u : other.units_) {
        u->SetOwner(&other);
        u->Store = other.store_;
    }
    indexDirty_ = true;
    other.indexDirty_ = true;
}

}  // namespace mervalo

namespace mervalo {

void TUnitListV4::ReplaceContents(TUnitListV4 &fresh)
{
    std::vector<TGraceBin<std::unique_ptr<TUnitV4>>::Batch> expired;
    {
        std::lock_guard lock(indexMutex_);
        std::vector<std::unique_ptr<TUnitV4>> old = std::move(units_);
        units_ = std::move(fresh.units_);
        // A moved-from vector is only valid, not necessarily empty, so fresh's is cleared
        // explicitly; fresh keeps its counters while its units move here.
        fresh.units_.clear();
        ++removals_;
        ++fresh.removals_;
        for (auto &u : old)
            u->SetOwner(nullptr);
        expired = retired_.Retire(std::move(old));
        LastChannelId = fresh.LastChannelId;
        LastAlarmUnitId = fresh.LastAlarmUnitId;
        NextUnitId = fresh.NextUnitId;
        UnitIdBound = fresh.UnitIdBound;
        for (auto &u : units_) {
            u->SetOwner(this);
            u->Store = store_;
        }
        indexDirty_ = true;
    }
    // Called after this list's lock is released, so the two lists' mutexes are never held at once.
    fresh.InvalidateIndex();
}

std::vector<TUnitV4 *> TUnitListV4::Snapshot() const
{
    // The pointers are not owned; a walker checks them with TUnitWalk::Held before use.
    std::lock_guard lock(indexMutex_);
    std::vector<TUnitV4 *> units;
    units.reserve(units_.size());
    for (const auto &u : units_)
        units.push_back(u.get());
    return units;
}

bool TUnitListV4::Holds(const TUnitV4 *unit) const
{
    std::lock_guard lock(indexMutex_);
    return std::any_of(units_.begin(), units_.end(), [unit](const auto &u) { return u.get() == unit; });
}

std::vector<std::int32_t> TUnitListV4::InUnitIds(bool withDeleted, bool withDisabled) const
{
    std::lock_guard lock(indexMutex_);
    std::vector<std::int32_t> ids;
    int unitCursor = -1, chanCursor = -1;
    while (TInUnitV4 *ch = NextInUnit(unitCursor, chanCursor, withDeleted, withDisabled))
        ids.push_back(ch->ChannelId());
    return ids;
}

void TUnitWalk::Take(const TUnitListV4 *list)
{
    List = list;
    // Read before the snapshot: a removal in between shows as a change.
    Removals = list ? list->Removals() : 0;
    Units = list ? list->Snapshot() : std::vector<TUnitV4 *>{};
}

bool TUnitWalk::Held(const TUnitV4 *unit) const
{
    // With no removal since the snapshot every unit in it is still held, so the linear Holds
    // search runs only after one; without a list nothing is held.
    return List && (List->Removals() == Removals || List->Holds(unit));
}

int TUnitWalk::NextLive(int from) const
{
    // Starts after from, so a walk begins with -1; gives the snapshot index of the next held,
    // non-deleted unit, or -1.
    for (int i = from + 1; i < static_cast<int>(Units.size()); ++i) {
        TUnitV4 *unit = Units[static_cast<std::size_t>(i)];
        if (Held(unit) && !unit->Deleted()) return i;
    }
    return -1;
}

}  // namespace mervalo
