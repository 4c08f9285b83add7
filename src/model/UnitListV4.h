#pragma once
// The installed units (or the units found by a running installation), with the counters that
// number channels and alarm outputs. Finding a channel by id is the hot path of every
// current-values frame, so the list keeps an index that it rebuilds after any change of a
// channel id, a unit's deleted flag or the list itself.

#include "model/GraceBin.h"
#include "model/UnitV4.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mervalo {

class TTypeListV4;
class TConfigStore;
class TAlarmStates;

// Ids from the definitions are taken as they are, and new ids are handed out above the highest
// one; an id closer than this to the top of the 32-bit range would leave numbering no room.
inline constexpr std::int32_t kMaxLoadedId = std::numeric_limits<std::int32_t>::max() - (1 << 20);

class TUnitListV4 {
public:
    TUnitListV4(TConfigStore *store, const TTypeListV4 *types);
    ~TUnitListV4();
    TUnitListV4(const TUnitListV4 &) = delete;
    TUnitListV4 &operator=(const TUnitListV4 &) = delete;

    TConfigStore *Store() const { return store_; }
    // Hands the store to the list and every unit in it.
    void SetStore(TConfigStore *store);
    const TTypeListV4 *Types() const { return types_; }

    std::int32_t LastChannelId = 0;
    std::int32_t LastAlarmUnitId = 0;
    std::int32_t NextUnitId = 1;
    std::int32_t UnitIdBound = 1;

    // Count, At and the cursor walks are for the thread that changes the list. Another thread
    // (the operations thread while an installation adopts units) walks a Snapshot.
    int Count() const { return static_cast<int>(units_.size()); }
    TUnitV4 *At(int index) const { return units_[static_cast<std::size_t>(index)].get(); }
    // The units as they are now, taken under the lock that adding and exchanging units hold.
    // The units stay readable while the list grows; one exchanged away stays readable for the
    // grace period (Holds tells whether it is still in the list).
    std::vector<TUnitV4 *> Snapshot() const;
    bool Holds(const TUnitV4 *unit) const;
    // Counts the changes that took units out of the list: while it stays as it was when a
    // snapshot was taken, every unit of the snapshot is still held.
    std::uint64_t Removals() const { return removals_.load(); }
    const std::vector<std::unique_ptr<TUnitV4>> &Units() const { return units_; }

    // Cursor walks: cursors start at -1; none after the last.
    TUnitV4 *NextUnit(int &cursor, bool withDeleted) const;
    TUnitV4 *UnitAt(int cursor) const;
    // Across the units that are not deleted, using each unit's channel walk.
    TInUnitV4 *NextInUnit(int &unitCursor, int &chanCursor, bool withDeleted, bool withDisabled) const;
    TAlarmUnitV4 *NextAlarmUnit(int &unitCursor, int &outCursor) const;
    // The ids of the channels NextInUnit walks, taken under the lock of the exchanges: a thread
    // other than the one that reloads the list gets the old or the new installation, never half.
    std::vector<std::int32_t> InUnitIds(bool withDeleted, bool withDisabled) const;

    // The first channel with the id among the units that are not deleted (deleted and disabled
    // channels included), or none.
    TInUnitV4 *FindInUnit(std::int32_t channelId) const;
    TUnitV4 *FindUnit(std::int32_t unitId) const;
    TUnitV4 *FindUnitByAddress(std::uint8_t address) const;

    // The id the next detected or adopted unit gets: above every id the list took since it was
    // last cleared, so a lookup by unit id never finds the wrong device.
    std::int32_t NewUnitId() const { return std::max(NextUnitId, UnitIdBound); }

    // AddUnit and AdoptUnit refuse (none, with a status-log line) a unit whose id or channels
    // the counters have no room left to number.
    TUnitV4 *AddUnit(const TTypeV4 *type, std::int32_t mbAddress, std::int32_t unitId);
    TUnitV4 *AddDetectedUnit(std::int32_t devCode, std::int32_t mbAddress);
    // Takes the unit (found by an installation) with a new unit id and fresh numbers.
    TUnitV4 *AdoptUnit(std::unique_ptr<TUnitV4> unit);
    // Gives the unit up without freeing it (the installation moves found units on).
    std::unique_ptr<TUnitV4> TakeUnit(TUnitV4 *unit);
    void Clear();
    void SaveAll();
    void PurgeAlarms(const TAlarmStates &alarms);

    // Exchanges units and counters with another list.
    void SwapContents(TUnitListV4 &other);
    // Takes the units and counters of a freshly loaded list. The units it held are kept aside
    // for a while instead of being freed at once: another thread that found a channel just
    // before the exchange may still be reading it.
    void ReplaceContents(TUnitListV4 &fresh);

    // Called by units and channels when ids or deleted flags change.
    void InvalidateIndex();

private:
    bool HasRoom(std::int32_t unitId, const TUnitV4 &unit) const;
    void NumberUnit(TUnitV4 &unit);
    TUnitV4 *Append(std::unique_ptr<TUnitV4> unit);
    void RebuildIndex() const;

    TConfigStore *store_ = nullptr;
    const TTypeListV4 *types_ = nullptr;
    std::vector<std::unique_ptr<TUnitV4>> units_;
    // Guarded by indexMutex_.
    TGraceBin<std::unique_ptr<TUnitV4>> retired_;
    std::atomic<std::uint64_t> removals_{0};

    // Ids 0..dense_.size()-1 live in dense_, others in sparse_; first match in walk order.
    mutable std::mutex indexMutex_;
    mutable bool indexDirty_ = true;
    mutable std::vector<TInUnitV4 *> dense_;
    mutable std::unordered_map<std::int32_t, TInUnitV4 *> sparse_;
};

// A walk over a Snapshot of the units by index, for a thread other than the one that changes
// the list: units exchanged away since the snapshot and deleted ones are skipped.
struct TUnitWalk {
    const TUnitListV4 *List = nullptr;
    std::vector<TUnitV4 *> Units;
    std::uint64_t Removals = 0;

    // The list may be null: the walk is empty then.
    void Take(const TUnitListV4 *list);
    // Whether a unit of the snapshot is still in the list.
    bool Held(const TUnitV4 *unit) const;
    // Index of the first unit after `from` that is held and not deleted, or -1.
    int NextLive(int from) const;
};

}  // namespace mervalo
