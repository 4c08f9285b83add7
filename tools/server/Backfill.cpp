/*
 * Writes simulated measurements into the monthly files for every raster slot from a number of days
 * before now up to the slot that holds now, skipping slots older than the newest time the files
 * already store. NewestStoredTime opens each existing month file read-only and asks for its
 * largest measurement time. BackfillHistory then walks the slots in order, gets each slot's month
 * file from TMonthFiles (opened on first use and kept open), and inserts one measurement per
 * channel. Per channel it tracks the last stored status: an error record is inserted when a
 * non-zero status begins, and its end is set in the file of the month where it began. All open
 * files are committed together every kCommitEvery rows and once at the end.
 */
#include "Backfill.h"

#include "Simulation.h"

#include "monthdb/DBThr.h"
#include "monthdb/DBreadManBase.h"
#include "monthdb/dbInfos.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace mervalo::server {

namespace {

// Converts the fractional day count to milliseconds.
constexpr std::int64_t kMsPerDay = 86'400'000;
// Rows written between commits of all open files; checked only after a whole slot, so a commit may
// come up to one slot's channel count later.
constexpr std::int64_t kCommitEvery = 200'000;

// Per channel: the status last stored and, while that is non-zero, the time its error record
// began; the defaults mean no open error.
struct TTrack {
    std::int32_t Status = 0;
    TDateTime ErrStart = 0;
};

// The month files being written, one connection each.
class TMonthFiles {
public:
    explicit TMonthFiles(const QString &dir) : dir_(dir) {}
    // Returns the connection for date's month, creating it on first use; nullptr when
    // SwitchToMonth fails.
    TdbInfos *For(TDateTime date) {
        const TDateTime month = TDBreadManBase::MonthStart(date);
        auto &file = files_[month];
        if (!file) {
            file = std::make_unique<TdbInfos>(dir_);
            if (file->SwitchToMonth(date) != 0) {
                // operator[] has inserted an empty pointer; erasing it keeps CommitAll from
                // dereferencing null and lets a later call try that month again.
                files_.erase(month);
                return nullptr;
            }
        }
        return file.get();
    }
    bool CommitAll() {
        bool ok = true;
        // Commit is evaluated before ok, so every file is committed even after one has failed.
        for (auto &f : files_) ok = f.second->Commit() && ok;
        return ok;
    }

private:
    QString dir_;
    std::map<TDateTime, std::unique_ptr<TdbInfos>> files_;
};

}  // namespace

// Months are visited from begin's month start while they do not lie after end. Missing files,
// failed opens, failed queries and empty tables add nothing, so the result stays 0 when nothing is
// stored.
TDateTime NewestStoredTime(const QString &dir, TDateTime begin, TDateTime end) {
    TDateTime newest = 0;
    for (TDateTime month = TDBreadManBase::MonthStart(begin); month <= end;
         month = TDBreadManBase::NextMonthStart(month)) {
        const QString file = TdbInfos::MonthFileName(dir, month);
        if (!QFileInfo::exists(file)) continue;
        const QString name = MonthFileConnection::UniqueName("backfill");
        if (MonthFileConnection::OpenForReading(name, file)) {
            QSqlQuery q(QSqlDatabase::database(name, false));
            if (q.exec(QStringLiteral("SELECT MAX(MesDate) FROM Measure")) && q.next() && !q.value(0).isNull())
                newest = std::max(newest, q.value(0).toDouble());
        }
        // Closed and removed even when opening failed, so a connection name is never left
        // registered.
        QSqlDatabase::database(name, false).close();
        MonthFileConnection::Remove(name);
    }
    return newest;
}

bool BackfillHistory(const QString &dir, const TServerInstallation &installation, double days, TDateTime now,
                     TBackfillResult &result, std::string &errorText) {
    result = {};
    // Non-positive days, NaN days (the negated comparison is false for NaN) and an installation
    // without channels write nothing and succeed with an empty result.
    if (!(days > 0) || installation.Channels.empty()) return true;
    const std::int64_t step = installation.StepMs();
    const std::int64_t nowMs = ToMilliseconds(now);
    // The raster of the recording server: the slot that holds now is the last one written.
    const std::int64_t endMs = installation.SlotAt(nowMs) + step;
    // With a 60 s step and days = 1, startMs is 1440 steps before now's slot, so 1441 slots are
    // written, now's slot included.
    std::int64_t startMs = installation.SlotAt(nowMs - static_cast<std::int64_t>(std::llround(days * kMsPerDay)));
    // Starting after the slot that holds the newest stored time keeps stored slots from being
    // written again; when that slot is now's, startMs reaches endMs and nothing is written.
    if (const TDateTime newest = NewestStoredTime(dir, FromMilliseconds(startMs), now); newest > 0)
        startMs = std::max(startMs, installation.SlotAt(ToMilliseconds(newest)) + step);

    TMonthFiles files(dir);
    std::unordered_map<std::int32_t, TTrack> tracks;
    std::int32_t measureId = 0, errorId = 0;
    std::int64_t sinceCommit = 0;
    // Names db's file, or the month file expected for t when there is no connection, and always
    // returns false so callers can return its result.
    const auto fail = [&](TdbInfos *db, TDateTime t) {
        errorText = "cannot write the history into " +
                    (db ? db->FileName() : TdbInfos::MonthFileName(dir, t)).toStdString() +
                    (db ? ": " + db->LastError().toStdString() : std::string());
        return false;
    };
    for (std::int64_t ms = startMs; ms < endMs; ms += step) {
        const TDateTime t = FromMilliseconds(ms);
        TdbInfos *db = files.For(t);
        if (!db) return fail(nullptr, t);
        for (const TServedChannel &c : installation.Channels) {
            const TSample sample = SimulateChannel(c, ms);
            // Stored as the recording server stores a pushed value: the limits as statuses.
            const std::int32_t status = c.StoredStatus(sample.Value, sample.Status);
            // A channel seen for the first time starts at status 0, so a non-zero first sample
            // opens an error record at the first slot.
            TTrack &track = tracks[c.Id];
            TMeasureDB m;
            m.Date = t;
            m.ChannelId = c.Id;
            m.Value = sample.Value;
            m.Error = status;
            m.Source = MeasureFile::kSourceLive;
            m.Id = measureId++;
            if (!db->InsertMeasure(m)) return fail(db, t);
            if (status != track.Status) {
                if (track.Status != 0) {
                    // The error may have begun in an earlier month, so this can be that month's
                    // file; it stays open until the end.
                    TdbInfos *begun = files.For(track.ErrStart);
                    // The end time is t, the first slot whose status differs.
                    if (!begun || !begun->UpdateErrorEnd({track.ErrStart, t, c.Id, track.Status}))
                        return fail(begun, track.ErrStart);
                }
                if (status != 0) {
                    if (!db->InsertError({t, c.Id, errorId++, status, TDBThr::DefaultErrorDescription(status)}))
                        return fail(db, t);
                    track.ErrStart = t;
                }
                track.Status = status;
            }
            ++result.Records;
        }
        // True only after the first slot, so From is the first slot written.
        if (result.Records == static_cast<std::int64_t>(installation.Channels.size())) result.From = t;
        result.To = t;
        if ((sinceCommit += static_cast<std::int64_t>(installation.Channels.size())) >= kCommitEvery) {
            if (!files.CommitAll()) return fail(nullptr, t);
            sinceCommit = 0;
        }
    }
    // Errors still open at the last slot are left with no end written.
    if (!files.CommitAll()) return fail(nullptr, now);
    return true;
}

}  // namespace mervalo::server
