/*
 * Keeps the log lines in a bounded deque and the workers' status slots in a vector, both under one
 * mutex. Each change raises a revision number that changed lines carry, so ChangesSince can hand a
 * view only what moved since it last looked. An error line that repeats is folded into its recent
 * twin instead of being appended. The single listener is told about each line or slot change after
 * the mutex is released, under a shared lock that SetListener takes exclusively.
 */
#include "common/StatusLog.h"

#include "common/Translate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervalo {

QString LogLineText(const TLogEntry &entry) {
    // A Repeats value of 3 gives "text (repeated 3 times)"; the "%d" of the chosen plural form is
    // replaced by hand.
    if (entry.Repeats <= 1) return entry.Text;
    QString counted = TranslatePlural(" (repeated %d time)", " (repeated %d times)", entry.Repeats);
    counted.replace(QStringLiteral("%d"), QString::number(entry.Repeats));
    return entry.Text + counted;
}

TStatusLog &TStatusLog::Instance() {
    static TStatusLog log;
    return log;
}

void TStatusLog::Log(const QString &text, TLogLevel level) { LogAt(Now(), text, level); }

void TStatusLog::LogAt(TDateTime time, const QString &text, TLogLevel level) {
    TLogEntry logged;
    {
        std::lock_guard lock(mutex_);
        ++revision_;
        // Only error lines are folded; an info line is always appended, even when it is identical
        // to the one before.
        TLogEntry *line = level == TLogLevel::Error ? repeatedLine(time, text) : nullptr;
        if (line) {
            // The count stops at the int32 maximum instead of wrapping, while LastTime and
            // Revision still move on.
            if (line->Repeats < std::numeric_limits<std::int32_t>::max()) ++line->Repeats;
            line->LastTime = time;
            line->Revision = revision_;
        } else {
            TLogEntry entry;
            entry.Time = time;
            entry.LastTime = time;
            entry.Text = text;
            entry.Level = level;
            entry.Seq = nextSeq_++;
            entry.Revision = revision_;
            entries_.push_back(std::move(entry));
            // The capacity is at least 1, so dropOldest never removes the line just pushed, and
            // the reference to the back stays valid.
            dropOldest();
            line = &entries_.back();
        }
        // The listener gets this copy, taken under the lock, and runs only after the mutex is
        // released.
        logged = *line;
    }
    std::shared_lock listening(listenerMutex_);
    if (listener_) listener_->EntryLogged(logged);
}

TLogEntry *TStatusLog::repeatedLine(TDateTime time, const QString &text) {
    // The window in days: 10000 / 86400000 ≈ 0.000116; with abs, a line logged with an earlier
    // time matches too.
    constexpr double window = kRepeatWindowMs / kMsPerDay;
    std::size_t looked = 0;
    // Only the newest 8 lines are searched, so an error with 8 other lines after its last
    // occurrence opens a new line.
    for (auto it = entries_.rbegin(); it != entries_.rend() && looked < kRepeatLookBack; ++it, ++looked) {
        if (it->Level == TLogLevel::Error && it->Text == text && std::abs(time - it->LastTime) <= window)
            return &*it;
    }
    return nullptr;
}

void TStatusLog::dropOldest() {
    while (entries_.size() > capacity_) entries_.pop_front();
}

std::size_t TStatusLog::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

TLogEntry TStatusLog::Entry(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < entries_.size() ? entries_[index] : TLogEntry{};
}

std::vector<TLogEntry> TStatusLog::Entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

TLogChanges TStatusLog::ChangesSince(std::uint64_t revision) const {
    std::lock_guard lock(mutex_);
    TLogChanges changes;
    changes.Revision = revision_;
    // With no lines kept, FirstSeq is the next number to be issued, so a view learns that
    // everything it held was dropped.
    changes.FirstSeq = entries_.empty() ? nextSeq_ : entries_.front().Seq;
    // Only the newest lines are ever counted again, so once a few lines in a row are older
    // than the view, everything before them is too.
    std::size_t untouched = 0;
    // The scan stops after 8 lines at or below the given revision; the changed lines, found newest
    // first, are then reversed to oldest first.
    for (auto it = entries_.rbegin(); it != entries_.rend() && untouched < kRepeatLookBack; ++it) {
        if (it->Revision > revision)
            changes.Lines.push_back(*it);
        else
            ++untouched;
    }
    std::reverse(changes.Lines.begin(), changes.Lines.end());
    return changes;
}

void TStatusLog::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // nextSeq_ is kept, so numbering goes on, and FirstSeq then equals it; the raised revision
    // marks the change.
    ++revision_;
}

void TStatusLog::SetCapacity(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    // A capacity of zero is raised to 1, so the newest line always survives.
    capacity_ = std::max<std::size_t>(capacity, 1);
    dropOldest();
    ++revision_;
}

TStatusSlot *TStatusLog::RegisterSlot() {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::make_unique<TStatusSlot>());
    return slots_.back().get();
}

void TStatusLog::UpdateSlot(TStatusSlot *slot, const QString &text, std::int32_t progress, bool active) {
    if (!slot) return;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer's value is compared, so a released or unknown slot is ignored without
        // being touched.
        if (!std::any_of(slots_.begin(), slots_.end(), [slot](const auto &s) { return s.get() == slot; })) return;
        // The slot's time is the moment of this update, not a time given by the caller.
        slot->Time = Now();
        slot->Text = text;
        slot->Progress = progress;
        slot->Active = active;
    }
    std::shared_lock listening(listenerMutex_);
    if (listener_) listener_->SlotUpdated(slot);
}

void TStatusLog::ReleaseSlot(TStatusSlot *&slot) {
    if (!slot) return;
    std::lock_guard lock(mutex_);
    // Erasing the owning pointer frees the slot; the caller's pointer is set to null whether or
    // not it was registered.
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [slot](const auto &s) { return s.get() == slot; }),
                 slots_.end());
    slot = nullptr;
}

// SlotCopy returns an empty slot for a pointer that has been released since this list was taken.
std::vector<const TStatusSlot *> TStatusLog::Slots() const {
    std::lock_guard lock(mutex_);
    std::vector<const TStatusSlot *> out;
    out.reserve(slots_.size());
    for (const auto &s : slots_) out.push_back(s.get());
    return out;
}

TStatusSlot TStatusLog::SlotCopy(const TStatusSlot *slot) const {
    std::lock_guard lock(mutex_);
    for (const auto &s : slots_)
        if (s.get() == slot) return *s;
    return {};
}

bool TStatusLog::HasSlot(const TStatusSlot *slot) const {
    std::lock_guard lock(mutex_);
    return std::any_of(slots_.begin(), slots_.end(), [slot](const auto &s) { return s.get() == slot; });
}

void TStatusLog::SetListener(StatusLogListener *listener) {
    // The exclusive lock waits until every listener call in progress, each holding the shared
    // lock, has returned.
    std::unique_lock lock(listenerMutex_);
    listener_ = listener;
}

// Every thread's free call goes to the one process-wide instance.
void Log(const QString &text, TLogLevel level) { TStatusLog::Instance().Log(text, level); }

}  // namespace mervalo
