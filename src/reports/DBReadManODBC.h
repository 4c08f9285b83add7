#pragma once
// The reader of the monthly measurement files over Qt SQL (SQLite files named as the writer
// names them). Owned and used by one thread, the current-values refresh thread; it holds its
// own connection (a unique name per instance, created in the thread that first reads) and
// keeps at most one monthly file open, reconnecting only when the month changes. Files that
// are missing, unreadable or not measurement files are skipped without a message.

#include "reports/DBreadManBase.h"

#include <QSqlQuery>
#include <QVariant>
#include <memory>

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
    void Disconnect();
    int WalkMonths(bool first);

    const QString connectionName_;
    bool connected_ = false;
    std::unique_ptr<QSqlQuery> Query;
    QString OpenFileName;
    std::vector<std::int32_t> ChannelIds;
    bool RowAvailable = false;

    // The prepared query: its text and its values by position.
    QString queryText_;
    QVariantList queryValues_;
    // Column positions of the current result.
    int colId_ = -1, colLogDev_ = -1, colDate_ = -1, colMeasure_ = -1, colError_ = -1, colChannel_ = -1;
    int colBegin_ = -1, colEnd_ = -1, colErrId_ = -1;
};

}  // namespace mervalo
