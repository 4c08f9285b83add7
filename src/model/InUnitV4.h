#pragma once
// A measurement channel of an installed unit and its value states. State 0 holds the live value
// (written by the receive thread or the Modbus operations thread, read by other threads without
// a lock); state 1 is used while the data logger is read out.

#include "common/DateTime.h"
#include "model/RegGroups.h"
#include "model/TypeV4.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervalo {

class TUnitV4;
class TAlarmStates;

// Channel status codes besides device status and Modbus exception codes.
namespace ChannelStatus {
inline constexpr std::int32_t Valid = 0;
inline constexpr std::int32_t NoAnswer = -1;
inline constexpr std::int32_t FaultyAnswer = -2;
inline constexpr std::int32_t BelowMin = -3;
inline constexpr std::int32_t AboveMax = -4;
// A reading with a value: valid, or beyond a limit.
inline bool CarriesValue(std::int32_t status) { return status == Valid || status == BelowMin || status == AboveMax; }
}  // namespace ChannelStatus

// Modbus transaction outcomes a register request carries.
namespace AskStatus {
inline constexpr int Done = 4;
inline constexpr int Timeout = 5;
inline constexpr int Error = 6;
inline constexpr int CrcError = 7;
inline constexpr int Exception = 9;
}  // namespace AskStatus

class TInUnitStateV4 {
public:
    TInUnitStateV4(std::int32_t key, const TPomRegV4 &plan);

    std::int32_t Key = 0;
    TDateTime Time = 0;
    std::int32_t Status = 0;
    double Value = 0;
    TDateTime ErrStart = 0;
    std::int32_t RecId1 = -1;
    std::int32_t RecId2 = -1;

    TDateTime PrevTime = 0;
    std::int32_t PrevStatus = 0;
    double PrevValue = 0;
    TDateTime PrevErrStart = 0;
    std::int32_t PrevRecId1 = -1;
    std::int32_t PrevRecId2 = -1;

    TRegGroups ReadPlan;

    void KeepAsPrevious()
    {
        PrevTime = Time;
        PrevStatus = Status;
        PrevValue = Value;
        PrevErrStart = ErrStart;
        PrevRecId1 = RecId1;
        PrevRecId2 = RecId2;
    }
};

// Alarms raised by statuses of one channel: status code -> alarm ids, never one id twice.
class TalarmMaker {
public:
    // -1 when the alarm is already listed for the status, else 0.
    int AddAlarm(std::int32_t status, std::int32_t alarmId);
    // Empties every list; the status codes stay.
    void Clear();
    // Removes ids the alarm list no longer holds; true when anything was removed.
    bool Purge(const TAlarmStates &alarms);
    const std::vector<std::int32_t> *AlarmsFor(std::int32_t status) const;
    const std::map<std::int32_t, std::vector<std::int32_t>> &Lists() const { return lists_; }
    bool IsEmpty() const { return lists_.empty(); }

private:
    std::map<std::int32_t, std::vector<std::int32_t>> lists_;
};

class TInUnitV4 : public TPomRegV4 {
public:
    // A copy of the type's definition; one state with key 0.
    TInUnitV4(TUnitV4 *unit, const TPomRegV4 *typeReg);

    bool Deleted = false;
    std::uint8_t State = 0;  // 1: disabled
    TUnitV4 *Unit = nullptr;
    const TPomRegV4 *TypeReg = nullptr;
    TalarmMaker AlarmMaker;
    // Name (inherited) is the channel name once the unit has built the channel.
    double Min = 0;
    double Max = 0;
    double Lowest = 2147483647.0;
    double Highest = -2147483648.0;
    double Sum = 0;
    std::int32_t Count = 0;
    std::int32_t DispCol = 0;

    bool IsDisabled() const { return State == 1; }

    std::int32_t ChannelId() const { return channelId_; }
    // Keeps the unit list's channel index right.
    void SetChannelId(std::int32_t id);

    TInUnitStateV4 *AddState(std::int32_t key);
    void RemoveState(std::int32_t key);
    TInUnitStateV4 *FindState(std::int32_t key) const
    {
        if (key == 0)
            return live_ ? const_cast<TInUnitStateV4 *>(&*live_) : nullptr;
        for (const auto &s : others_)
            if (s->Key == key)
                return s.get();
        return nullptr;
    }
    // The states in order, the live one first.
    std::vector<TInUnitStateV4 *> States() const;

    double GetValue(std::int32_t key) const;
    std::int32_t GetStatus(std::int32_t key) const;
    TDateTime GetTime(std::int32_t key) const;
    std::int32_t GetPrevStatus(std::int32_t key) const;
    double GetPrevValue(std::int32_t key) const;
    std::int32_t GetPrevRecId(std::int32_t key) const;
    void GetRecIds(std::int32_t key, std::int32_t &id1, std::int32_t &id2) const;
    void SetRecIds(std::int32_t key, std::int32_t id1, std::int32_t id2);

    // Decodes the state's read plan after a Modbus read into value and status.
    void ConvertRegisters(std::int32_t key);

    // Server path: store the record, evaluate it, notify readers, then commit. A value that is
    // not a finite number is no reading: a status that would show it (valid or beyond a limit)
    // becomes a faulty answer, and the value 0.
    void StoreServerValue(std::int32_t key, TDateTime time, std::int32_t status, double value)
    {
        if (TInUnitStateV4 *s = FindState(key)) {
            const bool finite = std::isfinite(value);
            s->Time = time;
            s->Status = finite || !ChannelStatus::CarriesValue(status) ? status : ChannelStatus::FaultyAnswer;
            s->Value = finite ? value : 0;
        }
    }
    void EvaluateServerValue(std::int32_t key)
    {
        if (TInUnitStateV4 *s = FindState(key))
            Evaluate(*s);
    }
    void CommitValue(std::int32_t key)
    {
        if (TInUnitStateV4 *s = FindState(key))
            s->KeepAsPrevious();
    }

    // Alarm assignments of this channel's statuses.
    int AssignAlarm(std::int32_t status, std::int32_t alarmId) { return AlarmMaker.AddAlarm(status, alarmId); }
    void ClearAlarmLists() { AlarmMaker.Clear(); }
    // Raises the alarms listed for the live status (nothing for status 0).
    void RaiseAlarms(TAlarmStates &alarms) const;

    // Status text from the unit's type, empty when none describes it.
    QString StatusDescription(std::int32_t status) const;

private:
    void Evaluate(TInUnitStateV4 &s) const
    {
        if (s.Status == ChannelStatus::Valid) {
            if (s.Value > Max)
                s.Status = ChannelStatus::AboveMax;
            if (!(s.Value >= Min))
                s.Status = ChannelStatus::BelowMin;
        }
        if (s.Status != 0 && s.Status != s.PrevStatus)
            s.ErrStart = s.Time;
    }

    std::int32_t channelId_ = 0;
    // The live state sits inside the channel, beside its limits: applying a current value
    // touches one object instead of chasing a list.
    std::optional<TInUnitStateV4> live_;
    std::vector<std::unique_ptr<TInUnitStateV4>> others_;
};

// Decodes the words of one value register by its type code, first word most significant.
// False when the code carries no value or too few words were read.
bool DecodeRegisterValue(std::int32_t code, const std::uint16_t *words, int count, double &value);

}  // namespace mervalo
