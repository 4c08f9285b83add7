#pragma once
// Building monthly measurement files for tests, and reading them back with plain SQL.

#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace mervalo::test {

// The bases directory of a test (ends in a separator), emptied.
QString FreshBasesDir(const QString &name);

// A monthly file (created when missing) that the test fills row by row; committed on Commit
// and on destruction.
class MonthFileWriter {
public:
    MonthFileWriter(const QString &dir, TDateTime anyDateOfMonth);
    ~MonthFileWriter();
    void Measure(std::int32_t channelId, TDateTime date, double value, std::int32_t error = 0,
                 std::int32_t source = 0, std::int32_t id = 1);
    void Error(std::int32_t channelId, std::int32_t error, TDateTime begin, std::int32_t errorId,
               const QString &descr = QString());
    void EndError(std::int32_t channelId, std::int32_t error, TDateTime begin, TDateTime end);
    void Commit();
    QString FileName() const { return db_.FileName(); }

private:
    TdbInfos db_;
};

// Runs a query on the file through its own connection; each row as its column values.
std::vector<std::vector<QVariant>> QueryRows(const QString &fileName, const QString &sql);
int CountRows(const QString &fileName, const QString &where = QString());

}  // namespace mervalo::test
