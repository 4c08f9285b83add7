/*
 * Exercises DatabaseMaintenance, which creates, checks and compacts SQLite files. It returns 1 on
 * success, 0 on failure and -1 for an unknown operation. The second argument chooses one of the
 * create formats 0 to 3 and is 0 for the other operations; compact takes an optional destination
 * path. AddRow and CountRows reach the file through their own named QSQLITE connections. Each
 * connection lives in an inner block and is removed after the block ends, so no handle stays open
 * between the maintenance calls.
 */
#include "model/DbMaintenance.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Writes one table with a row through a private connection, so compacting has data to keep.
void AddRow(const QString &path, int value) {
    {
        // A named connection keeps clear of the default connection and of the other helper's name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // "IF NOT EXISTS" lets repeated calls add rows to the same table.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(v Integer)")));
        q.prepare(QStringLiteral("insert into t values(:v)"));
        q.bindValue(QStringLiteral(":v"), value);
        ASSERT_TRUE(q.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

int CountRows(const QString &path) {
    // -1 stands for a file that would not open, a missing table t, or no result row.
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select count(*) from t")) && q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

}  // namespace

TEST(DbMaintenance, CreateMakesANewFileAndNeverOverwrites) {
    const QString dir = test::FreshDir(QStringLiteral("maint-create"));
    const QString path = dir + QStringLiteral("/2007-06.sqlite");
    // Creating a new file succeeds, and checking it with kDbRepair succeeds too.
    EXPECT_EQ(DatabaseMaintenance(kDbCreate, 0, path), 1);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(DatabaseMaintenance(kDbRepair, 0, path), 1);

    AddRow(path, 5);
    // Creating over an existing file returns 0 and keeps its one row.
    EXPECT_EQ(DatabaseMaintenance(kDbCreate, 3, path), 0);
    EXPECT_EQ(CountRows(path), 1);

    // Create formats 0 to 3 are known; others fail like an unknown driver request.
    EXPECT_EQ(DatabaseMaintenance(kDbCreate, 4, dir + QStringLiteral("/other.sqlite")), 0);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/other.sqlite")));
    // A path whose directory does not exist fails instead of creating the directory.
    EXPECT_EQ(DatabaseMaintenance(kDbCreate, 2, dir + QStringLiteral("/missing-dir/x.sqlite")), 0);
}

// A file switched to WAL journaling by another connection must still pass a check and compact into
// a copy once that connection has closed.
TEST(DbMaintenance, ChecksAWalDatabaseAfterItWasClosed) {
    const QString dir = test::FreshDir(QStringLiteral("maint-wal"));
    const QString path = dir + QStringLiteral("/wal.sqlite");
    ASSERT_EQ(DatabaseMaintenance(kDbCreate, 0, path), 1);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The journal mode is set once through this connection; the connection is removed before
        // any maintenance call.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    AddRow(path, 1);
    EXPECT_EQ(DatabaseMaintenance(kDbRepair, 0, path), 1);
    EXPECT_EQ(DatabaseMaintenance(kDbCompact, 0, path, dir + QStringLiteral("/copy.sqlite")), 1);
    EXPECT_EQ(CountRows(dir + QStringLiteral("/copy.sqlite")), 1);
}

TEST(DbMaintenance, CheckRefusesMissingAndDamagedFiles) {
    const QString dir = test::FreshDir(QStringLiteral("maint-check"));
    // Checking a missing file fails, and the check does not leave an empty database file behind.
    EXPECT_EQ(DatabaseMaintenance(kDbRepair, 0, dir + QStringLiteral("/none.sqlite")), 0);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/none.sqlite")));

    QFile junk(dir + QStringLiteral("/junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' give the file no SQLite header, so the check must refuse it.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_EQ(DatabaseMaintenance(kDbRepair, 0, junk.fileName()), 0);
}

TEST(DbMaintenance, CompactKeepsDataInPlaceOrIntoASecondFile) {
    const QString dir = test::FreshDir(QStringLiteral("maint-compact"));
    const QString path = dir + QStringLiteral("/a.sqlite");
    // The destination name holds a space and single quotes, so it must survive any quoting on its
    // way to SQLite.
    const QString copy = dir + QStringLiteral("/b 'quoted'.sqlite");
    ASSERT_EQ(DatabaseMaintenance(kDbCreate, 1, path), 1);
    AddRow(path, 1);
    AddRow(path, 2);

    // An empty destination compacts the file in place, keeping both rows.
    EXPECT_EQ(DatabaseMaintenance(kDbCompact, 0, path, QString()), 1);
    EXPECT_EQ(CountRows(path), 2);

    EXPECT_EQ(DatabaseMaintenance(kDbCompact, 0, path, copy), 1);
    EXPECT_EQ(CountRows(copy), 2);
    // The second path exists now: a compact never overwrites it.
    EXPECT_EQ(DatabaseMaintenance(kDbCompact, 0, path, copy), 0);
    // A missing source fails, even for an in-place compact.
    EXPECT_EQ(DatabaseMaintenance(kDbCompact, 0, dir + QStringLiteral("/none.sqlite"), QString()), 0);
}

TEST(DbMaintenance, UnknownOperationGivesMinusOne) {
    // 3 and -1 are not operations DatabaseMaintenance knows, so both give -1.
    EXPECT_EQ(DatabaseMaintenance(3, 0, QStringLiteral("x")), -1);
    EXPECT_EQ(DatabaseMaintenance(-1, 0, QStringLiteral("x")), -1);
}
