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

void TDBThr::SetInterval(int seconds) {
    TDateTime span = 0;
    if (seconds < 0 || !TryEncodeTime(seconds / 3600, (seconds / 60) % 60, seconds % 60, 0, span)) span = 0;
    interval_.store(span);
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
        if ((++turns & 0xFF) == 0 && std::chrono::steady_clock::now() - committed >= kCommitAfter) {
            CommitAll();
            now_ = clock_();
            committed = std::chrono::steady_clock::now();
        }
    }
    CommitAll();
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
    if (CurrentDb.HoldsMonth(date)) return &CurrentDb;
    if (OtherDb.HoldsMonth(date)) return &OtherDb;
    if (!create && !QFileInfo::exists(TdbInfos::MonthFileName(Dir, date))) return nullptr;
    // Both connections may reach one file around a month change; nothing may stay pending.
    CommitAll();
    TdbInfos &db = SameMonth(date, now_) ? CurrentDb : OtherDb;
    const int result = db.SwitchToMonth(date);
    if (result == 0) return &db;
    ReportFailure(db.FileName(), OpenFailureText(result));
    return nullptr;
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
    CheckGap(record.Date);
    TdbInfos *db = FileFor(record.Date);
    if (!db) return;
    // The logger's memory is read again when a stop came before it was cleared: what is
    // stored of it already stays as it is.
    if (fromLogger && db->HasMeasure(record.ChannelId, record.Date)) return;
    SettleOpenEpisodes(record.ChannelId, record.Error, record.Date);
    if (db->InsertMeasure(record))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::WriteGapMarker(std::int32_t channelId, TDateTime date) {
    const auto open = openEpisodes_.find(channelId);
    if (open != openEpisodes_.end())
        for (TOpenEpisode &e : open->second)
            if (!e.Continued && e.BrokeOff == 0 && date > e.Begin) e.BrokeOff = date;
    TdbInfos *db = FileFor(date);
    if (!db || db->HasMeasure(channelId, date)) return;
    if (db->InsertGapMarker(channelId, date))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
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
    // The same episode read again out of the data logger's memory.
    if (!db || db->HasError(record.ChannelId, record.BeginDate, record.Error)) return;
    if (db->InsertError(record))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::WriteErrorEnd(const TErrUpdate &record) {
    if (!episodesLoaded_) LoadOpenEpisodes();
    // The episode's row is in the file of its begin; when that file is gone (archived, or
    // never made) there is no row to end, and a new empty file would only be clutter.
    TdbInfos *db = FileFor(record.BeginDate, false);
    if (!db) return;
    if (db->UpdateErrorEnd(record))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::CheckGap(TDateTime date) {
    if (!LastTimeKnown) {
        LastTime = SearchLastTime(date);
        LastTimeKnown = true;
    }
    const qint64 intervalMs = MillisecondsBetween(0, interval_.load());
    const qint64 gapMs = MillisecondsBetween(LastTime, date);
    const qint64 lateMs = std::llround(0.9 * static_cast<double>(intervalMs));
    // Without an interval every value would look like the end of a gap.
    if (LastTime != 0 && intervalMs > 0 && gapMs >= intervalMs + lateMs) {
        // Every slot that no one recorded gets its marker: the slots from LastTime + Interval
        // on that lie at least 0.9 Interval before this record.
        const qint64 missed = std::min((gapMs - lateMs) / intervalMs, kMaxGapMarkerSlots);
        const std::vector<std::int32_t> channels = GapChannelIds();
        for (qint64 k = 1; k <= missed; ++k) {
            const TDateTime markerDate = AddMilliseconds(LastTime, k * intervalMs);
            for (std::int32_t channelId : channels) WriteGapMarker(channelId, markerDate);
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
        if (db->HasPending() && !db->Commit())
            ReportFailure(db->FileName(), Translate("the last records were lost: %1").arg(db->LastError()));
    }
    writesInTransaction_ = 0;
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
