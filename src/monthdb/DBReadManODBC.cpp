/*
 * Reads measurement and error rows from monthly SQLite files through one named Qt connection,
 * preparing statements on its raw sqlite3 handle. A Prepare call records the time range and either
 * the channel ids or a query text with its bound values; FirstMeasureRow or FirstErrorRow then
 * walks month files from RangeBegin, opening each existing file and its query until one yields a
 * row, and the Next calls continue within the file before moving to the next month. With channel
 * ids each channel has its own index-ordered cursor whose rows of one time are grouped and put in
 * rowid order, and the cursors are merged by time and then rowid; without them a single statement
 * returns every row in that order. ReadTimeSlice and ChannelStatistics are built on this walk.
 */
#include "monthdb/DBReadManODBC.h"

#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <algorithm>
#include <climits>
#include <cmath>
#include <sqlite3.h>

namespace mervalo {

namespace {

// Rows of one time stamp come in the order they were written (rowid), as the slices expect.
// One channel's rows in time order straight from the (IDLogDev, MesDate, ...) index; ties
// are put in rowid order here, which costs far less than SQLite sorting the whole range.
const char *const kChannelQuery =
    "select *, rowid from Measure where IDLogDev = ?1 and MesDate >= ?2 and MesDate <= ?3 order by MesDate;";
// SQLite orders all channels' rows by time and then by rowid.
const char *const kMeasureQueryAll =
    "select * from Measure where MesDate >= :StartDate and MesDate <= :EndDate order by MesDate, rowid;";
const char *const kErrorQuery =
    "select * from Errors where BeginDate between :StartDate and :EndDate order by BeginDate";
// SQLite numbers named parameters by first appearance, so :id, :StartDate, :EndDate, :NOError,
// :MINError and :MAXError are 1 to 6 and are bound by position from queryValues_.
const char *const kStatisticsQuery =
    "select count(*) as count, avg(Measure) as avg, sum(Measure) as sum, min(Measure) as min, "
    "max(Measure) as max from Measure where IDLogDev=:id and MesDate between :StartDate and :EndDate "
    "and ( Error=:NOError or Error=:MINError or Error=:MAXError );";

// Column values convert as the Qt SQL driver's values would: integers and reals as numbers,
// text and blobs parsed, NULL refused.
bool ReadInt(sqlite3_stmt *q, int column, std::int32_t &out) {
    // A column index of -1 means the column was not found and is refused.
    if (!q || column < 0) return false;
    qlonglong n = 0;
    bool ok = false;
    switch (sqlite3_column_type(q, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        n = sqlite3_column_int64(q, column);
        ok = true;
        break;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(q, column);
        // Reals outside roughly ±9.2e18 would overflow llround's result and are refused; NaN fails
        // the comparison too, and 2.6 is rounded to 3.
        if (!(d > -9.2e18 && d < 9.2e18)) return false;
        n = std::llround(d);
        ok = true;
        break;
    }
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(q, column));
        // Text or blob content is parsed as an integer, so "12abc" is refused.
        n = QString::fromUtf8(text, sqlite3_column_bytes(q, column)).toLongLong(&ok);
        break;
    }
    }
    // Values that do not fit 32 bits, such as 3000000000, are refused.
    if (!ok || n < INT32_MIN || n > INT32_MAX) return false;
    out = static_cast<std::int32_t>(n);
    return true;
}

bool ReadDouble(sqlite3_stmt *q, int column, double &out) {
    if (!q || column < 0) return false;
    switch (sqlite3_column_type(q, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // Integers are read as doubles.
        out = sqlite3_column_double(q, column);
        return true;
    default: {
        bool ok = false;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(q, column));
        out = QString::fromUtf8(text, sqlite3_column_bytes(q, column)).toDouble(&ok);
        return ok;
    }
    }
}

// Names compare without regard to case and the first matching column wins; -1 when absent, which
// ReadInt and ReadDouble then refuse.
int ColumnIndex(sqlite3_stmt *q, const char *name) {
    const int n = sqlite3_column_count(q);
    for (int i = 0; i < n; ++i) {
        const char *c = sqlite3_column_name(q, i);
        if (c && sqlite3_stricmp(c, name) == 0) return i;
    }
    return -1;
}

}  // namespace

TDBReadManODBC::TDBReadManODBC(const QString &baseDir)
    : TDBreadManBase(baseDir), connectionName_(MonthFileConnection::UniqueName("reader")) {}

TDBReadManODBC::~TDBReadManODBC() {
    // Statements and the open connection are closed before the connection name is removed.
    Disconnect();
    MonthFileConnection::Remove(connectionName_);
}

void TDBReadManODBC::ResetQuery() {
    RowAvailable = false;
    sqlite3_finalize(Query);
    Query = nullptr;
    // Finalizing a null statement does nothing, so this is valid when nothing is prepared;
    // current_ at -1 makes NextRow return -1.
    for (TChannelCursor &c : cursors_) sqlite3_finalize(c.Statement);
    cursors_.clear();
    current_ = -1;
}

void TDBReadManODBC::Disconnect() {
    // The statement must go before its connection closes.
    ResetQuery();
    // contains avoids asking Qt for a connection name that is not registered.
    if (connected_ && QSqlDatabase::contains(connectionName_)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    connected_ = false;
}

int TDBReadManODBC::OpenMonth(TDateTime date) {
    const QString name = MonthFileName(date);
    // The same file already connected is kept as it is, without reopening it.
    if (name == OpenFileName && connected_) return 0;
    Disconnect();
    // Opening would create a missing file.
    if (!QFileInfo::exists(name)) return -1;
    // On any failure connected_ stays false, which WalkMonths relies on to try the next month.
    if (!MonthFileConnection::OpenForReading(connectionName_, name)) return -1;
    connected_ = true;
    OpenFileName = name;
    OpenMonthDate = date;
    return 0;
}

int TDBReadManODBC::OpenQuery() {
    ResetQuery();
    if (!connected_) return -1;
    // Per-channel mode uses its own statements and ignores queryText_.
    if (perChannel_) return OpenChannelCursors();
    if (queryText_.isEmpty()) return -1;
    sqlite3 *db = MonthFileConnection::Handle(QSqlDatabase::database(connectionName_, false));
    if (!db) return -1;
    const QByteArray text = queryText_.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &Query, nullptr) != SQLITE_OK) {
        ResetQuery();
        return -1;
    }
    // Values are bound by position 1..n, each as an integer or a double as its variant holds.
    for (std::size_t i = 0; i < queryValues_.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        if (const auto *n = std::get_if<std::int64_t>(&queryValues_[i]))
            sqlite3_bind_int64(Query, position, *n);
        else
            sqlite3_bind_double(Query, position, std::get<double>(queryValues_[i]));
    }
    // Column positions are looked up per statement, so the readers find columns by name whatever
    // the table layout.
    FindColumns(Query);
    // Steps onto the first row; -1 when the month has none.
    return NextRow();
}

void TDBReadManODBC::FindColumns(sqlite3_stmt *q) {
    colId_ = ColumnIndex(q, "ID");
    colLogDev_ = ColumnIndex(q, "IDLogDev");
    colDate_ = ColumnIndex(q, "MesDate");
    colMeasure_ = ColumnIndex(q, "Measure");
    colError_ = ColumnIndex(q, "Error");
    colChannel_ = ColumnIndex(q, "IDChannel");
    colBegin_ = ColumnIndex(q, "BeginDate");
    colEnd_ = ColumnIndex(q, "EndDate");
    colErrId_ = ColumnIndex(q, "IDErr");
}

int TDBReadManODBC::OpenChannelCursors() {
    sqlite3 *db = MonthFileConnection::Handle(QSqlDatabase::database(connectionName_, false));
    if (!db) return -1;
    for (std::int32_t id : ChannelIds) {
        TChannelCursor c;
        if (sqlite3_prepare_v2(db, kChannelQuery, -1, &c.Statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(c.Statement);
            ResetQuery();
            return -1;
        }
        sqlite3_bind_int64(c.Statement, 1, id);
        sqlite3_bind_double(c.Statement, 2, RangeBegin);
        sqlite3_bind_double(c.Statement, 3, RangeEnd);
        cursors_.push_back(std::move(c));
    }
    // With no cursors there is nothing to read in this file.
    if (cursors_.empty()) return -1;
    sqlite3_stmt *first = cursors_.front().Statement;
    FindColumns(first);
    // The query selects "*, rowid", so rowid is the last column.
    colRowId_ = sqlite3_column_count(first) - 1;
    // A result without MesDate is not a measurement table, and the file is refused.
    if (colDate_ < 0) {
        ResetQuery();
        return -1;
    }
    for (TChannelCursor &c : cursors_) {
        // The first step of each cursor, then AdvanceGroup buffers its first time's rows.
        c.OnRow = sqlite3_step(c.Statement) == SQLITE_ROW;
        AdvanceGroup(c);
    }
    return PickCurrent();
}

// Buffers every consecutive row with the same time and steps past them, so OnRow refers to the
// next time's first row; with the cursor at its end the group is left empty.
bool TDBReadManODBC::AdvanceGroup(TChannelCursor &c) {
    c.Group.clear();
    c.Pos = 0;
    if (!c.OnRow) return false;
    // Rows in the range have a numeric time (NULL and text never compare within it).
    const double t = sqlite3_column_double(c.Statement, colDate_);
    do {
        TReadRow r;
        r.Time = t;
        r.RowId = sqlite3_column_int64(c.Statement, colRowId_);
        // Parsed while the statement is still on the row; Id is the row's ID column even when
        // parsing fails.
        r.Id = ParseMeasureRow(c.Statement, r.Row);
        c.Group.push_back(r);
        // An error in the middle of a damaged file ends the channel's rows.
        c.OnRow = sqlite3_step(c.Statement) == SQLITE_ROW;
    } while (c.OnRow && sqlite3_column_double(c.Statement, colDate_) == t);
    // Sorting by rowid puts the rows of one time back in the order they were written.
    if (c.Group.size() > 1)
        std::sort(c.Group.begin(), c.Group.end(),
                  [](const TReadRow &a, const TReadRow &b) { return a.RowId < b.RowId; });
    return true;
}

// Picks the lowest time and, among equal times, the lowest rowid: channel A at time 5 with rowid
// 40 and channel B at time 5 with rowid 12 give B first, as in the all-channel query's ordering.
int TDBReadManODBC::PickCurrent() {
    current_ = -1;
    double bestTime = 0;
    std::int64_t bestRowId = 0;
    for (std::size_t i = 0; i < cursors_.size(); ++i) {
        const TChannelCursor &c = cursors_[i];
        // An exhausted cursor has an empty group and is skipped.
        if (c.Pos >= c.Group.size()) continue;
        const TReadRow &r = c.Group[c.Pos];
        if (current_ < 0 || r.Time < bestTime || (r.Time == bestTime && r.RowId < bestRowId)) {
            current_ = static_cast<int>(i);
            bestTime = r.Time;
            bestRowId = r.RowId;
        }
    }
    RowAvailable = current_ >= 0;
    return RowAvailable ? 0 : -1;
}

int TDBReadManODBC::NextRow() {
    RowAvailable = false;
    if (perChannel_) {
        if (current_ < 0) return -1;
        TChannelCursor &c = cursors_[static_cast<std::size_t>(current_)];
        // Once the current group is used up, the cursor's next time group is loaded before
        // choosing again.
        if (++c.Pos >= c.Group.size()) AdvanceGroup(c);
        return PickCurrent();
    }
    if (!Query) return -1;
    // An error in the middle of a damaged file ends its rows.
    if (sqlite3_step(Query) != SQLITE_ROW) return -1;
    RowAvailable = true;
    return 0;
}

void TDBReadManODBC::PrepareMeasureQuery(const std::vector<std::int32_t> &channelIds, TDateTime begin,
                                         TDateTime end) {
    ResetQuery();
    RangeBegin = begin;
    RangeEnd = end;
    queryText_.clear();
    queryValues_.clear();
    ChannelIds.clear();
    for (std::int32_t id : channelIds)
        if (std::find(ChannelIds.begin(), ChannelIds.end(), id) == ChannelIds.end()) ChannelIds.push_back(id);
    // An empty id list selects the single query over all channels.
    perChannel_ = !ChannelIds.empty();
    if (!perChannel_) {
        queryText_ = QString::fromLatin1(kMeasureQueryAll);
        queryValues_ = {begin, end};
    }
}

void TDBReadManODBC::PrepareErrorQuery(TDateTime begin, TDateTime end) {
    // ChannelIds is left as it was, but with perChannel_ false it is not used.
    perChannel_ = false;
    RangeBegin = begin;
    RangeEnd = end;
    queryText_ = QString::fromLatin1(kErrorQuery);
    queryValues_ = {begin, end};
    ResetQuery();
}

int TDBReadManODBC::ParseMeasureRow(sqlite3_stmt *q, TDBMeasureRow &row) const {
    row.Present = 0;
    std::int32_t id = 0, channelId = 0, error = 0, source = 0;
    double time = 0, stored = 0;
    // Any unreadable or missing column leaves Present at 0; the ID is still returned if it was
    // read, otherwise 0.
    if (!ReadInt(q, colId_, id) || !ReadInt(q, colLogDev_, channelId) || !ReadDouble(q, colDate_, time) ||
        !ReadDouble(q, colMeasure_, stored) || !ReadInt(q, colError_, error) || !ReadInt(q, colChannel_, source))
        return id;
    row.ChannelId = channelId;
    row.Time = time;
    row.Value = MeasureFile::DecodeValue(stored);
    row.Status = MapStoredStatus(error, source);
    row.Present = 1;
    return id;
}

int TDBReadManODBC::ReadMeasureRow(TDBMeasureRow &row) {
    row.Present = 0;
    if (!RowAvailable) return -1;
    if (!perChannel_) return ParseMeasureRow(Query, row);
    const TChannelCursor &c = cursors_[static_cast<std::size_t>(current_)];
    const TReadRow &r = c.Group[c.Pos];
    // A buffered row whose parse failed leaves row not present.
    if (r.Row.Present) row = r.Row;
    return r.Id;
}

int TDBReadManODBC::WalkMonths(bool first) {
    if (first) {
        // MonthCursor starts at RangeBegin itself; NextMonthStart then moves it to the following
        // month's start.
        MonthCursor = RangeBegin;
        while (MonthCursor <= RangeEnd) {
            if (OpenMonth(MonthCursor) == 0 && OpenQuery() == 0) return 0;
            MonthCursor = NextMonthStart(MonthCursor);
        }
        return -1;
    }
    while (MonthCursor <= RangeEnd) {
        // Inside an open file the walk continues in it; a month whose file could not be opened is
        // tried again here.
        if (connected_) {
            if (NextRow() == 0) return 0;
        } else if (OpenMonth(MonthCursor) == 0 && OpenQuery() == 0) {
            return 0;
        }
        MonthCursor = NextMonthStart(MonthCursor);
        // Advancing before disconnecting makes the next pass open the following month.
        Disconnect();
    }
    return -1;
}

int TDBReadManODBC::FirstMeasureRow() { return WalkMonths(true); }
int TDBReadManODBC::NextMeasureRow() { return WalkMonths(false); }

int TDBReadManODBC::ReadErrorRow(TDBErrorRow &row) {
    row.Present = 0;
    if (!RowAvailable) return -1;
    std::int32_t channelId = 0, error = 0, errorId = 0;
    double begin = 0, end = 0;
    if (!ReadInt(Query, colLogDev_, channelId) || !ReadDouble(Query, colBegin_, begin) ||
        !ReadInt(Query, colError_, error) || !ReadInt(Query, colErrId_, errorId))
        return 0;
    if (colEnd_ < 0) return 0;
    // A NULL EndDate is accepted and leaves End at 0.
    if (sqlite3_column_type(Query, colEnd_) != SQLITE_NULL && !ReadDouble(Query, colEnd_, end)) return 0;
    row.ChannelId = channelId;
    row.Begin = begin;
    row.End = end;
    row.Error = error;
    row.ErrorId = errorId;
    row.Present = 1;
    return 0;
}

int TDBReadManODBC::FirstErrorRow() {
    // The result of the walk is not passed on; the caller learns whether a row exists from
    // ReadErrorRow.
    WalkMonths(true);
    return 0;
}

int TDBReadManODBC::NextErrorRow() { return WalkMonths(false); }

int TDBReadManODBC::ReadTimeSlice(TDBSliceSlot *cells, int high) {
    if (!RowAvailable) return -1;
    TDBMeasureRow row;
    ReadMeasureRow(row);
    // The slice takes the time of the row the reader is on and leaves the reader on the first row
    // of the next time.
    const TDateTime t = row.Time;
    for (int i = 0; i <= high; ++i) {
        cells[i].Present = 0;
        cells[i].Time = t;
        cells[i].Status = 0;
    }
    while (row.Time == t) {
        for (int i = 0; i <= high; ++i) {
            // Only the first slot with the row's channel is filled; later slots naming it stay not
            // present.
            if (cells[i].ChannelId != row.ChannelId) continue;
            cells[i].Present = row.Present;
            cells[i].Time = row.Time;
            cells[i].Value = row.Value;
            // As in the chart reader, only the no-value bit of an earlier row at this time
            // survives beside the new status bits.
            cells[i].Status = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(cells[i].Status) & MeasStatus::kNoValue) |
                static_cast<std::uint32_t>(row.Status));
            break;
        }
        // -1 when the rows run out, though the slice just filled is complete.
        if (NextMeasureRow() == -1) return -1;
        ReadMeasureRow(row);
    }
    return 0;
}

void TDBReadManODBC::ChannelStatistics(std::int32_t channelId, double &minimum, TDateTime begin, TDateTime end,
                                       double &maximum, double &average, double &sum, std::int32_t &count) {
    count = 0;
    average = 0;
    sum = 0;
    // These extremes stay when no month contributes any row.
    minimum = 1.7e308;
    maximum = -1.7e308;
    ResetQuery();
    perChannel_ = false;
    RangeBegin = begin;
    RangeEnd = end;
    queryText_ = QString::fromLatin1(kStatisticsQuery);
    // Bound in parameter order: channel, range, and the three error codes whose rows count (0, -3
    // and -4).
    queryValues_ = {std::int64_t{channelId}, begin, end, std::int64_t{0}, std::int64_t{-3}, std::int64_t{-4}};
    // d starts at begin and then moves to each following month's start.
    for (TDateTime d = begin; d <= end; d = NextMonthStart(d)) {
        if (OpenMonth(d) != 0 || OpenQuery() != 0) continue;
        std::int32_t monthCount = 0;
        double monthMin = 0, monthMax = 0, monthSum = 0;
        // The aggregate gives one row; with a count of 0 its min, max and sum are NULL, so the
        // month is skipped.
        if (!ReadInt(Query, 0, monthCount) || monthCount < 1) continue;
        if (!ReadDouble(Query, 3, monthMin) || !ReadDouble(Query, 4, monthMax) ||
            !ReadDouble(Query, 2, monthSum))
            continue;
        count += monthCount;
        minimum = std::min(minimum, MeasureFile::DecodeValue(monthMin));
        maximum = std::max(maximum, MeasureFile::DecodeValue(monthMax));
        // The stored sum is decoded with the month's row count, and the totals are added over the
        // months.
        sum += MeasureFile::DecodeSum(monthSum, monthCount);
    }
    ResetQuery();
    // The average comes from the decoded sums, and is 0 when no row counted.
    average = count > 0 ? sum / count : 0;
}

}  // namespace mervalo
