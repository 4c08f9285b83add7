/*
 * Implements the unit's construction from its type, and its walks and lookups over the members it
 * owns. The constructor turns each register definition of the type into an owned input channel,
 * output channel or parameter, then adds the alarm outputs chosen by the type id. Every member
 * name carries the unit id. Deletion goes through SetDeleted, which invalidates the owning list's
 * channel index. Each cursor walk takes a cursor that starts at -1, moves it onto the member it
 * returns, and returns none after the last member.
 */
#include "model/UnitV4.h"

#include "common/Translate.h"
#include "model/ModelPorts.h"
#include "model/UnitListV4.h"

namespace mervalo {

TOutUnitV4::TOutUnitV4(TUnitV4 *unit, const TOutRegV4 &reg)
    : RegId(reg.RegId), Register(reg.Register), RegCount(reg.RegCount), IfPoint(reg.IfPoint),
      PointReg(reg.PointReg), PointRegMask(reg.PointRegMask), Unit(unit)
{
}

TAlarmUnitV4::TAlarmUnitV4(TUnitV4 *unit, std::int32_t index, const QString &name)
    : Unit(unit), Index(index), Name(name)
{
}

void TAlarmUnitV4::ComputeOutput(const TAlarmStates &alarms)
{
    // Keeps the previous output, then takes the highest value among alarms that are still
    // unacknowledged. The level starts at 0, so with no such alarm the output is 0. Example:
    // AlarmValues {5: 32, 7: 128} with only alarm 5 unacknowledged gives 32.
    PrevValue = CurrValue;
    std::int64_t level = 0;
    for (const auto &[id, value] : AlarmValues) {
        if (alarms.IsUnacknowledged(id) && value > level)
            level = value;
    }
    CurrValue = static_cast<std::int32_t>(level);
}

bool TAlarmUnitV4::Purge(const TAlarmStates &alarms)
{
    bool removed = false;
    // erase returns the next element, so the iterator is advanced only when nothing was erased;
    // this keeps every element checked exactly once.
    for (auto it = AlarmValues.begin(); it != AlarmValues.end();) {
        if (!alarms.AlarmExists(it->first)) {
            it = AlarmValues.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// lock() yields an empty holder when the type is not owned by a shared_ptr. In that case the unit
// still points at the type but does not keep it alive.
TUnitV4::TUnitV4(TConfigStore *store, std::int32_t mbAddress, std::int32_t unitId, const TTypeV4 *type)
    : Store(store), AddDate(Now()), UnitId(unitId), TypeId(type ? type->Id : -1), Type(type),
      MBAddress(mbAddress), typeHold_(type ? type->weak_from_this().lock() : nullptr)
{
    // With no type the unit keeps TypeId -1, an empty name and no channels, outputs, parameters or
    // alarm outputs.
    if (!type)
        return;
    Name = QStringLiteral("%1 (%2)").arg(type->Name).arg(unitId);
    for (const auto &reg : type->InRegs()) {
        auto ch = std::make_unique<TInUnitV4>(this, reg.get());
        ch->Name = QStringLiteral("%1 (%2)").arg(reg->Name).arg(unitId);
        inUnits_.push_back(std::move(ch));
    }
    for (const auto &reg : type->OutRegs()) {
        auto out = std::make_unique<TOutUnitV4>(this, *reg);
        out->Name = QStringLiteral("%1 (%2) ").arg(type->Name).arg(unitId) + Translate("(output)");
        outUnits_.push_back(std::move(out));
    }
    for (const auto &reg : type->OtherRegs())
        others_.push_back(std::make_unique<TOtherV4>(*reg));
    // Must come after Name is set, because the alarm output names are built from it.
    AddAlarmUnits();
}

void TUnitV4::AddAlarmUnits()
{
    // Types 8 and 12 get a single alarm output with index 1; type 68 gets eight, with indexes 1 to
    // 8; every other type gets none. ValueDescs pairs each output value with its label.
    if (TypeId == 8 || TypeId == 12) {
        auto au = std::make_unique<TAlarmUnitV4>(this, 1, Name);
        au->ValueDescs = {{0, Translate("none")},        {1, Translate("LED")},
                          {2, Translate("very short")},  {32, Translate("short")},
                          {64, Translate("long")},       {128, Translate("very long")},
                          {255, Translate("continous")}};
        alarmUnits_.push_back(std::move(au));
    } else if (TypeId == 68) {
        for (int i = 1; i <= 8; ++i) {
            auto au = std::make_unique<TAlarmUnitV4>(
                this, i, QStringLiteral("%1-%2 ").arg(Name).arg(i) + Translate("(alarm)"));
            au->ValueDescs = {{0, Translate("none")}, {1, Translate("active")}};
            alarmUnits_.push_back(std::move(au));
        }
    }
}

void TUnitV4::SetDeleted(bool deleted)
{
    // Returning when nothing changes avoids rebuilding the list's index without need.
    if (deleted_ == deleted)
        return;
    deleted_ = deleted;
    ChannelIdsChanged();
}

void TUnitV4::MarkDeleted()
{
    // DelDate is stamped only on the first deletion. The channel and output flags below are plain
    // field writes, so the index is invalidated only through SetDeleted.
    if (!deleted_) {
        DelDate = Now();
        SetDeleted(true);
    }
    for (auto &ch : inUnits_)
        ch->Deleted = true;
    for (auto &out : outUnits_)
        out->Deleted = true;
}

TInUnitV4 *TUnitV4::NextInUnit(int &cursor, bool withDeleted, bool withDisabled) const
{
    // A cursor below -1 restarts the walk at the first channel. Example: with three channels where
    // the second is deleted, a walk without deleted channels returns index 0, then 2, then none,
    // leaving the cursor at 2.
    if (cursor < -1)
        cursor = -1;
    const int n = static_cast<int>(inUnits_.size());
    while (cursor + 1 < n) {
        ++cursor;
        TInUnitV4 *ch = inUnits_[static_cast<std::size_t>(cursor)].get();
        if ((withDeleted || !ch->Deleted) && (withDisabled || !ch->IsDisabled()))
            return ch;
    }
    return nullptr;
}

TOutUnitV4 *TUnitV4::NextOutUnit(int &cursor, bool withDeleted) const
{
    if (cursor < -1)
        cursor = -1;
    const int n = static_cast<int>(outUnits_.size());
    while (cursor + 1 < n) {
        ++cursor;
        TOutUnitV4 *out = outUnits_[static_cast<std::size_t>(cursor)].get();
        if (withDeleted || !out->Deleted)
            return out;
    }
    return nullptr;
}

TAlarmUnitV4 *TUnitV4::NextAlarmUnit(int &cursor) const
{
    if (cursor < -1)
        cursor = -1;
    // No filter applies here: alarm outputs have no deleted or disabled flag.
    if (cursor + 1 >= static_cast<int>(alarmUnits_.size()))
        return nullptr;
    ++cursor;
    return alarmUnits_[static_cast<std::size_t>(cursor)].get();
}

TInUnitV4 *TUnitV4::FindInUnitByRegId(std::int32_t regId) const
{
    for (const auto &ch : inUnits_)
        if (ch->RegId == regId)
            return ch.get();
    return nullptr;
}

TOutUnitV4 *TUnitV4::FindOutUnitByRegId(std::int32_t regId) const
{
    for (const auto &out : outUnits_)
        if (out->RegId == regId)
            return out.get();
    return nullptr;
}

TInUnitV4 *TUnitV4::FindInUnitByRegister(std::int32_t reg) const
{
    for (const auto &ch : inUnits_)
        if (ch->Register == reg)
            return ch.get();
    return nullptr;
}

// Compares addresses only, so any pointer may be passed. A deleted channel or output gives -1, the
// same answer as a pointer the unit does not own.
int TUnitV4::MemberKind(const void *member) const
{
    for (const auto &ch : inUnits_)
        if (ch.get() == member)
            return ch->Deleted ? -1 : 1;
    for (const auto &out : outUnits_)
        if (out.get() == member)
            return out->Deleted ? -1 : 2;
    for (const auto &au : alarmUnits_)
        if (au.get() == member)
            return 3;
    return -1;
}

int TUnitV4::Save()
{
    // Without a store nothing is written and 0 is returned.
    return Store ? Store->SaveUnit(*this) : 0;
}

void TUnitV4::ChannelIdsChanged()
{
    // A unit not yet placed in a list has no index to invalidate.
    if (owner_)
        owner_->InvalidateIndex();
}

}  // namespace mervalo
