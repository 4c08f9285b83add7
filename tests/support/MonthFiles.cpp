/*
 * Gives tests month database files to work with. MonthFileWriter switches its database to the
 * month of a given date and writes measures, error starts and error ends, reporting each failure
 * through gtest with the database's last error and committing when it is destroyed. QueryRows
 * reads a file back through a SQLite connection of its own that it opens and removes on every
 * call, and CountRows builds on it to count Measure rows while the file may still be in the
 * making.
 */
#include "support/MonthFiles.h"

#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace mervalo::test {

// The trailing slash lets callers append a file name directly.
QString FreshBasesDir(const QString &name) { return FreshDir(name) + QLatin1Char('/'); }

MonthFileWriter::MonthFileWriter(const QString &dir, TDateTime anyDateOfMonth) : db_(dir) {
    EXPECT_EQ(db_.SwitchToMonth(anyDateOfMonth), 0) << db_.LastError().toStdString();
}

// Committing in the destructor means rows written without an explicit Commit still reach the file.
MonthFileWriter::~MonthFileWriter() { Commit(); }

void MonthFileWriter::Measure(std::int32_t channelId, TDateTime date, double value, std::int32_t error,
                              std::int32_t source, std::int32_t id) {
    TMeasureDB r;
    r.ChannelId = channelId;
    r.Date = date;
    r.Value = value;
    r.Error = error;
    r.Source = source;
    r.Id = id;
    EXPECT_TRUE(db_.InsertMeasure(r)) << db_.LastError().toStdString();
}

void MonthFileWriter::Error(std::int32_t channelId, std::int32_t error, TDateTime begin, std::int32_t errorId,
                            const QString &descr) {
    TErr r;
    r.ChannelId = channelId;
    r.Error = error;
    r.BeginDate = begin;
    r.ErrorId = errorId;
    r.Descr = descr;
    EXPECT_TRUE(db_.InsertError(r)) << db_.LastError().toStdString();
}

void MonthFileWriter::EndError(std::int32_t channelId, std::int32_t error, TDateTime begin, TDateTime end) {
    TErrUpdate r;
    r.ChannelId = channelId;
    r.Error = error;
    r.BeginDate = begin;
    r.EndDate = end;
    EXPECT_TRUE(db_.UpdateErrorEnd(r)) << db_.LastError().toStdString();
}

void MonthFileWriter::Commit() { EXPECT_TRUE(db_.Commit()) << db_.LastError().toStdString(); }

std::vector<std::vector<QVariant>> QueryRows(const QString &fileName, const QString &sql) {
    // Qt registers connections by name, so each call gets a new one, such as test-query-1 and then
    // test-query-2.
    static int counter = 0;
    const QString name = QStringLiteral("test-query-%1").arg(++counter);
    std::vector<std::vector<QVariant>> rows;
    if (!QFileInfo::exists(fileName)) return rows;  // opening would create it
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        // Waits up to 5 seconds for a writer's lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // If the file cannot be opened, the result is no rows and the test is not failed here.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    std::vector<QVariant> row;
                    for (int i = 0; i < q.record().count(); ++i) row.push_back(q.value(i));
                    rows.push_back(std::move(row));
                }
            } else {
                ADD_FAILURE() << "query failed: " << sql.toStdString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

int CountRows(const QString &fileName, const QString &where) {
    // A poll may look while the writer is still creating the file's tables.
    const auto tables = QueryRows(fileName, QStringLiteral("select count(*) from sqlite_master where name = 'Measure'"));
    // -1 means the file or its Measure table is not there yet; callers polling for rows can keep
    // waiting.
    if (tables.empty() || tables.front().front().toInt() == 0) return -1;
    const auto rows = QueryRows(fileName, QStringLiteral("select count(*) from Measure") +
                                              (where.isEmpty() ? QString() : QStringLiteral(" where ") + where));
    // A where such as "ChannelId = 3" is appended after " where "; an empty one counts every row.
    return rows.empty() ? -1 : rows.front().front().toInt();
}

}  // namespace mervalo::test
