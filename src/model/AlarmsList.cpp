/*
 * Stores alarm definitions, each owned by a unique_ptr in items_ in insertion order, with a name
 * hash and an id map pointing at the same objects. Every edit updates all three together, and each
 * public method holds mutex_ for its whole body. New ids come from MaxID_ + 1 unless a caller
 * supplies one. Evaluation uses three id sets: BeginPass clears the raised set, RaiseAlarm fills
 * it, and CommitPass makes it the active set and drops acknowledgements of alarms that are no
 * longer active.
 */
#include "model/AlarmsList.h"

#include <algorithm>

namespace mervalo {

// Code units at or below U+0020 count as blanks, so "  Pump\t" gives "Pump" and an all-blank name
// gives an empty string.
QString TalarmsList::TrimName(const QString &name) {
    qsizetype begin = 0, end = name.size();
    while (begin < end && name[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && name[end - 1].unicode() <= u' ')
        --end;
    return name.mid(begin, end - begin);
}

int TalarmsList::AddAlarm(const QString &name, const QString &desc) {
    std::lock_guard lock(mutex_);
    // The id is derived under the lock, so two concurrent adds cannot both get MaxID_ + 1; a fresh
    // list hands out 0 first.
    return AddLocked(MaxID_ + 1, name, desc);
}

int TalarmsList::AddAlarmWithId(std::int32_t id, const QString &name, const QString &desc) {
    std::lock_guard lock(mutex_);
    return AddLocked(id, name, desc);
}

// Callers hold mutex_. The checks run in this order, so a blank name reports kNameEmpty even when
// the id is also taken.
int TalarmsList::AddLocked(std::int32_t id, const QString &name, const QString &desc) {
    const QString trimmed = TrimName(name);
    if (trimmed.isEmpty())
        return kNameEmpty;
    if (IdIndex.contains(id))
        return kIdUsedOrMissing;
    if (NameIndex.contains(trimmed))
        return kNameUsed;
    // Each alarm lives on the heap, so the raw pointers in both indexes stay valid when items_
    // reallocates.
    auto alarm = std::make_unique<Talarm>(id, trimmed, desc);
    Talarm *raw = alarm.get();
    items_.push_back(std::move(alarm));
    // An explicit id may be lower than MaxID_, so MaxID_ only grows.
    MaxID_ = std::max(MaxID_, id);
    NameIndex.insert(trimmed, raw);
    IdIndex.emplace(id, raw);
    return kOk;
}

int TalarmsList::ChangeAlarm(std::int32_t id, const QString &name, const QString &desc) {
    const QString trimmed = TrimName(name);
    if (trimmed.isEmpty())
        return kNameEmpty;
    std::lock_guard lock(mutex_);
    const auto found = IdIndex.find(id);
    if (found == IdIndex.end())
        return kIdUsedOrMissing;
    Talarm *alarm = found->second;
    const auto owner = NameIndex.constFind(trimmed);
    // A name already owned by the alarm being changed is allowed, so a call may change only the
    // description.
    if (owner != NameIndex.cend() && owner.value() != alarm)
        return kNameUsed;
    NameIndex.remove(alarm->AlarmName);
    NameIndex.insert(trimmed, alarm);
    alarm->AlarmName = trimmed;
    alarm->AlarmDesc = desc;
    return kOk;
}

int TalarmsList::DeleteAlarm(std::int32_t id) {
    std::lock_guard lock(mutex_);
    const auto found = IdIndex.find(id);
    if (found == IdIndex.end())
        return kIdUsedOrMissing;
    Talarm *alarm = found->second;
    NameIndex.remove(alarm->AlarmName);
    IdIndex.erase(found);
    // Erasing from items_ destroys the alarm, so its name is used to clear NameIndex before this
    // step. MaxID_ is left as it is, so AddAlarm does not hand out the id again.
    std::erase_if(items_, [alarm](const auto &item) { return item.get() == alarm; });
    return kOk;
}

const Talarm *TalarmsList::FindAlarm(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = IdIndex.find(id);
    return found == IdIndex.end() ? nullptr : found->second;
}

bool TalarmsList::Exists(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    return IdIndex.contains(id);
}

QString TalarmsList::NameOf(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = IdIndex.find(id);
    return found == IdIndex.end() ? QString() : found->second->AlarmName;
}

int TalarmsList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

std::int32_t TalarmsList::MaxID() const {
    std::lock_guard lock(mutex_);
    return MaxID_;
}

std::vector<Talarm> TalarmsList::Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<Talarm> copy;
    copy.reserve(items_.size());
    for (const auto &item : items_)
        copy.push_back(*item);
    return copy;
}

void TalarmsList::BeginPass() {
    std::lock_guard lock(mutex_);
    RaisedIds.clear();
}

void TalarmsList::RaiseAlarm(std::int32_t id) {
    std::lock_guard lock(mutex_);
    RaisedIds.insert(id);
}

void TalarmsList::CommitPass() {
    std::lock_guard lock(mutex_);
    ActiveIds = RaisedIds;
    // With active {3,5}, acknowledged {3,5} and a pass raising {5,7}, active becomes {5,7} and
    // acknowledged {5}. Alarm 7 is then unacknowledged, and 3 counts as unacknowledged if it
    // returns.
    std::erase_if(AcknowledgedIds, [this](std::int32_t id) { return !ActiveIds.contains(id); });
}

void TalarmsList::AcknowledgeAll() {
    std::lock_guard lock(mutex_);
    // Only alarms active at this moment are acknowledged; any raised by a later pass show as
    // unacknowledged.
    AcknowledgedIds = ActiveIds;
}

bool TalarmsList::IsUnacknowledged(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    return ActiveIds.contains(id) && !AcknowledgedIds.contains(id);
}

bool TalarmsList::IsActive(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    return ActiveIds.contains(id);
}

}  // namespace mervalo
