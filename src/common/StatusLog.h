#pragma once
// The process-wide status log: timestamped entries any thread may append, and status slots
// in which long-running workers show what they are doing. This is the data side; the
// status-log frame on the main window views it. Appends are serialised by one lock held
// only for the copy, so any thread may call in at any time.
//
// A peer that fails in a loop must not fill the memory: an error line that repeats within a
// short time is counted on the line it repeats, and only the newest lines are kept.

#include "common/DateTime.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace mervalo {

enum class TLogLevel : std::uint8_t { Error = 0, Info = 1 };

struct TLogEntry {
    TDateTime Time = 0;  // a counted line keeps the time it first appeared
    QString Text;
    TLogLevel Level = TLogLevel::Info;
    std::int32_t Progress = -1;  // -1: no gauge
    bool Active = false;
    // Log lines only.
    std::uint64_t Seq = 0;       // numbers the lines in order; never reused, also not after Clear
    std::uint64_t Revision = 0;  // the log's revision when the line last changed
    TDateTime LastTime = 0;      // the latest occurrence
    std::int32_t Repeats = 1;    // occurrences counted on this line
};

// A worker's status slot. Owned by the status log; workers keep the pointer until ReleaseSlot.
using TStatusSlot = TLogEntry;

// The line as shown: the text, and how often it occurred when more than once.
QString LogLineText(const TLogEntry &entry);

// What a view has to catch up with since the revision it last saw.
struct TLogChanges {
    std::uint64_t Revision = 0;    // to pass next time
    std::uint64_t FirstSeq = 0;    // lines numbered below it were dropped
    std::vector<TLogEntry> Lines;  // lines appended or counted since, in order
};

// What the view is told; called on the appending thread, so a view hands it to its own thread.
// A call must not wait for the thread that removes the listener.
class StatusLogListener {
public:
    virtual ~StatusLogListener() = default;
    // A line was appended, or an error line counted again (entry.Repeats above 1).
    virtual void EntryLogged(const TLogEntry &entry) = 0;
    virtual void SlotUpdated(const TStatusSlot *slot) = 0;
};

class TStatusLog {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    // An identical error line within this time of its last occurrence is counted, not added,
    // when it is among the newest few lines (so two errors taking turns are counted too).
    static constexpr double kRepeatWindowMs = 10000;
    static constexpr std::size_t kRepeatLookBack = 8;

    static TStatusLog &Instance();

    void Log(const QString &text, TLogLevel level);
    // Log with the time given instead of now.
    void LogAt(TDateTime time, const QString &text, TLogLevel level);
    // The kept lines, oldest first.
    std::size_t Count() const;
    TLogEntry Entry(std::size_t index) const;
    std::vector<TLogEntry> Entries() const;
    TLogChanges ChangesSince(std::uint64_t revision) const;
    // Drops everything (tests and a fresh start only).
    void Clear();
    // How many lines are kept; the oldest go first.
    void SetCapacity(std::size_t capacity);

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
    // The line an error repeats, or null.
    TLogEntry *repeatedLine(TDateTime time, const QString &text);
    void dropOldest();

    mutable std::mutex mutex_;
    std::deque<TLogEntry> entries_;
    std::size_t capacity_ = kDefaultCapacity;
    std::uint64_t nextSeq_ = 1;
    std::uint64_t revision_ = 0;
    std::vector<std::unique_ptr<TStatusSlot>> slots_;
    // Held shared across each call to the listener, exclusively to replace it.
    std::shared_mutex listenerMutex_;
    StatusLogListener *listener_ = nullptr;
};

// The two free functions every thread uses.
void Log(const QString &text, TLogLevel level = TLogLevel::Info);
inline void LogError(const QString &text) { Log(text, TLogLevel::Error); }

}  // namespace mervalo
