#include "monthdb/DBThr.h"

#include "common/CaughtError.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "monthdb/DBreadManBase.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cmath>
#include <optional>
#include <type_traits>

namespace mervalo {

namespace {

// A long drain (a backlog) is committed in pieces so that a reader sees it arrive.
constexpr auto kCommitAfter = std::chrono::milliseconds(1000);
// The search for the last stored time stops at a run of months without files.
constexpr int kMissesEndingSearch = 2;

const char *const kLastTimeQuery = "select * from Measure where MesDate<:Date order by MesDate DESC";

QString OpenFailureText(int code) {
    switch (code) {
    case TdbInfos::kRefused: return Translate("the file cannot be opened");
    case TdbInfos::kDamaged: return Translate("the file is damaged and cannot be moved aside");
    case TdbInfos::kExists: return Translate("the file appeared while it was being created");
    case TdbInfos::kCreateFailed: return Translate("the file cannot be created");
    default: return Translate("the file is missing");
    }
}

// Opens the month file for reading, hands a query on it to read and closes the file again;
// the caller removes the connection once it is done with it.
template <class Read>
void ReadMonthFile(const QString &connection, const QString &fileName, Read &&read) {
    if (MonthFileConnection::OpenForReading(connection, fileName)) {
        QSqlQuery query(QSqlDatabase::database(connection, false));
        query.setForwardOnly(true);
        read(query);
    }
    QSqlDatabase::database(connection, false).close();
}

}  // namespace

TDBThr::TDBThr(const QString &dir, TMainDBParamsV4 *params, Clock clock)
    : Params(params), CurrentDb(dir), OtherDb(dir), Dir(dir), clock_(clock ? std::move(clock) : Clock(&Now)) {
    thread_ = std::thread([this] { Execute(); });
}

TDBThr::~TDBThr() {
    Terminate();
    WaitFor();
}

void TDBThr::SetInterval(int seconds, int baseSeconds) {
    TDateTime span = 0;
    if (seconds < 0 || !TryEncodeTime(seconds / 3600, (seconds / 60) % 60, seconds % 60, 0, span)) span = 0;
    TDateTime base = 0;
    if (baseSeconds < 0 || !TryEncodeTime(baseSeconds / 3600, (baseSeconds / 60) % 60, baseSeconds % 60, 0, base))
        base = 0;
    interval_.store(span);
    intervalSeconds_.store(span == 0 ? 0 : seconds);
    baseTime_.store(base);
}

void TDBThr::QueueChannel(TInUnitV4 &channel, int source) {
    TInUnitStateV4 *state = channel.FindState(source);
    if (!state) return;
    // An episode goes from the channel's last value queued, not from its last read: the reads
    // between logged cycles are not stored, and an episode that began in one of them must
    // still begin in the files.
    TQueuedCode &last = lastQueued_[(std::int64_t{channel.ChannelId()} << 1) | (source & 1)];
    QString description;
    if (state->Status != 0 && state->Status != last.Status) {
        description = channel.StatusDescription(state->Status);
        if (description.isEmpty()) description = DefaultErrorDescription(state->Status);
    }
    std::int32_t errorId = -1;
    state->RecId1 = QueueValue(channel.ChannelId(), source, state->Time, state->Value, state->Status, last.Status,
                               last.ErrStart, description, errorId);
    if (errorId >= 0) state->RecId2 = errorId;
    if (state->Status != 0 && state->Status != last.Status) last.ErrStart = state->Time;
    last.Status = state->Status;
}

std::int32_t TDBThr::QueueValue(std::int32_t channelId, int source, TDateTime time, double value,
                                std::int32_t status, std::int32_t prevStatus, TDateTime prevErrStart,
                                const QString &description, std::int32_t &errorId) {
    const std::int32_t id = NextMeasureId++;
    auto record = std::make_unique<TMeasureDB>();
    record->Date = time;
    record->ChannelId = channelId;
    record->Value = value;
    record->Error = status;
    record->Source = source;
    record->Id = id;

    errorId = -1;
    std::unique_ptr<TErrUpdate> end;
    std::unique_ptr<TErr> begin;
    // Another code ends the previous episode. After a valid value there is none: its begin
    // date is stale or 0 and would only send the writer to a month file for nothing.
    if (status != prevStatus && prevStatus != 0) {
        end = std::make_unique<TErrUpdate>();
        end->BeginDate = prevErrStart;
        end->EndDate = time;
        end->ChannelId = channelId;
        end->Error = prevStatus;
    }
    // ... and a non-zero one begins the next at the same time stamp.
    if (status != prevStatus && status != 0) {
        errorId = NextErrorId++;
        begin = std::make_unique<TErr>();
        begin->BeginDate = time;
        begin->ChannelId = channelId;
        begin->ErrorId = errorId;
        begin->Error = status;
        begin->Descr = description;
    }
    const bool fromLogger = source == MeasureFile::kSourceLogger;
    std::lock_guard lock(QueueLock);
    std::deque<TQueued> &queue = fromLogger ? LoggerQueue : LiveQueue;
    queue.emplace_back(std::move(record));
    if (!fromLogger) ++liveRecords_;
    if (end) queue.emplace_back(std::move(end));
    if (begin) queue.emplace_back(std::move(begin));
    if (fromLogger) ++loggerOutstanding_;
    return id;
}

void TDBThr::SetGapChannels(std::vector<std::int32_t> channelIds) {
    std::lock_guard lock(QueueLock);
    gapChannels_ = std::move(channelIds);
}

void TDBThr::QueueMeasure(std::unique_ptr<TMeasureDB> record) {
    std::lock_guard lock(QueueLock);
    if (record->Source == MeasureFile::kSourceLogger) {
        LoggerQueue.emplace_back(std::move(record));
        ++loggerOutstanding_;
    } else {
        LiveQueue.emplace_back(std::move(record));
        ++liveRecords_;
    }
}

void TDBThr::QueueError(std::unique_ptr<TErr> record) {
    std::lock_guard lock(QueueLock);
    ErrorQueue.push_back(std::move(record));
}

bool TDBThr::HasRoom(int n) const {
    std::lock_guard lock(QueueLock);
    // The caller is the data-logger reader, so it waits on its own backlog: live records
    // are held back until the read-out ends and would otherwise stop it for good.
    return kRoom - static_cast<int>(LoggerQueue.size()) >= n;
}

void TDBThr::StartLive() { StartRequested = true; }

void TDBThr::StopLive() {
    StartRequested = false;
    stopLiveRequested_ = true;
    wake_.Set();
}

void TDBThr::CloseFiles() {
    closeRequested_ = true;
    wake_.Set();
}

void TDBThr::Terminate() {
    terminated_ = true;
    wake_.Set();
}

void TDBThr::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

QString TDBThr::DefaultErrorDescription(std::int32_t error) {
    switch (error) {
    case 255:
    case -1: return Translate("???");
    case -4: return Translate("! > MAX");
    case -3: return Translate("! < MIN");
    case -2: return Translate("ERROR");
    default: return QString();
    }
}

void TDBThr::Execute() {
    for (;;) {
        try {
            Drain(false);
            if (closeRequested_.exchange(false)) CloseAll();
        } catch (...) {
            // One failing pass never ends the writer.
            LogCaughtError(Translate("Measurement store"));
        }
        if (terminated_) break;
        wake_.WaitFor(1000);
    }
    try {
        Drain(true);
    } catch (...) {
        LogCaughtError(Translate("Measurement store"));
    }
    CloseAll();
}

void TDBThr::Drain(bool final) {
    now_ = clock_();
    if (blocked_ && !Resume(final)) {
        if (final) ReportFailure(blockedFile_, Translate("the last records were lost: %1").arg(Translate("the file takes no writes")));
        return;
    }
    auto committed = std::chrono::steady_clock::now();
    unsigned turns = 0;
    for (;;) {
        std::optional<TQueued> measure;
        std::optional<std::unique_ptr<TErr>> error;
        bool start = false;
        bool stopped = false;
        {
            std::lock_guard lock(QueueLock);
            auto popFront = [](auto &queue) {
                std::optional<std::remove_reference_t<decltype(queue.front())>> item;
                if (!queue.empty()) {
                    item = std::move(queue.front());
                    queue.pop_front();
                }
                return item;
            };
            if (Started) {
                measure = popFront(LiveQueue);
                if (measure && std::holds_alternative<std::unique_ptr<TMeasureDB>>(*measure)) --liveRecords_;
                if (!measure && stopLiveRequested_.exchange(false)) {
                    Started = false;
                    stopped = true;  // one more turn, which may find the logger's records
                }
            } else if (!LoggerQueue.empty()) {
                measure = popFront(LoggerQueue);
            } else if (StartRequested) {
                start = true;
            } else if (final) {
                // Live records wait for the logger's older ones; at the stop those are written,
                // so the held-back live records follow instead of being lost.
                measure = popFront(LiveQueue);
                if (measure && std::holds_alternative<std::unique_ptr<TMeasureDB>>(*measure)) --liveRecords_;
            }
            error = popFront(ErrorQueue);
        }
        if (start) {
            Started = true;
            stopLiveRequested_ = false;  // a stop from before this start is past
        }
        if (measure) WriteQueued(*measure);
        if (error && *error) WriteError(**error);
        if (!measure && !error && !start && !stopped) break;
        // Everything after a failure waits in the queues (the failed writes are held).
        if (blocked_) {
            std::lock_guard lock(QueueLock);
            TrimLiveQueue();
            break;
        }
        if ((++turns & 0xFF) == 0 && std::chrono::steady_clock::now() - committed >= kCommitAfter) {
            CommitAll();
            now_ = clock_();
            committed = std::chrono::steady_clock::now();
        }
    }
    CommitAll();
    if (final && blocked_) {
        // Nothing can take them now: the held writes and the queues are lost.
        ReportFailure(blockedFile_, Translate("the last records were lost: %1").arg(Translate("the file takes no writes")));
    }
}

bool TDBThr::Resume(bool final) {
    if (!final && std::chrono::steady_clock::now() < retryAt_) {
        std::lock_guard lock(QueueLock);
        TrimLiveQueue();
        return false;
    }
    blocked_ = false;
    std::deque<TdbInfos::Write> held = std::move(held_);
    held_.clear();
    for (TdbInfos::Write &write : held) {
        // An episode's end goes to the file of its begin, which is never made for it.
        const bool isEnd = std::holds_alternative<TErrUpdate>(write);
        const TDateTime date = std::visit(
            [](const auto &w) -> TDateTime {
                using W = std::decay_t<decltype(w)>;
                if constexpr (std::is_same_v<W, TMeasureDB>)
                    return w.Date;
                else
                    return w.BeginDate;
            },
            write);
        TdbInfos *db = blocked_ ? nullptr : FileFor(date, !isEnd);
        if (!db && !blocked_) continue;  // an end whose file is gone
        if (const auto *m = std::get_if<TMeasureDB>(&write); m && db) {
            if (SlotHoldsRow(*db, m->ChannelId, m->Date)) continue;
            NoteRow(*db, m->ChannelId, m->Date);
        }
        Put(db, std::move(write));
    }
    CommitAll();
    if (blocked_) return false;
    retrySeconds_ = 0;
    Log(Translate("Measurements are written to %1 again.").arg(blockedFile_));
    if (droppedRecords_ > 0)
        LogError(Translate("%1 measurements did not fit in memory while the files took no writes; their slots are "
                           "marked as gaps.")
                     .arg(droppedRecords_));
    droppedRecords_ = 0;
    return true;
}

void TDBThr::TrimLiveQueue() {
    const int limit = heldLimit_.load();
    if (liveRecords_ <= limit) return;
    // Whole cycles (one time stamp) go, so that each dropped slot gets its marker for every
    // channel; a cycle that the held writes began stays whole, and episode changes stay.
    TDateTime begun = -1;
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        const auto *m = std::get_if<TMeasureDB>(&*it);
        if (m && m->Error != MeasureFile::kGapMarkerError) {
            begun = m->Date;
            break;
        }
    }
    std::deque<TQueued> kept;
    TDateTime dropping = -1;
    while (!LiveQueue.empty()) {
        TQueued &front = LiveQueue.front();
        if (auto *m = std::get_if<std::unique_ptr<TMeasureDB>>(&front)) {
            const TDateTime date = (*m)->Date;
            if (date == begun) {
                kept.push_back(std::move(front));
                LiveQueue.pop_front();
                continue;
            }
            if (date != dropping) {
                if (liveRecords_ <= limit) break;
                dropping = date;
            }
            --liveRecords_;
            ++droppedRecords_;
        } else {
            kept.push_back(std::move(front));
        }
        LiveQueue.pop_front();
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) LiveQueue.push_front(std::move(*it));
}

namespace {

bool SameMonth(TDateTime a, TDateTime b) {
    const DateParts x = DecodeDate(a), y = DecodeDate(b);
    return x.year == y.year && x.month == y.month;
}

// A record without a time (0, the zero date) holds nothing that was read.
bool HasTime(TDateTime date) { return std::isfinite(date) && date > 0; }

}  // namespace

TdbInfos *TDBThr::FileFor(TDateTime date, bool create) {
    if (blocked_) return nullptr;
    if (CurrentDb.HoldsMonth(date)) return &CurrentDb;
    if (OtherDb.HoldsMonth(date)) return &OtherDb;
    if (!create && !QFileInfo::exists(TdbInfos::MonthFileName(Dir, date))) return nullptr;
    // Both connections may reach one file around a month change; nothing may stay pending.
    CommitAll();
    if (blocked_) return nullptr;
    TdbInfos &db = SameMonth(date, now_) ? CurrentDb : OtherDb;
    const int result = db.SwitchToMonth(date);
    if (result == 0) return &db;
    // An earlier month's file may be archived read-only: its records are lost, the rest go on.
    if (SameMonth(date, now_))
        Block(db.FileName(), OpenFailureText(result));
    else
        ReportFailure(db.FileName(), OpenFailureText(result));
    return nullptr;
}

TDateTime TDBThr::SlotOf(TDateTime date) const {
    const int seconds = intervalSeconds_.load();
    if (seconds <= 0) return date;
    // A cycle's records share their time: its slot is worked out once.
    const TDateTime base = baseTime_.load();
    if (date != slotMemo_.Date || seconds != slotMemo_.Seconds || base != slotMemo_.Base)
        slotMemo_ = {date, seconds, base, RasterSlotStart(date, seconds, base)};
    return slotMemo_.Slot;
}

namespace {
// A month starts on a whole day count, well below 2^24.
std::int64_t SlotKey(std::int32_t channelId, TDateTime monthStart) {
    return (std::int64_t{channelId} << 24) | (static_cast<std::int64_t>(monthStart) & 0xFFFFFF);
}
}  // namespace

bool TDBThr::SlotHoldsRow(TdbInfos &db, std::int32_t channelId, TDateTime date) {
    const TDateTime slot = SlotOf(date);
    const std::int64_t key = SlotKey(channelId, db.MonthStart);
    auto it = lastRowSlot_.find(key);
    if (it == lastRowSlot_.end()) {
        const TDateTime last = db.LastMeasureTime(channelId);
        it = lastRowSlot_.emplace(key, last == 0 ? 0 : SlotOf(last)).first;
    }
    // After the channel's latest row: nothing to look for (the common case, no query).
    if (MillisecondsBetween(it->second, slot) > 0) return false;
    const int seconds = intervalSeconds_.load();
    if (seconds <= 0) return db.HasMeasure(channelId, date);
    const TDateTime end = NextRasterSlot(slot, seconds, baseTime_.load());
    // Half a millisecond off each boundary: a stored time on a boundary belongs to the later slot.
    constexpr TDateTime kHalfMs = 0.5 / kMsPerDay;
    return db.HasMeasureIn(channelId, slot - kHalfMs, end - kHalfMs);
}

void TDBThr::NoteRow(TdbInfos &db, std::int32_t channelId, TDateTime date) {
    TDateTime &last = lastRowSlot_[SlotKey(channelId, db.MonthStart)];
    const TDateTime slot = SlotOf(date);
    if (MillisecondsBetween(last, slot) > 0) last = slot;
}

void TDBThr::Put(TdbInfos *db, TdbInfos::Write write) {
    if (blocked_ || !db) {
        held_.push_back(std::move(write));
        return;
    }
    if (db->Perform(write)) {
        ++writesInTransaction_;
        return;
    }
    if (SameMonth(db->MonthStart, now_))
        Block(db->FileName(), db->LastError(), std::move(write));
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::Block(const QString &fileName, const QString &what, std::optional<TdbInfos::Write> failed) {
    ReportFailure(fileName, what);
    std::deque<TdbInfos::Write> back;
    for (TdbInfos *db : {&CurrentDb, &OtherDb})
        for (TdbInfos::Write &w : db->Abandon()) back.push_back(std::move(w));
    if (failed) back.push_back(std::move(*failed));
    for (TdbInfos::Write &w : held_) back.push_back(std::move(w));
    held_ = std::move(back);
    if (!blocked_) blockedFile_ = fileName;
    blocked_ = true;
    retrySeconds_ = retrySeconds_ == 0 ? 1 : std::min(retrySeconds_ * 2, kLongestRetrySeconds);
    retryAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(retrySeconds_);
}

void TDBThr::WriteQueued(const TQueued &item) {
    if (const auto *measure = std::get_if<std::unique_ptr<TMeasureDB>>(&item))
        WriteMeasure(**measure);
    else if (const auto *error = std::get_if<std::unique_ptr<TErr>>(&item))
        WriteError(**error);
    else
        WriteErrorEnd(*std::get<std::unique_ptr<TErrUpdate>>(item));
}

void TDBThr::WriteMeasure(const TMeasureDB &record) {
    const bool fromLogger = record.Source == MeasureFile::kSourceLogger;
    // Handled from here on, whatever comes of it; counted off once it is committed.
    if (fromLogger) ++loggerUncommitted_;
    // Nothing of a record without a time is stored: it neither moves the gap bookkeeping nor
    // makes a month file.
    if (!HasTime(record.Date)) return;
    if (!episodesLoaded_) LoadOpenEpisodes();
    if (record.Error == MeasureFile::kGapMarkerError) {
        // The data logger's period for a channel it does not record.
        WriteGapMarker(record.ChannelId, record.Date);
        return;
    }
    TdbInfos *db = FileFor(record.Date);
    if (!db && !blocked_) return;
    // A slot keeps its first row: the clock went back over stored slots, a first read came in
    // a slot already stored, or the logger's memory is read again after a stop that came
    // before it was cleared. (A record held unchecked is checked when it is written.)
    if (db && SlotHoldsRow(*db, record.ChannelId, record.Date)) return;
    CheckGap(record.Date);
    SettleOpenEpisodes(record.ChannelId, record.Error, record.Date);
    db = FileFor(record.Date);  // the markers may have needed the other file
    if (db) NoteRow(*db, record.ChannelId, record.Date);
    Put(db, record);
}

void TDBThr::WriteGapMarker(std::int32_t channelId, TDateTime date) {
    const auto open = openEpisodes_.find(channelId);
    if (open != openEpisodes_.end())
        for (TOpenEpisode &e : open->second)
            if (!e.Continued && e.BrokeOff == 0 && date > e.Begin) e.BrokeOff = date;
    TdbInfos *db = FileFor(date);
    if (db && SlotHoldsRow(*db, channelId, date)) return;
    if (!db && !blocked_) return;
    TMeasureDB marker;
    marker.Date = date;
    marker.ChannelId = channelId;
    marker.Error = MeasureFile::kGapMarkerError;
    marker.Source = MeasureFile::kSourceLive;
    if (db) NoteRow(*db, channelId, date);
    Put(db, marker);
}

void TDBThr::LoadOpenEpisodes() {
    episodesLoaded_ = true;
    const QString connection = MonthFileConnection::UniqueName("episodes");
    TDateTime month = TDBreadManBase::MonthStart(now_);
    for (int i = 0; i < kEpisodeMonths && DecodeDate(month).year > 1900; ++i, month = IncMonth(month, -1)) {
        const QString fileName = TdbInfos::MonthFileName(Dir, month);
        if (!QFileInfo::exists(fileName)) continue;
        ReadMonthFile(connection, fileName, [this](QSqlQuery &query) {
            if (!query.exec(QStringLiteral("select IDLogDev, Error, BeginDate from Errors where EndDate is NULL")))
                return;
            while (query.next()) {
                TOpenEpisode e;
                e.Error = static_cast<std::int16_t>(query.value(1).toInt());
                e.Begin = query.value(2).toDouble();
                openEpisodes_[query.value(0).toInt()].push_back(e);
            }
        });
    }
    MonthFileConnection::Remove(connection);
}

bool TDBThr::SettleOpenEpisodes(std::int32_t channelId, std::int32_t error, TDateTime date) {
    const auto it = openEpisodes_.find(channelId);
    if (it == openEpisodes_.end()) return false;
    const auto code = static_cast<std::int16_t>(error);
    bool goesOn = false;
    std::vector<TOpenEpisode> &episodes = it->second;
    std::vector<TErrUpdate> ends;
    for (auto e = episodes.begin(); e != episodes.end();) {
        if (e->Error == code) {
            e->Continued = true;
            goesOn = true;
            ++e;
            continue;
        }
        TErrUpdate end;
        end.BeginDate = e->Begin;
        end.ChannelId = channelId;
        end.Error = e->Error;
        // After a break of the recording, the episode ends where the recording broke off.
        const bool brokeOff = !e->Continued && e->BrokeOff != 0 && e->BrokeOff <= date;
        end.EndDate = brokeOff ? e->BrokeOff : date;
        ends.push_back(end);
        e = episodes.erase(e);
    }
    if (episodes.empty()) openEpisodes_.erase(it);
    for (const TErrUpdate &end : ends) WriteErrorEnd(end);
    return goesOn;
}

void TDBThr::WriteError(const TErr &record) {
    if (!episodesLoaded_) LoadOpenEpisodes();
    // An earlier run's episode of this code goes on: it keeps its row, none begins.
    if (SettleOpenEpisodes(record.ChannelId, record.Error, record.BeginDate)) return;
    TdbInfos *db = FileFor(record.BeginDate);
    if (!db && !blocked_) return;
    // The same episode read again out of the data logger's memory.
    if (db && db->HasError(record.ChannelId, record.BeginDate, record.Error)) return;
    Put(db, record);
}

void TDBThr::WriteErrorEnd(const TErrUpdate &record) {
    if (!episodesLoaded_) LoadOpenEpisodes();
    // The episode's row is in the file of its begin; when that file is gone (archived, or
    // never made) there is no row to end, and a new empty file would only be clutter.
    TdbInfos *db = FileFor(record.BeginDate, false);
    if (!db && !blocked_) return;
    Put(db, record);
}

void TDBThr::CheckGap(TDateTime date) {
    if (!LastTimeKnown) {
        LastTime = SearchLastTime(date);
        LastTimeKnown = true;
    }
    const int seconds = intervalSeconds_.load();
    // Without an interval every value would look like the end of a gap; the rest of a cycle
    // has the time of its first record.
    if (LastTime != 0 && seconds > 0 && date != LastTime) {
        // Every slot between the last record's and this one's gets its marker, at the last
        // record's place within the slot (a cycle that ran long moves on by a whole slot).
        const TDateTime base = baseTime_.load();
        const TDateTime lastSlot = RasterSlotStart(LastTime, seconds, base);
        const TDateTime slot = SlotOf(date);
        const qint64 offsetMs = MillisecondsBetween(lastSlot, LastTime);
        std::vector<std::int32_t> channels;
        qint64 marked = 0;
        for (TDateTime s = NextRasterSlot(lastSlot, seconds, base);
             MillisecondsBetween(s, slot) > 0 && marked < kMaxGapMarkerSlots; ++marked) {
            if (marked == 0) channels = GapChannelIds();
            const TDateTime next = NextRasterSlot(s, seconds, base);
            TDateTime markerDate = AddMilliseconds(s, offsetMs);
            if (MillisecondsBetween(markerDate, next) <= 0) markerDate = s;
            for (std::int32_t channelId : channels) WriteGapMarker(channelId, markerDate);
            s = next;
        }
    }
    LastTime = date;
}

TDateTime TDBThr::SearchLastTime(TDateTime date) const {
    const QString connection = MonthFileConnection::UniqueName("search");
    TDateTime found = 0;
    int misses = 0;
    const TDateTime recordMonth = TDBreadManBase::MonthStart(date);
    TDateTime month = recordMonth;
    while (misses < kMissesEndingSearch && found == 0) {
        const QString fileName = TdbInfos::MonthFileName(Dir, month);
        if (!QFileInfo::exists(fileName)) {
            // The record's own month is no miss: its file is made for the record.
            if (month != recordMonth) ++misses;
        } else {
            misses = 0;
            ReadMonthFile(connection, fileName, [&](QSqlQuery &query) {
                if (!query.prepare(QLatin1String(kLastTimeQuery))) return;
                query.bindValue(0, date);
                if (query.exec() && query.next()) found = query.value(QStringLiteral("MesDate")).toDouble();
            });
        }
        if (DecodeDate(month).year <= 1900) break;
        month = IncMonth(month, -1);
    }
    MonthFileConnection::Remove(connection);
    return found;
}

std::vector<std::int32_t> TDBThr::GapChannelIds() const {
    if (!Params) {
        std::lock_guard lock(QueueLock);
        return gapChannels_;
    }
    // Every channel that is not deleted (disabled ones too) of the units that are not deleted.
    // The receive thread may be replacing the installation meanwhile.
    return Params->Units.InUnitIds(false, true);
}

void TDBThr::CommitAll() {
    for (TdbInfos *db : {&CurrentDb, &OtherDb}) {
        if (blocked_ || !db->HasPending() || db->Commit()) continue;
        if (SameMonth(db->MonthStart, now_)) {
            Block(db->FileName(), db->LastError());
        } else {
            ReportFailure(db->FileName(), Translate("the last records were lost: %1").arg(db->LastError()));
            db->Abandon();
        }
    }
    writesInTransaction_ = 0;
    // Logger records held in memory are not handled for good: the logger keeps them.
    if (blocked_) return;
    loggerOutstanding_ -= loggerUncommitted_;
    loggerUncommitted_ = 0;
}

void TDBThr::CloseAll() {
    CommitAll();
    CurrentDb.Close();
    OtherDb.Close();
}

void TDBThr::ReportFailure(const QString &fileName, const QString &what) {
    // One line per file and minute: enough to see that measurements are being lost without
    // flooding the log with one line per record.
    const qint64 minute = static_cast<qint64>(std::floor(Now() * 1440.0));
    auto it = lastReportMinute_.find(fileName);
    if (it != lastReportMinute_.end() && it.value() == minute) return;
    lastReportMinute_.insert(fileName, minute);
    LogError(Translate("Measurements not written to %1: %2").arg(fileName, what));
}

}  // namespace mervalo
