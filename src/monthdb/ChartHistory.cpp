/*
 * ReadSlices visits each month file in the range that exists and ReadMonth merges that file's
 * per-channel cursors into slices, so the merge restarts at every month boundary. ReadMonth
 * prepares one row statement per distinct channel plus one statement that looks up a row's source,
 * and finalizes all of them and closes the connection before returning, so the single named
 * connection can be reopened on the next file.
 */
#include "monthdb/ChartHistory.h"

#include "monthdb/DBreadManBase.h"
#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace mervalo {

namespace {

// Every column comes from the index on (IDLogDev, MesDate, Error, Measure), in time order.
const char *const kChannelRows =
    "select MesDate, Measure, Error, rowid from Measure where IDLogDev = ?1 and MesDate >= ?2 and MesDate <= ?3 "
    "order by MesDate";
// The source of a row only matters for error code 255, which is rare.
const char *const kRowSource = "select IDChannel from Measure where rowid = ?1";
// For this code the stored status also depends on the row's IDChannel, fetched with kRowSource
// only when needed.
constexpr std::int32_t kSourceDependentError = 255;

// One row's columns as the index yields them; RowId is kept to restore write order among rows of
// the same time.
struct TStoredRow {
    double Time = 0;
    double Stored = 0;
    std::int32_t Error = 0;
    sqlite3_int64 RowId = 0;
};

// One channel's rows of one month file.
struct TChannelCursor {
    // Prepared and finalized by ReadMonth, not by the cursor.
    sqlite3_stmt *Statement = nullptr;
    // Index of the first slot in cells whose ChannelId is this cursor's channel.
    int Slot = 0;
    bool Have = false;
    TStoredRow Row;

    // Moves to the next complete row; Have is false at the end.
    void Step() {
        Have = false;
        // Any result other than a row, the end or an error, ends the cursor.
        while (sqlite3_step(Statement) == SQLITE_ROW) {
            // Rows with a NULL time, value or error are skipped rather than filled into a slot.
            if (sqlite3_column_type(Statement, 0) == SQLITE_NULL || sqlite3_column_type(Statement, 1) == SQLITE_NULL ||
                sqlite3_column_type(Statement, 2) == SQLITE_NULL)
                continue;
            Row.Time = sqlite3_column_double(Statement, 0);
            Row.Stored = sqlite3_column_double(Statement, 1);
            Row.Error = sqlite3_column_int(Statement, 2);
            Row.RowId = sqlite3_column_int64(Statement, 3);
            Have = true;
            return;
        }
    }
};

}  // namespace

TChartHistory::TChartHistory(const QString &baseDir)
    : baseDir_(baseDir), connectionName_(MonthFileConnection::UniqueName("chart")) {}

TChartHistory::~TChartHistory() { MonthFileConnection::Remove(connectionName_); }

long TChartHistory::ReadSlices(TDBSliceSlot *cells, int high, TDateTime begin, TDateTime end,
                               const std::function<void()> &onSlice) {
    // Null cells, a negative high or a reversed range give 0 slices without opening any file.
    if (!cells || high < 0 || end < begin) return 0;
    long slices = 0;
    // Starting from the month that contains begin makes a range from 15 March to 2 April visit
    // both the March and the April file.
    for (TDateTime month = TDBreadManBase::MonthStart(begin); month <= end;
         month = TDBreadManBase::NextMonthStart(month)) {
        const QString name = TdbInfos::MonthFileName(baseDir_, month);
        if (!QFileInfo::exists(name)) continue;  // opening would create it
        slices += ReadMonth(name, cells, high, begin, end, onSlice);
    }
    return slices;
}

long TChartHistory::ReadMonth(const QString &fileName, TDBSliceSlot *cells, int high, TDateTime begin,
                              TDateTime end, const std::function<void()> &onSlice) {
    // A file that cannot be opened contributes no slices.
    if (!MonthFileConnection::OpenForReading(connectionName_, fileName)) return 0;
    sqlite3 *db = MonthFileConnection::Handle(QSqlDatabase::database(connectionName_, false));
    std::vector<TChannelCursor> cursors;
    sqlite3_stmt *source = nullptr;
    long slices = 0;
    // Without a handle no cursor exists, the loop below ends at once and the connection is still
    // closed.
    if (db) {
        // One cursor per channel, on the first slot that names it.
        std::vector<std::int32_t> seen;
        for (int i = 0; i <= high; ++i) {
            const std::int32_t id = cells[i].ChannelId;
            // A channel named in several slots gets one cursor, so only its first slot is filled;
            // -1 marks an empty slot.
            if (id == -1 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            TChannelCursor c;
            c.Slot = i;
            if (sqlite3_prepare_v2(db, kChannelRows, -1, &c.Statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(c.Statement);
                break;  // not a measurement file: nothing from it
            }
            sqlite3_bind_int(c.Statement, 1, id);
            sqlite3_bind_double(c.Statement, 2, begin);
            sqlite3_bind_double(c.Statement, 3, end);
            cursors.push_back(c);
        }
        // seen already holds the id whose statement failed, so the sizes differ; then no cursor is
        // started and the file gives no slices, though every statement is still finalized.
        if (cursors.size() != seen.size() ||
            sqlite3_prepare_v2(db, kRowSource, -1, &source, nullptr) != SQLITE_OK) {
            for (TChannelCursor &c : cursors) c.Have = false;
        } else {
            for (TChannelCursor &c : cursors) c.Step();
        }
    }
    // Binds the row id, reads IDChannel or 0 when no row is found, and resets the statement so it
    // can be used for the next row.
    const auto sourceOf = [&](sqlite3_int64 rowId) {
        std::int32_t s = 0;
        sqlite3_bind_int64(source, 1, rowId);
        if (sqlite3_step(source) == SQLITE_ROW) s = sqlite3_column_int(source, 0);
        sqlite3_reset(source);
        return s;
    };

    std::vector<TStoredRow> group;
    for (;;) {
        bool any = false;
        double t = 0;
        for (const TChannelCursor &c : cursors) {
            // The slice time is the smallest current time over all live cursors: cursors at 10.0
            // and 9.5 give 9.5.
            if (c.Have && (!any || c.Row.Time < t)) {
                t = c.Row.Time;
                any = true;
            }
        }
        if (!any) break;
        // Every slot is reset, including empty slots and channels with no row at this time.
        for (int i = 0; i <= high; ++i) {
            cells[i].Present = 0;
            cells[i].Time = t;
            cells[i].Status = 0;
        }
        for (TChannelCursor &c : cursors) {
            if (!c.Have || c.Row.Time != t) continue;
            group.clear();
            // All of this channel's rows at t are taken, leaving the cursor on its first later
            // row.
            while (c.Have && c.Row.Time == t) {
                group.push_back(c.Row);
                c.Step();
            }
            // The index orders one time's rows by error and value; they are taken as written.
            if (group.size() > 1)
                std::sort(group.begin(), group.end(),
                          [](const TStoredRow &a, const TStoredRow &b) { return a.RowId < b.RowId; });
            TDBSliceSlot &slot = cells[c.Slot];
            for (const TStoredRow &r : group) {
                // Every other error code maps without a source, passed as 0.
                const std::int32_t from = r.Error == kSourceDependentError ? sourceOf(r.RowId) : 0;
                slot.Present = 1;
                slot.Time = r.Time;
                slot.Value = MeasureFile::DecodeValue(r.Stored);
                // Only the no-value bit of the earlier row survives; with a single row the status
                // is 0 before this, so it is just the mapped status.
                slot.Status = static_cast<std::int32_t>(
                    (static_cast<std::uint32_t>(slot.Status) & MeasStatus::kNoValue) |
                    static_cast<std::uint32_t>(TDBreadManBase::MapStoredStatus(r.Error, from)));
            }
        }
        // The caller must read cells here, because the next slice overwrites them.
        onSlice();
        ++slices;
    }

    for (TChannelCursor &c : cursors) sqlite3_finalize(c.Statement);
    // source is still null when preparing it was skipped; finalizing a null statement does nothing
    // in SQLite.
    sqlite3_finalize(source);
    // Closing lets the next month file be opened under the same connection name.
    QSqlDatabase::database(connectionName_, false).close();
    return slices;
}

}  // namespace mervalo
