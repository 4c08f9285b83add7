/*
 * Turns the register answers of an input channel into a scaled value and a status, separately for
 * each state key. Each channel keeps a live state under key 0 and any further states in a list. A
 * state's read plan is built from the type's register layout. ConvertRegisters decodes the answers
 * in that plan, applies the multiplier and divisor, and checks the limits. The resulting status
 * selects the alarm ids that TalarmMaker keeps for it, and RaiseAlarms raises them. The accessors
 * return 0 for a key that has no state.
 */
#include "model/InUnitV4.h"

#include "model/ModelPorts.h"
#include "model/UnitV4.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervalo {

namespace {

// NaN maps to 0 and values beyond the int32 range clamp to its ends, because casting such a double
// is undefined.
std::int32_t SaturatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool DecodeRegisterValue(std::int32_t code, const std::uint16_t *words, int count, double &value)
{
    // The low four bits of the code give the word count, 1 to 4. Words are joined most significant
    // first, so {0x0001, 0x0002} gives 0x00010002.
    const int needed = code & 0xF;
    if (code < 0 || needed < 1 || needed > 4 || count < needed)
        return false;
    std::uint64_t raw = 0;
    for (int i = 0; i < needed; ++i)
        raw = (raw << 16) | words[i];
    switch (code) {
    case RegCode::SInt16:
        // The low 16 bits are read as signed: 0xFFFF gives -1.
        value = static_cast<std::int16_t>(raw);
        return true;
    case RegCode::UInt16:
    case RegCode::UInt32:
    case RegCode::UInt48:
    case RegCode::UInt64:
        value = static_cast<double>(raw);
        return true;
    case RegCode::SInt32:
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
        return true;
    case RegCode::SInt48: {
        // Sign-extend bit 47.
        const std::uint64_t sign = std::uint64_t{1} << 47;
        // Raw 0x800000000000 becomes -2^47, while 0x7FFFFFFFFFFF stays positive.
        value = static_cast<double>(static_cast<std::int64_t>((raw ^ sign) - sign));
        return true;
    }
    case RegCode::SInt64:
        value = static_cast<double>(static_cast<std::int64_t>(raw));
        return true;
    default:
        return false;
    }
}

TInUnitStateV4::TInUnitStateV4(std::int32_t key, const TPomRegV4 &plan) : Key(key)
{
    // The first group asks for the value registers, plus the status register when one is set. A
    // channel whose decimal point is not programmed gets a second group for the point register.
    TRegGroup *values = ReadPlan.AddGroup();
    values->Add(static_cast<std::uint16_t>(plan.Register), plan.RegCount, plan.RegType);
    if (plan.StatReg > 0)
        values->Add(static_cast<std::uint16_t>(plan.StatReg), 1, RegCode::StatusReg);
    if (!plan.IsProgPoint)
        ReadPlan.AddGroup()->Add(static_cast<std::uint16_t>(plan.PointReg), 1, RegCode::PointReg);
}

int TalarmMaker::AddAlarm(std::int32_t status, std::int32_t alarmId)
{
    // operator[] creates an empty list for an unseen status. An id already listed for that status
    // returns -1 and is not added twice.
    auto &list = lists_[status];
    if (std::find(list.begin(), list.end(), alarmId) != list.end())
        return -1;
    list.push_back(alarmId);
    return 0;
}

void TalarmMaker::Clear()
{
    for (auto &entry : lists_)
        entry.second.clear();
}

bool TalarmMaker::Purge(const TAlarmStates &alarms)
{
    bool removed = false;
    // Drops every id the alarm states no longer know; the result is true if any list shrank.
    for (auto &entry : lists_) {
        auto &list = entry.second;
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](std::int32_t id) { return !alarms.AlarmExists(id); }),
                   list.end());
        removed = removed || list.size() != before;
    }
    return removed;
}

const std::vector<std::int32_t> *TalarmMaker::AlarmsFor(std::int32_t status) const
{
    auto it = lists_.find(status);
    return it == lists_.end() ? nullptr : &it->second;
}

TInUnitV4::TInUnitV4(TUnitV4 *unit, const TPomRegV4 *typeReg)
    : TPomRegV4(*typeReg), Unit(unit), TypeReg(typeReg)
{
    // Every channel starts with a live state.
    AddState(0);
}

void TInUnitV4::SetChannelId(std::int32_t id)
{
    if (id == channelId_)
        return;
    channelId_ = id;
    // The unit is told only when the id actually changes.
    if (Unit)
        Unit->ChannelIdsChanged();
}

TInUnitStateV4 *TInUnitV4::AddState(std::int32_t key)
{
    // Adding an existing key returns that state rather than creating a second one.
    if (TInUnitStateV4 *existing = FindState(key))
        return existing;
    // The read plan follows the type's register layout; the channel keeps its own divisor.
    const TPomRegV4 &plan = TypeReg ? *TypeReg : static_cast<const TPomRegV4 &>(*this);
    // Key 0 is held in live_; every other key goes into others_, in the order added.
    if (key == 0)
        return &live_.emplace(key, plan);
    others_.push_back(std::make_unique<TInUnitStateV4>(key, plan));
    return others_.back().get();
}

std::vector<TInUnitStateV4 *> TInUnitV4::States() const
{
    std::vector<TInUnitStateV4 *> all;
    // The live state comes first, then the others in the order they were added.
    if (TInUnitStateV4 *live = FindState(0))
        all.push_back(live);
    for (const auto &s : others_)
        all.push_back(s.get());
    return all;
}

void TInUnitV4::RemoveState(std::int32_t key)
{
    if (key == 0) {
        live_.reset();
        return;
    }
    // Removing a key that has no state does nothing.
    others_.erase(std::remove_if(others_.begin(), others_.end(), [key](const auto &s) { return s->Key == key; }),
                  others_.end());
}

double TInUnitV4::GetValue(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->Value : 0;
}

std::int32_t TInUnitV4::GetStatus(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->Status : 0;
}

TDateTime TInUnitV4::GetTime(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->Time : 0;
}

std::int32_t TInUnitV4::GetPrevStatus(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->PrevStatus : 0;
}

double TInUnitV4::GetPrevValue(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->PrevValue : 0;
}

std::int32_t TInUnitV4::GetPrevRecId(std::int32_t key) const
{
    const TInUnitStateV4 *s = FindState(key);
    return s ? s->PrevRecId1 : 0;
}

void TInUnitV4::GetRecIds(std::int32_t key, std::int32_t &id1, std::int32_t &id2) const
{
    const TInUnitStateV4 *s = FindState(key);
    id1 = s ? s->RecId1 : 0;
    id2 = s ? s->RecId2 : 0;
}

void TInUnitV4::SetRecIds(std::int32_t key, std::int32_t id1, std::int32_t id2)
{
    if (TInUnitStateV4 *s = FindState(key)) {
        s->RecId1 = id1;
        s->RecId2 = id2;
    }
}

void TInUnitV4::ConvertRegisters(std::int32_t key)
{
    TInUnitStateV4 *s = FindState(key);
    if (!s)
        return;
    // The stored PointValue is the divisor only for programmed points and key 1; otherwise the
    // divisor is 1 unless a point register answers.
    double divisor = (IsProgPoint || key == 1) ? PointValue : 1;
    // The previous reading is kept first. Value, Status and RecId1 are then reset, so a failed
    // read leaves no stale value behind.
    s->KeepAsPrevious();
    s->Value = 0;
    s->Status = 0;
    s->RecId1 = -1;

    constexpr int kNoOutcome = -1;
    int outcome = kNoOutcome;
    bool stop = false;
    for (const auto &group : s->ReadPlan) {
        for (const auto &r : *group) {
            // The first unanswered register ends the walk. For keys other than 1 the outcome
            // becomes Timeout; for key 1 it keeps the last answered register's status, or stays at
            // no outcome.
            if (!r->Answered) {
                if (key != 1)
                    outcome = AskStatus::Timeout;
                stop = true;
                break;
            }
            // Clearing the flag means the next conversion sees only fresh answers.
            r->ClearAnswered();
            s->Time = r->Time;
            outcome = r->AskStatus;
            // Any outcome other than Done or Exception stops decoding, and the switch below maps
            // that outcome to a status.
            if (outcome != AskStatus::Done && outcome != AskStatus::Exception) {
                stop = true;
                break;
            }
            const std::uint16_t first = r->Values.empty() ? 0 : r->Values[0];
            switch (r->Kind) {
            case RegCode::StatusReg:
                s->Status = first & StatRegMask;
                break;
            case RegCode::PointReg:
                // A point register holding 2 gives divisor 100, and 100 is stored as the channel's
                // PointValue.
                divisor = std::pow(10.0, first);
                PointValue = SaturatedInt(divisor);
                break;
            default:
                // Under an exception, the first word is the device's code, and it is kept as the
                // status.
                if (outcome == AskStatus::Exception) {
                    s->Status = first;
                } else if (!DecodeRegisterValue(r->Kind, r->Values.data(), static_cast<int>(r->Values.size()),
                                                s->Value)) {
                    // A register that cannot be decoded is a faulty answer, never a valid 0.
                    s->Status = ChannelStatus::FaultyAnswer;
                }
                break;
            }
        }
        if (stop)
            break;
    }

    switch (outcome) {
    case AskStatus::Done:
        // Scaling runs only when no status was set. Raw 1234 with multiplier 1 and point register
        // 2 gives 12.34. The minimum test is written negated so that NaN also counts as below
        // minimum, and because it runs after the maximum test it wins when both apply.
        if (s->Status == 0) {
            const double multiplier = TypeReg ? TypeReg->Multiplier : Multiplier;
            if (multiplier != 1.0)
                s->Value *= multiplier;
            if (divisor != 0.0)
                s->Value /= divisor;
            if (s->Value > Max)
                s->Status = ChannelStatus::AboveMax;
            if (!(s->Value >= Min))
                s->Status = ChannelStatus::BelowMin;
        }
        break;
    case AskStatus::Exception:
        // An exception without a code (a data-logger sample marked invalid that holds 0) is
        // still no value; it must not pass for a valid 0.
        if (s->Status == 0)
            s->Status = ChannelStatus::NoAnswer;
        break;
    case AskStatus::Error:
    case AskStatus::CrcError:
        s->Status = ChannelStatus::FaultyAnswer;
        break;
    default:
        // Timeout, the outcomes that mean no transaction took place (port closed, retries
        // still running) and a data-logger state of which no register was answered: no value
        // was read, so none may be reported valid.
        s->Status = ChannelStatus::NoAnswer;
        break;
    }
    // ErrStart records when a new nonzero status first appeared; a status that repeats keeps its
    // original start.
    if (s->Status != 0 && s->Status != s->PrevStatus)
        s->ErrStart = s->Time;
}

void TInUnitV4::RaiseAlarms(TAlarmStates &alarms) const
{
    // Alarms follow the live state, or the first other state when there is no live one; status 0
    // raises nothing.
    const TInUnitStateV4 *first = live_ ? &*live_ : (others_.empty() ? nullptr : others_.front().get());
    const std::int32_t status = first ? first->Status : 0;
    if (status == 0)
        return;
    if (const auto *list = AlarmMaker.AlarmsFor(status)) {
        for (std::int32_t id : *list)
            alarms.RaiseAlarm(id);
    }
}

QString TInUnitV4::StatusDescription(std::int32_t status) const
{
    // The description comes from the unit's type, and is empty when there is no unit or no type.
    if (Unit && Unit->Type)
        return Unit->Type->StatusDescription(status);
    return QString();
}

}  // namespace mervalo
