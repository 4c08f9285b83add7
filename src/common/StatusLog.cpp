#include "common/StatusLog.h"

#include <algorithm>

namespace mervalo {

TStatusLog &TStatusLog::Instance() {
    static TStatusLog log;
    return log;
}

void TStatusLog::Log(const QString &text, TLogLevel level) {
    TLogEntry entry;
    entry.Time = Now();
    entry.Text = text;
    entry.Level = level;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        count = entries_.size();
    }
    std::shared_lock listening(listenerMutex_);
    if (listener_) listener_->EntryAppended(entry, count);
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
    return entries_;
}

void TStatusLog::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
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
        if (!std::any_of(slots_.begin(), slots_.end(), [slot](const auto &s) { return s.get() == slot; })) return;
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
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [slot](const auto &s) { return s.get() == slot; }),
                 slots_.end());
    slot = nullptr;
}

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
    std::unique_lock lock(listenerMutex_);
    listener_ = listener;
}

void Log(const QString &text, TLogLevel level) { TStatusLog::Instance().Log(text, level); }

}  // namespace mervalo
