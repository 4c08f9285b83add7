#pragma once
// The two narrow ports through which the device model reaches classes it does not own: the
// configuration store that persists edits, and the alarm list whose state sets the channels
// and alarm outputs consult. Both may be absent (nullptr): the model then keeps its state in
// memory only.

#include <QString>
#include <cstdint>

namespace mervalo {

class TUnitV4;
class TInUnitV4;
class TOutUnitV4;
class TGroup;

class TConfigStore {
public:
    virtual ~TConfigStore() = default;
    // Each returns 0 on success, -1 on failure; none throws.
    virtual int SaveUnit(const TUnitV4 &unit) = 0;
    virtual int SaveInUnit(const TInUnitV4 &channel) = 0;
    virtual int SaveOutUnit(const TOutUnitV4 &channel) = 0;
    // Stores every alarm output of the unit with its own text (empty for an empty set).
    virtual int SaveAlarmUnits(const TUnitV4 &unit) = 0;
    // Inserts a group whose New flag is set, updates it otherwise.
    virtual int SaveGroup(const TGroup &group) = 0;
    virtual int DeleteGroup(std::int32_t groupId) = 0;
    virtual int AddGroupMember(std::int32_t groupId, std::int32_t channelId) = 0;
    virtual int DeleteGroupMember(std::int32_t groupId, std::int32_t channelId) = 0;
    virtual int WriteParam(const QString &name, std::int32_t value) = 0;
};

// What channels and alarm outputs need of the alarm list.
class TAlarmStates {
public:
    virtual ~TAlarmStates() = default;
    virtual bool AlarmExists(std::int32_t id) const = 0;
    virtual void RaiseAlarm(std::int32_t id) = 0;
    virtual bool IsUnacknowledged(std::int32_t id) const = 0;
};

}  // namespace mervalo
