/*
 * Reads measurement and error rows, over a date range, from month files. A Prepare call stores the
 * query text, its bound values and the range. The First and Next row calls then walk the months
 * through WalkMonths, opening each file on this reader's named connection and running the stored
 * query. RowAvailable marks a current row, which the Read calls decode using column indexes looked
 * up in OpenQuery. ReadTimeSlice gathers the rows that share a time stamp, and ChannelStatistics
 * combines one aggregate query per month.
 */
#include "reports/DBReadManODBC.h"

#include "acquisition/MeasureDB.h"
#include "acquisition/dbInfos.h"

#include <QFileInfo>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <algorithm>
#include <climits>

namespace mervalo {

namespace {

// Rows of one time stamp come in the order they were written (rowid), as the slices expect.
const char *const kMeasureQueryWithIds =
    "select * from Measure where %1 and MesDate >= :StartDate and MesDate <= :EndDate order by MesDate, rowid;";
const char *const kMeasureQueryAll =
    "select * from Measure where MesDate >= :StartDate and MesDate <= :EndDate order by MesDate, rowid;";
const char *const kErrorQuery =
    "select * from Errors where BeginDate between :StartDate and :EndDate order by BeginDate";
// ChannelStatistics reads the result by position (0 count, 2 sum, 3 min, 4 max), so the select
// list must keep this order.
const char *const kStatisticsQuery =
    "select count(*) as count, avg(Measure) as avg, sum(Measure) as sum, min(Measure) as min, "
    "max(Measure) as max from Measure where IDLogDev=:id and MesDate between :StartDate and :EndDate "
    "and ( Error=:NOError or Error=:MINError or Error=:MAXError );";

// Fails when the column is missing (index -1), NULL, not numeric or outside int32; out is then
// left unchanged.
bool ReadInt(const QSqlQuery &q, int column, std::int32_t &out) {
    if (column < 0) return false;
    const QVariant v = q.value(column);
    if (v.isNull()) return false;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX) return false;
    out = static_cast<std::int32_t>(n);
    return true;
}

bool ReadDouble(const QSqlQuery &q, int column, double &out) {
    if (column < 0) return false;
    const QVariant v = q.value(column);
    if (v.isNull()) return false;
    bool ok = false;
    out = v.toDouble(&ok);
    return ok;
}

}  // namespace

// Each reader gets its own connection name, so several readers never share a connection.
TDBReadManODBC::TDBReadManODBC(const QString &baseDir)
    : TDBreadManBase(baseDir), connectionName_(MonthFileConnection::UniqueName("reader")) {}

TDBReadManODBC::~TDBReadManODBC() {
    Disconnect();
    MonthFileConnection::Remove(connectionName_);
}

// The query is dropped before the connection closes, because it runs on that connection.
void TDBReadManODBC::Disconnect() {
    RowAvailable = false;
    Query.reset();
    if (connected_ && QSqlDatabase::contains(connectionName_)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    connected_ = false;
}

int TDBReadManODBC::OpenMonth(TDateTime date) {
    const QString name = MonthFileName(date);
    // The same month, still open, is reused without reconnecting.
    if (name == OpenFileName && connected_) return 0;
    Disconnect();
    // Opening would create a missing file.
    if (!QFileInfo::exists(name)) return -1;
    if (!MonthFileConnection::OpenForReading(connectionName_, name)) return -1;
    connected_ = true;
    OpenFileName = name;
    OpenMonthDate = date;
    return 0;
}

// The stored values are bound by position, in the order the Prepare call appended them. Columns
// that the query lacks (BeginDate in Measure, for instance) get index -1, and reading them fails.
// A month that yields no first row returns -1, so the walk goes on to the next month.
int TDBReadManODBC::OpenQuery() {
    RowAvailable = false;
    if (!connected_ || queryText_.isEmpty()) return -1;
    Query = std::make_unique<QSqlQuery>(QSqlDatabase::database(connectionName_, false));
    Query->setForwardOnly(true);
    if (!Query->prepare(queryText_)) return -1;
    for (int i = 0; i < queryValues_.size(); ++i) Query->bindValue(i, queryValues_.at(i));
    if (!Query->exec()) return -1;
    const QSqlRecord record = Query->record();
    colId_ = record.indexOf(QStringLiteral("ID"));
    colLogDev_ = record.indexOf(QStringLiteral("IDLogDev"));
    colDate_ = record.indexOf(QStringLiteral("MesDate"));
    colMeasure_ = record.indexOf(QStringLiteral("Measure"));
    colError_ = record.indexOf(QStringLiteral("Error"));
    colChannel_ = record.indexOf(QStringLiteral("IDChannel"));
    colBegin_ = record.indexOf(QStringLiteral("BeginDate"));
    colEnd_ = record.indexOf(QStringLiteral("EndDate"));
    colErrId_ = record.indexOf(QStringLiteral("IDErr"));
    if (!Query->next()) return -1;
    RowAvailable = true;
    return 0;
}

int TDBReadManODBC::NextRow() {
    RowAvailable = false;
    if (!Query || !Query->isActive() || !Query->next()) return -1;
    RowAvailable = true;
    return 0;
}

void TDBReadManODBC::PrepareMeasureQuery(const std::vector<std::int32_t> &channelIds, TDateTime begin,
                                         TDateTime end) {
    RangeBegin = begin;
    RangeEnd = end;
    queryText_.clear();
    queryValues_.clear();
    // Example: ids {7, 9} give "IDLogDev in (:id0,:id1)" with the values 7, 9, begin, end. An
    // empty list reads every channel.
    if (!channelIds.empty()) {
        QStringList placeholders;
        placeholders.reserve(static_cast<qsizetype>(channelIds.size()));
        for (std::size_t i = 0; i < channelIds.size(); ++i)
            placeholders << QStringLiteral(":id%1").arg(i);
        const QString clause = QStringLiteral("IDLogDev in (%1)").arg(placeholders.join(QLatin1Char(',')));
        queryText_ = QString::fromLatin1(kMeasureQueryWithIds).arg(clause);
        ChannelIds = channelIds;
        for (std::int32_t id : channelIds) queryValues_ << id;
    } else {
        queryText_ = QString::fromLatin1(kMeasureQueryAll);
        ChannelIds.clear();
    }
    queryValues_ << begin << end;
    RowAvailable = false;
    // Any running query is dropped, so the next walk starts from the range begin.
    Query.reset();
}

void TDBReadManODBC::PrepareErrorQuery(TDateTime begin, TDateTime end) {
    RangeBegin = begin;
    RangeEnd = end;
    queryText_ = QString::fromLatin1(kErrorQuery);
    queryValues_ = {begin, end};
    RowAvailable = false;
    Query.reset();
}

// Returns -1 only when there is no current row. Otherwise it returns the row's ID, with Present
// still 0 when a later column fails to read.
int TDBReadManODBC::ReadMeasureRow(TDBMeasureRow &row) {
    row.Present = 0;
    if (!RowAvailable) return -1;
    std::int32_t id = 0, channelId = 0, error = 0, source = 0;
    double time = 0, stored = 0;
    if (!ReadInt(*Query, colId_, id) || !ReadInt(*Query, colLogDev_, channelId) ||
        !ReadDouble(*Query, colDate_, time) || !ReadDouble(*Query, colMeasure_, stored) ||
        !ReadInt(*Query, colError_, error) || !ReadInt(*Query, colChannel_, source))
        return id;
    row.ChannelId = channelId;
    row.Time = time;
    row.Value = MeasureFile::DecodeValue(stored);
    row.Status = MapStoredStatus(error, source);
    row.Present = 1;
    return id;
}

// With first set, the walk starts at RangeBegin and stops at the first month whose file opens and
// whose query gives a row. Otherwise it advances within the open month. When that month runs out,
// it moves the cursor a month on and disconnects, so the next pass opens that month. Missing or
// empty months are skipped, and -1 comes once the cursor passes RangeEnd.
int TDBReadManODBC::WalkMonths(bool first) {
    if (first) {
        MonthCursor = RangeBegin;
        while (MonthCursor <= RangeEnd) {
            if (OpenMonth(MonthCursor) == 0 && OpenQuery() == 0) return 0;
            MonthCursor = NextMonthStart(MonthCursor);
        }
        return -1;
    }
    while (MonthCursor <= RangeEnd) {
        if (connected_) {
            if (NextRow() == 0) return 0;
        } else if (OpenMonth(MonthCursor) == 0 && OpenQuery() == 0) {
            return 0;
        }
        MonthCursor = NextMonthStart(MonthCursor);
        Disconnect();
    }
    return -1;
}

int TDBReadManODBC::FirstMeasureRow() { return WalkMonths(true); }
int TDBReadManODBC::NextMeasureRow() { return WalkMonths(false); }

// Always returns 0; Present tells whether the row was read. A NULL EndDate leaves End at 0, while
// a missing EndDate column fails the row.
int TDBReadManODBC::ReadErrorRow(TDBErrorRow &row) {
    row.Present = 0;
    if (!RowAvailable) return -1;
    std::int32_t channelId = 0, error = 0, errorId = 0;
    double begin = 0, end = 0;
    if (!ReadInt(*Query, colLogDev_, channelId) || !ReadDouble(*Query, colBegin_, begin) ||
        !ReadInt(*Query, colError_, error) || !ReadInt(*Query, colErrId_, errorId))
        return 0;
    if (colEnd_ < 0) return 0;
    if (!Query->value(colEnd_).isNull() && !ReadDouble(*Query, colEnd_, end)) return 0;
    row.ChannelId = channelId;
    row.Begin = begin;
    row.End = end;
    row.Error = error;
    row.ErrorId = errorId;
    row.Present = 1;
    return 0;
}

// Returns 0 whether or not a row was found; RowAvailable tells, and ReadErrorRow then leaves
// Present 0.
int TDBReadManODBC::FirstErrorRow() {
    WalkMonths(true);
    return 0;
}

int TDBReadManODBC::NextErrorRow() { return WalkMonths(false); }

// Cells 0..high are matched by ChannelId; rows of other channels are skipped. Example: rows (t1,
// ch5), (t1, ch7), (t2, ch5) fill the cells of 5 and 7 and return 0, with the t2 row left current
// for the next call. When the walk ends inside a slice, the cells filled so far stay, and -1 is
// returned.
int TDBReadManODBC::ReadTimeSlice(TDBSliceSlot *cells, int high) {
    if (!RowAvailable) return -1;
    TDBMeasureRow row;
    ReadMeasureRow(row);
    const TDateTime t = row.Time;
    for (int i = 0; i <= high; ++i) {
        cells[i].Present = 0;
        cells[i].Time = t;
        cells[i].Status = 0;
    }
    while (row.Time == t) {
        for (int i = 0; i <= high; ++i) {
            if (cells[i].ChannelId != row.ChannelId) continue;
            cells[i].Present = row.Present;
            cells[i].Time = row.Time;
            cells[i].Value = row.Value;
            cells[i].Status = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(cells[i].Status) & MeasStatus::kNoValue) |
                static_cast<std::uint32_t>(row.Status));
            break;
        }
        if (NextMeasureRow() == -1) return -1;
        ReadMeasureRow(row);
    }
    return 0;
}

// Minimum and maximum start at the extremes, so the first counted month replaces them; with no
// rows they stay there and the average is 0. This overwrites the range and the query text, so a
// walk in progress must be prepared again.
void TDBReadManODBC::ChannelStatistics(std::int32_t channelId, double &minimum, TDateTime begin, TDateTime end,
                                       double &maximum, double &average, double &sum, std::int32_t &count) {
    count = 0;
    average = 0;
    sum = 0;
    minimum = 1.7e308;
    maximum = -1.7e308;
    RangeBegin = begin;
    RangeEnd = end;
    queryText_ = QString::fromLatin1(kStatisticsQuery);
    // Bound by position to :id, :StartDate, :EndDate, :NOError, :MINError and :MAXError.
    queryValues_ = {channelId, begin, end, 0, -3, -4};
    for (TDateTime d = begin; d <= end; d = NextMonthStart(d)) {
        if (OpenMonth(d) != 0 || OpenQuery() != 0) continue;
        std::int32_t monthCount = 0;
        double monthMin = 0, monthMax = 0, monthSum = 0;
        // Months without a file, without rows or with a count below 1 add nothing.
        if (!ReadInt(*Query, 0, monthCount) || monthCount < 1) continue;
        if (!ReadDouble(*Query, 3, monthMin) || !ReadDouble(*Query, 4, monthMax) ||
            !ReadDouble(*Query, 2, monthSum))
            continue;
        count += monthCount;
        minimum = std::min(minimum, MeasureFile::DecodeValue(monthMin));
        maximum = std::max(maximum, MeasureFile::DecodeValue(monthMax));
        // Each month's stored sum is decoded with its own count; the average divides the total sum
        // by the total count.
        sum += MeasureFile::DecodeSum(monthSum, monthCount);
    }
    RowAvailable = false;
    Query.reset();
    average = count > 0 ? sum / count : 0;
}

}  // namespace mervalo
