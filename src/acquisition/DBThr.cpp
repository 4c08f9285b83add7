#include "acquisition/DBThr.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <cmath>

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
    QString description;
    if (state->Status != 0 && state->Status != state->PrevStatus) {
        description = channel.StatusDescription(state->Status);
        if (description.isEmpty()) description = DefaultErrorDescription(state->Status);
    }
    std::int32_t errorId = -1;
    state->RecId1 = QueueValue(channel.ChannelId(), source, state->Time, state->Value, state->Status,
                               state->PrevStatus, state->PrevErrStart, description, errorId);
    if (errorId >= 0) state->RecId2 = errorId;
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
    QueueMeasure(std::move(record));

    errorId = -1;
    if (status == prevStatus) return id;
    // Another code ends the previous episode. After a valid value there is none: its begin
    // date is stale or 0 and would only send the writer to a month file for nothing.
    if (prevStatus != 0) {
        auto end = std::make_unique<TErrUpdate>();
        end->BeginDate = prevErrStart;
        end->EndDate = time;
        end->ChannelId = channelId;
        end->Error = prevStatus;
        QueueErrorEnd(std::move(end));
    }
    if (status == 0) return id;
    // ... and a non-zero one begins the next at the same time stamp.
    errorId = NextErrorId++;
    auto begin = std::make_unique<TErr>();
    begin->BeginDate = time;
    begin->ChannelId = channelId;
    begin->ErrorId = errorId;
    begin->Error = status;
    begin->Descr = description;
    QueueError(std::move(begin));
    return id;
}

void TDBThr::SetGapChannels(std::vector<std::int32_t> channelIds) {
    std::lock_guard lock(QueueLock);
    gapChannels_ = std::move(channelIds);
}

void TDBThr::QueueMeasure(std::unique_ptr<TMeasureDB> record) {
    std::lock_guard lock(QueueLock);
    if (record->Source == MeasureFile::kSourceLogger)
        LoggerQueue.push_back(std::move(record));
    else
        LiveQueue.push_back(std::move(record));
}

void TDBThr::QueueError(std::unique_ptr<TErr> record) {
    std::lock_guard lock(QueueLock);
    ErrorQueue.push_back(std::move(record));
}

void TDBThr::QueueErrorEnd(std::unique_ptr<TErrUpdate> record) {
    std::lock_guard lock(QueueLock);
    ErrorEndQueue.push_back(std::move(record));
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
        }
        if (terminated_) break;
        wake_.WaitFor(1000);
    }
    try {
        Drain(true);
    } catch (...) {
    }
    CloseAll();
}

void TDBThr::Drain(bool final) {
    now_ = clock_();
    auto committed = std::chrono::steady_clock::now();
    unsigned turns = 0;
    for (;;) {
        std::unique_ptr<TMeasureDB> measure;
        std::unique_ptr<TErr> error;
        std::unique_ptr<TErrUpdate> errorEnd;
        bool start = false;
        bool stopped = false;
        {
            std::lock_guard lock(QueueLock);
            auto popFront = [](auto &queue) {
                std::remove_reference_t<decltype(queue.front())> item;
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
            errorEnd = popFront(ErrorEndQueue);
        }
        if (start) {
            Started = true;
            stopLiveRequested_ = false;  // a stop from before this start is past
        }
        if (measure) WriteMeasure(*measure);
        if (error) WriteError(*error);
        if (errorEnd) WriteErrorEnd(*errorEnd);
        if (!measure && !error && !errorEnd && !start && !stopped) break;
        if ((++turns & 0xFF) == 0 && std::chrono::steady_clock::now() - committed >= kCommitAfter) {
            CommitAll();
            now_ = clock_();
            committed = std::chrono::steady_clock::now();
        }
    }
    CommitAll();
}

void TDBThr::EnsureCurrentMonth() {
    if (CurrentDb.HoldsMonth(now_)) return;
    CommitAll();
    const int result = CurrentDb.SwitchToMonth(now_);
    if (result != 0) ReportFailure(CurrentDb.FileName(), OpenFailureText(result));
}

TdbInfos *TDBThr::FileFor(TDateTime date, bool create) {
    if (CurrentDb.HoldsMonth(date)) return &CurrentDb;
    if (OtherDb.HoldsMonth(date)) return &OtherDb;
    if (!create && !QFileInfo::exists(TdbInfos::MonthFileName(Dir, date))) return nullptr;
    // Both connections may reach one file around a month change; nothing may stay pending.
    CommitAll();
    const int result = OtherDb.SwitchToMonth(date);
    if (result == 0) return &OtherDb;
    ReportFailure(OtherDb.FileName(), OpenFailureText(result));
    return nullptr;
}

void TDBThr::WriteMeasure(const TMeasureDB &record) {
    EnsureCurrentMonth();
    CheckGap(record.Date);
    TdbInfos *db = FileFor(record.Date);
    if (!db) return;
    if (db->InsertMeasure(record))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::WriteError(const TErr &record) {
    EnsureCurrentMonth();
    TdbInfos *db = FileFor(record.BeginDate);
    if (!db) return;
    if (db->InsertError(record))
        ++writesInTransaction_;
    else
        ReportFailure(db->FileName(), db->LastError());
}

void TDBThr::WriteErrorEnd(const TErrUpdate &record) {
    EnsureCurrentMonth();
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
    // Without an interval every value would look like the end of a gap.
    if (LastTime != 0 && intervalMs > 0 &&
        MillisecondsBetween(LastTime, date) >= std::llround(1.9 * static_cast<double>(intervalMs))) {
        const TDateTime markerDate = AddMilliseconds(LastTime, intervalMs);
        if (TdbInfos *db = FileFor(markerDate)) {
            for (std::int32_t channelId : GapChannelIds()) {
                if (db->InsertGapMarker(channelId, markerDate))
                    ++writesInTransaction_;
                else
                    ReportFailure(db->FileName(), db->LastError());
            }
        }
    }
    LastTime = date;
}

TDateTime TDBThr::SearchLastTime(TDateTime date) const {
    const QString connection = MonthFileConnection::UniqueName("search");
    TDateTime found = 0;
    int misses = 0;
    const DateParts parts = DecodeDate(date);
    TDateTime month = EncodeDate(parts.year, parts.month, 1);
    while (misses < kMissesEndingSearch && found == 0) {
        const QString fileName = TdbInfos::MonthFileName(Dir, month);
        if (!QFileInfo::exists(fileName)) {
            ++misses;
        } else {
            misses = 0;
            if (MonthFileConnection::OpenForReading(connection, fileName)) {
                QSqlQuery query(QSqlDatabase::database(connection, false));
                query.setForwardOnly(true);
                if (query.prepare(QLatin1String(kLastTimeQuery))) {
                    query.bindValue(0, date);
                    if (query.exec() && query.next()) found = query.value(QStringLiteral("MesDate")).toDouble();
                }
            }
            QSqlDatabase::database(connection, false).close();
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
