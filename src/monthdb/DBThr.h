#pragma once
// The measurement database writer: a thread that drains three queues of records into the
// monthly measurement files. The acquisition threads (operations thread, data-logger reader)
// only queue records; the writer opens, creates and writes the files. Records reach a file
// within about a second: each drain's writes to a file are one transaction.
//
// A write or commit that fails (a read-only or full file) closes the files; the writes not in
// them are held in memory, in order, with everything queued after them, and the files are
// opened again after a pause that grows from 1 s to kLongestRetrySeconds. Live records beyond
// kHeldRecords are dropped oldest first, whole cycles at a time: their slots get gap markers.
//
// Every row belongs to a slot of the measurement raster; a slot that holds a row of a channel
// takes no other (a clock that went back, a first read in a slot already stored).
//
// Producers call the Queue* operations, HasRoom, SetInterval, StartLive and CloseFiles from
// their own threads. The owner stops the writer with Terminate and WaitFor (the destructor does
// both): the writer drains what is queued, closes its files and ends.

#include "common/DateTime.h"
#include "common/Event.h"
#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace mervalo {

class TMainDBParamsV4;
class TInUnitV4;

class TDBThr {
public:
    using Clock = std::function<TDateTime()>;

    // dir ends in a path separator. params may be null (no gap markers then). The clock gives
    // the current date that picks the current month (the wall clock by default).
    TDBThr(const QString &dir, TMainDBParamsV4 *params, Clock clock = {});
    ~TDBThr();
    TDBThr(const TDBThr &) = delete;
    TDBThr &operator=(const TDBThr &) = delete;

    // Logging interval and the raster's base time of day; a span of 24 hours or more, or a
    // negative one, gives 0.
    void SetInterval(int seconds, int baseSeconds = 0);
    TDateTime Interval() const { return interval_.load(); }

    // Queues the channel's value state of the source (0 live, 1 data logger) and the changes
    // of its error episode. Called only by the operations thread (it owns the counters).
    void QueueChannel(TInUnitV4 &channel, int source);
    // The same for a value that lives outside the channel model (the reference server): the
    // value, its previous status and the begin of the previous episode. description is used
    // when an episode begins. Returns the record id; errorId gets the new episode's id, or -1.
    std::int32_t QueueValue(std::int32_t channelId, int source, TDateTime time, double value, std::int32_t status,
                            std::int32_t prevStatus, TDateTime prevErrStart, const QString &description,
                            std::int32_t &errorId);
    // Without root parameters, the channels that get gap markers (with them, the installed ones).
    void SetGapChannels(std::vector<std::int32_t> channelIds);
    // Queue hand-over; the record goes to the live or logger queue by its Source.
    void QueueMeasure(std::unique_ptr<TMeasureDB> record);
    void QueueError(std::unique_ptr<TErr> record);

    // The most live records held in memory while the files take no writes (kHeldRecords).
    void SetHeldLimit(int records) { heldLimit_ = records; }

    // The data-logger reader holds back while its own records pile up.
    bool HasRoom(int n) const;
    // Data-logger records queued and not yet handled for good: written and committed, or
    // dropped. The reader clears the logger's memory only when none are left, so a stop at any
    // instant leaves each record either in the files or still in the logger.
    int LoggerBacklog() const { return loggerOutstanding_.load(); }
    void StartLive();
    // Acquisition stopped: once the live records queued so far are written, the writer again
    // waits for StartLive, so the next data-logger read-out is written before new live values.
    void StopLive();
    // The writer closes both files at its next turn.
    void CloseFiles();

    void Terminate();
    void WaitFor();

    QString Directory() const { return Dir; }

    // The error text stored for a code when the device type has none.
    static QString DefaultErrorDescription(std::int32_t error);

    static constexpr int kRoom = 1000;
    // Live records held while the files take no writes: 50 hours of the demo installation
    // (33 channels every minute), a few megabytes.
    static constexpr int kHeldRecords = 100000;
    static constexpr int kLongestRetrySeconds = 10;
    // A gap of more slots than this gets markers for its first ones only.
    static constexpr qint64 kMaxGapMarkerSlots = 1440;
    // Open error episodes of earlier runs are looked for in the files of this many months,
    // the current one included.
    static constexpr int kEpisodeMonths = 13;

private:
    void Execute();
    void Drain(bool final);
    void WriteMeasure(const TMeasureDB &record);
    void WriteError(const TErr &record);
    void WriteErrorEnd(const TErrUpdate &record);
    // CurrentDb when the date lies in the current month, otherwise OtherDb, switched to the
    // date's month; null when the file cannot be opened or created. Without create, a missing
    // file gives null and leaves both as they were. A file is only ever made for a record.
    // Also null while the files are blocked, and when opening fails (that blocks them).
    TdbInfos *FileFor(TDateTime date, bool create = true);
    void CheckGap(TDateTime date);
    void WriteGapMarker(std::int32_t channelId, TDateTime date);

    // The raster slot of a date (the date itself without an interval) and whether the file
    // already holds a row of the channel in it.
    TDateTime SlotOf(TDateTime date) const;
    bool SlotHoldsRow(TdbInfos &db, std::int32_t channelId, TDateTime date);
    void NoteRow(TdbInfos &db, std::int32_t channelId, TDateTime date);
    // Runs the write in db, or holds it while the files are blocked; a failure blocks them.
    void Put(TdbInfos *db, TdbInfos::Write write);
    // The files failed: takes back what they did not keep, closes them, and waits.
    void Block(const QString &fileName, const QString &what, std::optional<TdbInfos::Write> failed = std::nullopt);
    // The pause is over: opens the files again and writes what was held. False while blocked.
    bool Resume(bool final);
    // Drops the oldest live records beyond the bound (the queue lock is held).
    void TrimLiveQueue();

    // Episodes that an earlier run left open (EndDate NULL): the first stored value of the
    // channel with another code ends them, at the channel's first gap marker before it when
    // there is one (the recording broke off there), else at that value's time.
    struct TOpenEpisode {
        TDateTime Begin = 0;
        std::int16_t Error = 0;
        bool Continued = false;  // a value of this run had its code: it goes on
        TDateTime BrokeOff = 0;  // the channel's first gap marker of this run after Begin
    };
    void LoadOpenEpisodes();
    // Ends the channel's open episodes of earlier runs whose code is not error, as of a value
    // at date; tells whether one with that code goes on.
    bool SettleOpenEpisodes(std::int32_t channelId, std::int32_t error, TDateTime date);
    TDateTime SearchLastTime(TDateTime date) const;
    std::vector<std::int32_t> GapChannelIds() const;
    void CommitAll();
    void CloseAll();
    void ReportFailure(const QString &fileName, const QString &what);

    TMainDBParamsV4 *Params;
    // Per channel and source, the code of the last value queued and the begin of its episode
    // (touched only by the caller of QueueChannel).
    struct TQueuedCode {
        std::int32_t Status = 0;
        TDateTime ErrStart = 0;
    };
    std::unordered_map<std::int64_t, TQueuedCode> lastQueued_;
    TdbInfos CurrentDb;
    TdbInfos OtherDb;
    std::vector<std::int32_t> gapChannels_;  // guarded by QueueLock
    std::int32_t NextMeasureId = 0;
    std::int32_t NextErrorId = 0;
    QString Dir;
    TDateTime LastTime = 0;
    TDateTime now_ = 0;  // the clock, read once per drain and after each commit
    bool LastTimeKnown = false;
    bool episodesLoaded_ = false;
    std::unordered_map<std::int32_t, std::vector<TOpenEpisode>> openEpisodes_;
    // Data-logger records queued and not yet handled; handled but not yet committed.
    std::atomic<int> loggerOutstanding_{0};
    int loggerUncommitted_ = 0;
    std::atomic<TDateTime> interval_{0};
    std::atomic<int> intervalSeconds_{0};
    std::atomic<TDateTime> baseTime_{0};
    // Per channel and month, the latest slot known to hold a row: a later slot holds none.
    std::unordered_map<std::int64_t, TDateTime> lastRowSlot_;
    struct TSlotMemo {
        TDateTime Date = -1;
        int Seconds = 0;
        TDateTime Base = 0;
        TDateTime Slot = 0;
    };
    mutable TSlotMemo slotMemo_;  // the writer thread's only

    // The files took no writes: what they did not keep, in order, and when to try again.
    bool blocked_ = false;
    std::deque<TdbInfos::Write> held_;
    std::chrono::steady_clock::time_point retryAt_{};
    int retrySeconds_ = 0;
    QString blockedFile_;
    int droppedRecords_ = 0;
    std::atomic<int> heldLimit_{kHeldRecords};

    // A value's episode changes travel in its source's queue right behind it, so they are
    // written in the order the values are (live ones after the data logger's).
    using TQueued = std::variant<std::unique_ptr<TMeasureDB>, std::unique_ptr<TErr>, std::unique_ptr<TErrUpdate>>;
    void WriteQueued(const TQueued &item);

    mutable std::mutex QueueLock;
    std::deque<TQueued> LiveQueue;
    int liveRecords_ = 0;  // measurements in LiveQueue
    std::deque<TQueued> LoggerQueue;
    std::deque<std::unique_ptr<TErr>> ErrorQueue;

    std::atomic<bool> Started{false};
    std::atomic<bool> StartRequested{false};
    std::atomic<bool> stopLiveRequested_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> terminated_{false};
    Event wake_;
    Clock clock_;
    QHash<QString, qint64> lastReportMinute_;
    std::size_t writesInTransaction_ = 0;
    std::thread thread_;
};

}  // namespace mervalo
