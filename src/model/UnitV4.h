#pragma once
// An installed field device: a device type at a Modbus address, with the channels, outputs,
// parameters and alarm outputs built from its type.

#include "common/DateTime.h"
#include "model/InUnitV4.h"
#include "model/TypeV4.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace mervalo {

class TUnitListV4;
class TConfigStore;
class TAlarmStates;

class TOutUnitV4 {
public:
    TOutUnitV4(TUnitV4 *unit, const TOutRegV4 &reg);

    std::int32_t RegId = 0;
    std::int32_t Register = 0;
    std::int32_t RegCount = 1;
    bool IfPoint = false;
    std::int32_t PointReg = 0;
    std::int32_t PointRegMask = 0;
    bool Deleted = false;
    TUnitV4 *Unit = nullptr;
    std::int32_t ChannelId = 0;
    QString Name;
    bool StdPoint = true;
    std::int32_t SemValue = 0;
    std::int32_t InUnitId = -1;  // linked input channel, stored with the output
};

class TOtherV4 : public TOtherRegV4 {
public:
    explicit TOtherV4(const TOtherRegV4 &reg) : TOtherRegV4(reg) {}
    std::uint16_t CurrValue = 0;
};

// A signalling output of a unit driven by the highest value among its active, unacknowledged
// alarms. Called from the Modbus operations thread.
class TAlarmUnitV4 {
public:
    TAlarmUnitV4(TUnitV4 *unit, std::int32_t index, const QString &name);

    TUnitV4 *Unit = nullptr;
    std::int32_t Id = 0;
    std::int32_t Index = 0;
    QString Name;
    std::map<std::int32_t, std::int64_t> AlarmValues;  // alarm id -> output value
    std::int32_t CurrValue = 0;
    std::int32_t PrevValue = 0;
    std::vector<std::pair<std::int32_t, QString>> ValueDescs;

    void ComputeOutput(const TAlarmStates &alarms);
    // Removes ids the alarm list no longer holds; true when anything was removed.
    bool Purge(const TAlarmStates &alarms);
};

class TUnitV4 {
public:
    // Builds the channels, outputs, parameters and alarm outputs from the type.
    TUnitV4(TConfigStore *store, std::int32_t mbAddress, std::int32_t unitId, const TTypeV4 *type);
    TUnitV4(const TUnitV4 &) = delete;
    TUnitV4 &operator=(const TUnitV4 &) = delete;

    TConfigStore *Store = nullptr;
    TDateTime AddDate = 0;
    TDateTime DelDate = 0;
    std::int32_t UnitId = 0;
    std::int32_t TypeId = 0;
    const TTypeV4 *Type = nullptr;
    QString Name;
    std::int32_t MBAddress = 0;

    bool Deleted() const { return deleted_; }
    // Keeps the unit list's channel index right (deleted units' channels are not found by id).
    void SetDeleted(bool deleted);
    void MarkDeleted();

    TInUnitV4 *NextInUnit(int &cursor, bool withDeleted, bool withDisabled) const;
    TOutUnitV4 *NextOutUnit(int &cursor, bool withDeleted) const;
    TAlarmUnitV4 *NextAlarmUnit(int &cursor) const;

    TInUnitV4 *FindInUnitByRegId(std::int32_t regId) const;
    TOutUnitV4 *FindOutUnitByRegId(std::int32_t regId) const;
    TInUnitV4 *FindInUnitByRegister(std::int32_t reg) const;

    // 1 own live input channel (disabled included), 2 own live output channel, 3 own alarm
    // output, -1 anything else.
    int MemberKind(const void *member) const;

    const std::vector<std::unique_ptr<TInUnitV4>> &InUnits() const { return inUnits_; }
    const std::vector<std::unique_ptr<TOutUnitV4>> &OutUnits() const { return outUnits_; }
    const std::vector<std::unique_ptr<TOtherV4>> &Others() const { return others_; }
    const std::vector<std::unique_ptr<TAlarmUnitV4>> &AlarmUnits() const { return alarmUnits_; }

    int Save();

    // The list the unit belongs to; set by the list.
    TUnitListV4 *Owner() const { return owner_; }
    void SetOwner(TUnitListV4 *owner) { owner_ = owner; }
    void ChannelIdsChanged();

private:
    void AddAlarmUnits();

    bool deleted_ = false;
    TUnitListV4 *owner_ = nullptr;
    // The channels point into the type's register definitions; a type list that replaces its
    // catalogue frees the old types only once no unit holds them.
    std::shared_ptr<const TTypeV4> typeHold_;
    std::vector<std::unique_ptr<TInUnitV4>> inUnits_;
    std::vector<std::unique_ptr<TOutUnitV4>> outUnits_;
    std::vector<std::unique_ptr<TOtherV4>> others_;
    std::vector<std::unique_ptr<TAlarmUnitV4>> alarmUnits_;
};

}  // namespace mervalo
