#pragma once
// The process-wide status log: timestamped entries any thread may append, and status slots
// in which long-running workers show what they are doing. This is the data side; the
// status-log frame on the main window views it. Appends are serialised by one lock held
// only for the copy, so any thread may call in at any time.

#include "common/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace mervalo {

enum class TLogLevel : std::uint8_t { Error = 0, Info = 1 };

struct TLogEntry {
    TDateTime Time = 0;
    QString Text;
    TLogLevel Level = TLogLevel::Info;
    std::int32_t Progress = -1;  // -1: no gauge
    bool Active = false;
};

// A worker's status slot. Owned by the status log; workers keep the pointer until ReleaseSlot.
using TStatusSlot = TLogEntry;

// What the view is told; called on the appending thread, so a view hands it to its own thread.
// A call must not wait for the thread that removes the listener.
class StatusLogListener {
public:
    virtual ~StatusLogListener() = default;
    virtual void EntryAppended(const TLogEntry &entry, std::size_t count) = 0;
    virtual void SlotUpdated(const TStatusSlot *slot) = 0;
};

class TStatusLog {
public:
    static TStatusLog &Instance();

    void Log(const QString &text, TLogLevel level);
    std::size_t Count() const;
    TLogEntry Entry(std::size_t index) const;
    std::vector<TLogEntry> Entries() const;
    // Drops everything (tests and a fresh start only).
    void Clear();

    TStatusSlot *RegisterSlot();
    void UpdateSlot(TStatusSlot *slot, const QString &text, std::int32_t progress, bool active);
    // Removes and frees the slot and clears the caller's reference.
    void ReleaseSlot(TStatusSlot *&slot);
    // Copies of the slots in registration order, for the rotation.
    std::vector<const TStatusSlot *> Slots() const;
    TStatusSlot SlotCopy(const TStatusSlot *slot) const;
    bool HasSlot(const TStatusSlot *slot) const;

    // Null removes the listener; returns once no call to the previous one is in progress, so
    // a view may be destroyed right after.
    void SetListener(StatusLogListener *listener);

private:
    mutable std::mutex mutex_;
    std::vector<TLogEntry> entries_;
    std::vector<std::unique_ptr<TStatusSlot>> slots_;
    // Held shared across each call to the listener, exclusively to replace it.
    std::shared_mutex listenerMutex_;
    StatusLogListener *listener_ = nullptr;
};

// The two free functions every thread uses.
void Log(const QString &text, TLogLevel level = TLogLevel::Info);
inline void LogError(const QString &text) { Log(text, TLogLevel::Error); }

}  // namespace mervalo
