#pragma once
// The reader of the monthly measurement files (SQLite files named as the writer names them).
// The connection is a Qt SQL one; rows are stepped through its own SQLite handle with
// prepared statements, since a month of a group is half a million rows and fetching each
// through QVariant costs several times what SQLite needs to find them.
// Owned and used by one thread (the refresh thread, or one connection of the server); it
// holds its own connection (a unique name per instance, created in the thread that first
// reads) and keeps at most one monthly file open, reconnecting only when the month changes.
// Files that are missing, unreadable or not measurement files are skipped without a message.

#include "monthdb/DBreadManBase.h"

#include <cstdint>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace mervalo {

class TDBReadManODBC : public TDBreadManBase {
public:
    explicit TDBReadManODBC(const QString &baseDir);
    ~TDBReadManODBC() override;

    // 0 when the month's file is connected; -1 when it is missing or refused.
    int OpenMonth(TDateTime date);
    bool IsConnected() const { return connected_; }
    QString OpenedFileName() const { return OpenFileName; }

    int OpenQuery() override;
    int NextRow() override;
    void PrepareMeasureQuery(const std::vector<std::int32_t> &channelIds, TDateTime begin,
                             TDateTime end) override;
    void PrepareErrorQuery(TDateTime begin, TDateTime end) override;
    int ReadMeasureRow(TDBMeasureRow &row) override;
    int FirstMeasureRow() override;
    int NextMeasureRow() override;
    int ReadErrorRow(TDBErrorRow &row) override;
    int FirstErrorRow() override;
    int NextErrorRow() override;
    int ReadTimeSlice(TDBSliceSlot *cells, int high) override;
    void ChannelStatistics(std::int32_t channelId, double &minimum, TDateTime begin, TDateTime end,
                           double &maximum, double &average, double &sum, std::int32_t &count) override;

private:
    // A stored row as read: its ID column (0 when unreadable), the row, and its place.
    struct TReadRow {
        int Id = 0;
        TDBMeasureRow Row;
        double Time = 0;
        std::int64_t RowId = 0;
    };
    // One channel's rows of the open month, in time order; the rows of one time stamp are
    // gathered and put in the order they were written.
    struct TChannelCursor {
        sqlite3_stmt *Statement = nullptr;
        bool OnRow = false;  // the statement stands on the first row after Group
        std::vector<TReadRow> Group;
        std::size_t Pos = 0;
    };

    void Disconnect();
    int WalkMonths(bool first);
    void ResetQuery();
    // Column positions of the result of q, by name (-1 for a column it lacks).
    void FindColumns(sqlite3_stmt *q);
    int OpenChannelCursors();
    bool AdvanceGroup(TChannelCursor &c);
    // Picks the cursor whose row comes next (time, then rowid); -1 when all are done.
    int PickCurrent();
    int ParseMeasureRow(sqlite3_stmt *q, TDBMeasureRow &row) const;

    const QString connectionName_;
    bool connected_ = false;

    sqlite3_stmt *Query = nullptr;
    // A measure query with channels reads each channel along its index and merges them, so
    // that SQLite sorts nothing; current_ is the cursor of the current row.
    bool perChannel_ = false;
    std::vector<TChannelCursor> cursors_;
    int current_ = -1;
    int colRowId_ = -1;
    QString OpenFileName;
    std::vector<std::int32_t> ChannelIds;
    bool RowAvailable = false;

    // The prepared query: its text and its values by position.
    QString queryText_;
    std::vector<std::variant<std::int64_t, double>> queryValues_;
    // Column positions of the current result.
    int colId_ = -1, colLogDev_ = -1, colDate_ = -1, colMeasure_ = -1, colError_ = -1, colChannel_ = -1;
    int colBegin_ = -1, colEnd_ = -1, colErrId_ = -1;
};

}  // namespace mervalo
