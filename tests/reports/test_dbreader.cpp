/*
 * Tests the monthly-file reader TDBReadManODBC: month file names and bounds, how stored error and
 * source pairs become status words, damaged cells, ranges over several month files with missing or
 * broken ones skipped, channel statistics, time slices, error episodes and reading from media it
 * may not write. Most tests build a fresh folder with FreshBasesDir and fill it through
 * MonthFileWriter inside a block, so the writers are closed before a reader opens the folder.
 * Measure reads keep one order: PrepareMeasureQuery, then FirstMeasureRow and NextMeasureRow until
 * they return non-zero, with each row read in between. The read-only test runs the reader in the
 * separate month_rows program, as another user when the test runs as root.
 */
#include "monthdb/DBReadManODBC.h"

#include "support/MonthFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Shortens EncodeDateTime; the time fields default to midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime(y, mo, d, h, mi, s); }

// A read row together with the bare name of the month file that was open when it was read, so
// tests can check which month served each row.
struct WalkedRow {
    TDBMeasureRow row;
    QString file;
};

// Prepares the query, then reads while FirstMeasureRow or NextMeasureRow returns 0; any other
// return ends the walk. OpenedFileName is taken right after the row is read, so it names that
// row's file. An empty id list reads every channel.
std::vector<WalkedRow> WalkAll(TDBReadManODBC &reader, const std::vector<std::int32_t> &ids, TDateTime from,
                               TDateTime to) {
    std::vector<WalkedRow> rows;
    reader.PrepareMeasureQuery(ids, from, to);
    for (int r = reader.FirstMeasureRow(); r == 0; r = reader.NextMeasureRow()) {
        WalkedRow w;
        reader.ReadMeasureRow(w.row);
        w.file = QFileInfo(reader.OpenedFileName()).fileName();
        rows.push_back(w);
    }
    return rows;
}

}  // namespace

// The name depends only on year and month, so 2011-05-31 23:59:59 still gives 2011-05.mdb;
// NextMonthStart of a December date rolls over into January 1 of the next year.
TEST(DBReader, MonthFileNamesFollowTheWritersPattern) {
    TDBReadManODBC reader(QStringLiteral("/b/"));
    EXPECT_EQ(reader.MonthFileName(At(2011, 5, 31, 23, 59, 59)), QStringLiteral("/b/2011-05.mdb"));
    EXPECT_EQ(TdbInfos::MonthFileName(QStringLiteral("/b/"), At(2007, 6, 1)), QStringLiteral("/b/2007-06.mdb"));
    EXPECT_EQ(TDBreadManBase::MonthStart(At(2011, 12, 17, 8)), At(2011, 12, 1));
    EXPECT_EQ(TDBreadManBase::NextMonthStart(At(2011, 12, 17, 8)), At(2012, 1, 1));
}

TEST(DBReader, StoredStatusesMapToStatusWords) {
    struct Case {
        std::int32_t error, source;
        std::uint32_t status;
    };
    // Each case is the error and source stored, then the status word expected back: error 255
    // stays 255 with source 0 but becomes 0x80000000 with source 1 or 3, while error 7 with source
    // 1 stays 7.
    const Case cases[] = {
        {0, 0, 0},           {-1, 0, 0x80000000u}, {-2, 0, 0xFFFFFFFEu}, {-3, 0, 0x10000000u},
        {-4, 0, 0x20000000u}, {-5, 0, 0x88000000u}, {255, 0, 255},        {255, 3, 0x80000000u},
        {255, 1, 0x80000000u}, {7, 1, 7},
    };
    const QString dir = FreshBasesDir(QStringLiteral("status-map"));
    {
        MonthFileWriter file(dir, At(2011, 5, 1));
        int second = 0;
        // Each case gets its own second, so rows come back in table order and row i matches
        // cases[i].
        for (const Case &c : cases) file.Measure(10, At(2011, 5, 2, 0, 0, second++), 1.5, c.error, c.source);
    }
    TDBReadManODBC reader(dir);
    const auto rows = WalkAll(reader, {10}, At(2011, 5, 1), At(2011, 5, 31));
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Labels any failure with the stored error code of the case.
        SCOPED_TRACE(cases[i].error);
        EXPECT_EQ(static_cast<std::uint32_t>(rows[i].row.Status), cases[i].status);
        EXPECT_EQ(rows[i].row.Present, 1);
        EXPECT_DOUBLE_EQ(rows[i].row.Value, 1.5);
    }
}

// Hand-edited or damaged files: a cell that is NULL or not a number leaves its row not
// present, and the rows after it still read.
TEST(DBReader, RowsWithCellsThatAreNoNumbersAreNotPresent) {
    const QString dir = FreshBasesDir(QStringLiteral("odd-cells"));
    QString fileName;
    {
        MonthFileWriter file(dir, At(2011, 5, 1));
        // The last argument gives the rows the IDs 1 to 5 that the updates below select them by.
        for (int i = 0; i < 5; ++i) file.Measure(10, At(2011, 5, 2, 0, 0, i), 1.5, 0, 0, i + 1);
        fileName = file.FileName();
    }
    // IDs 1 to 3 get a NULL measure, a text error and a blob ID, so they read as not present; ID 4
    // gets the real error 2.6, read as status 3; ID 5 stays as written.
    QueryRows(fileName, QStringLiteral("update Measure set Measure = null where ID = 1"));
    QueryRows(fileName, QStringLiteral("update Measure set Error = 'none' where ID = 2"));
    QueryRows(fileName, QStringLiteral("update Measure set ID = x'00' where ID = 3"));
    QueryRows(fileName, QStringLiteral("update Measure set Error = 2.6 where ID = 4"));
    TDBReadManODBC reader(dir);
    const auto rows = WalkAll(reader, {10}, At(2011, 5, 1), At(2011, 5, 31));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].row.Present, 0);
    EXPECT_EQ(rows[1].row.Present, 0);
    EXPECT_EQ(rows[2].row.Present, 0);
    EXPECT_EQ(rows[3].row.Present, 1);
    EXPECT_EQ(rows[3].row.Status, 3);  // a real error code is rounded
    EXPECT_EQ(rows[4].row.Present, 1);
    EXPECT_EQ(rows[4].row.Status, 0);
}

// The range runs from January 20 to March 5, so the January 19 and March 6 rows fall outside and
// channel 2 is filtered out. That leaves the values 2, 3 and 4, one per month, so row i holds i +
// 2 and comes from files[i].
TEST(DBReader, RangeOverThreeMonthsReadsTheirFilesInOrderWithinTheRange) {
    const QString dir = FreshBasesDir(QStringLiteral("three-months"));
    {
        MonthFileWriter jan(dir, At(2011, 1, 1));
        jan.Measure(1, At(2011, 1, 19), 1);  // before the range
        jan.Measure(1, At(2011, 1, 21), 2);
        jan.Measure(2, At(2011, 1, 22), 99);  // another channel
        MonthFileWriter feb(dir, At(2011, 2, 1));
        feb.Measure(1, At(2011, 2, 10), 3);
        MonthFileWriter mar(dir, At(2011, 3, 1));
        mar.Measure(1, At(2011, 3, 1), 4);
        mar.Measure(1, At(2011, 3, 6), 5);  // after the range
    }
    TDBReadManODBC reader(dir);
    const auto rows = WalkAll(reader, {1}, At(2011, 1, 20), At(2011, 3, 5));
    ASSERT_EQ(rows.size(), 3u);
    const QString files[] = {QStringLiteral("2011-01.mdb"), QStringLiteral("2011-02.mdb"),
                             QStringLiteral("2011-03.mdb")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].file, files[i]);
        EXPECT_DOUBLE_EQ(rows[i].row.Value, i + 2);
    }

    // Without identifiers every channel is read.
    EXPECT_EQ(WalkAll(reader, {}, At(2011, 1, 20), At(2011, 3, 5)).size(), 4u);
}

// February has no file and March is junk, so a walk from January 1 to April 30 yields the January
// row, then the April row.
TEST(DBReader, MissingOrBrokenMonthInTheMiddleIsSkipped) {
    const QString dir = FreshBasesDir(QStringLiteral("missing-month"));
    {
        MonthFileWriter jan(dir, At(2011, 1, 1));
        jan.Measure(1, At(2011, 1, 21), 2);
        MonthFileWriter apr(dir, At(2011, 4, 1));
        apr.Measure(1, At(2011, 4, 2), 4);
    }
    // February is missing, March is not a database.
    QFile junk(dir + QStringLiteral("2011-03.mdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a measurement file, it is long enough to be read as a header.....");
    junk.close();

    TDBReadManODBC reader(dir);
    const auto rows = WalkAll(reader, {1}, At(2011, 1, 1), At(2011, 4, 30));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].file, QStringLiteral("2011-04.mdb"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("2011-02.mdb")));  // reading never creates

    // A range over only the missing and broken months: FirstMeasureRow returns -1, and
    // ReadMeasureRow with no current row also returns -1 and leaves Present at 0.
    reader.PrepareMeasureQuery({1}, At(2011, 2, 1), At(2011, 3, 31));
    EXPECT_EQ(reader.FirstMeasureRow(), -1);
    TDBMeasureRow row;
    EXPECT_EQ(reader.ReadMeasureRow(row), -1);
    EXPECT_EQ(row.Present, 0);
}

// Only the rows stored with no error count: 10 and 15 give count 2, sum 25 and average 12.5, while
// the rows with errors -2, 9 and -5 and the channel 8 row are left out.
TEST(DBReader, StatisticsCountValidValuesAndLimitViolationsOverMonths) {
    const QString dir = FreshBasesDir(QStringLiteral("statistics"));
    {
        MonthFileWriter may(dir, At(2011, 5, 1));
        may.Measure(7, At(2011, 5, 3), 10);  // stored 40
        may.Measure(7, At(2011, 5, 4), 15);  // stored 50
        may.Measure(7, At(2011, 5, 5), 500, -2);
        may.Measure(7, At(2011, 5, 6), 600, 9);
        may.Measure(7, At(2011, 5, 7), 700, -5);
        may.Measure(8, At(2011, 5, 7), 800);
    }
    TDBReadManODBC reader(dir);
    double mn = 0, mx = 0, avg = 0, sum = 0;
    std::int32_t count = 0;
    reader.ChannelStatistics(7, mn, At(2011, 5, 1), At(2011, 5, 31), mx, avg, sum, count);
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(sum, 25);
    EXPECT_DOUBLE_EQ(avg, 12.5);
    EXPECT_DOUBLE_EQ(mn, 10);
    EXPECT_DOUBLE_EQ(mx, 15);

    {
        // Errors -3 and -4 still count as valid, so the wider range adds -8 and 40: count 4, sum
        // 25 - 8 + 40 = 57, minimum -8, maximum 40.
        MonthFileWriter june(dir, At(2011, 6, 1));
        june.Measure(7, At(2011, 6, 1), -8, -3);
        june.Measure(7, At(2011, 6, 2), 40, -4);
    }
    reader.ChannelStatistics(7, mn, At(2011, 5, 1), At(2011, 7, 31), mx, avg, sum, count);
    EXPECT_EQ(count, 4);
    EXPECT_DOUBLE_EQ(sum, 57);
    EXPECT_DOUBLE_EQ(mn, -8);
    EXPECT_DOUBLE_EQ(mx, 40);

    // A channel with no rows gives zero count, sum and average, with the minimum left at 1.7e308
    // and the maximum at -1.7e308, so callers must check the count before using them.
    reader.ChannelStatistics(99, mn, At(2011, 5, 1), At(2011, 7, 31), mx, avg, sum, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(avg, 0);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(mn, 1.7e308);
    EXPECT_EQ(mx, -1.7e308);
}

TEST(DBReader, TimeSlicesGroupRowsOfOneTimeStamp) {
    const QString dir = FreshBasesDir(QStringLiteral("slices"));
    const TDateTime t1 = At(2011, 5, 2, 10), t2 = At(2011, 5, 2, 10, 1), t3 = At(2011, 5, 2, 10, 2);
    {
        MonthFileWriter file(dir, At(2011, 5, 1));
        file.Measure(1, t1, 5, -1);  // no valid value ...
        file.Measure(2, t1, 6);
        file.Measure(3, t1, 7);      // no slot
        file.Measure(1, t1, 8, -3);  // ... the second row of channel 1 wins, bit 31 stays
        file.Measure(2, t2, 9);
        file.Measure(1, t3, 11);
    }
    TDBReadManODBC reader(dir);
    // Slots exist only for channels 1 and 2; channel 3's row at t1 is read but has nowhere to go.
    TDBSliceSlot cells[2];
    cells[0].ChannelId = 1;
    cells[1].ChannelId = 2;
    reader.PrepareMeasureQuery({1, 2, 3}, At(2011, 5, 1), At(2011, 5, 31));
    // FirstMeasureRow must succeed before the first ReadTimeSlice, which starts from the current
    // row.
    ASSERT_EQ(reader.FirstMeasureRow(), 0);

    // The first slice takes all rows stamped t1. Channel 1 has two: the second supplies value 8,
    // and its status 0x10000000 (error -3) is ORed with the first row's 0x80000000 (error -1),
    // giving 0x90000000.
    ASSERT_EQ(reader.ReadTimeSlice(cells, 1), 0);
    EXPECT_EQ(cells[0].Present, 1);
    EXPECT_EQ(cells[0].Time, t1);
    EXPECT_DOUBLE_EQ(cells[0].Value, 8);
    EXPECT_EQ(static_cast<std::uint32_t>(cells[0].Status), 0x90000000u);
    EXPECT_EQ(cells[1].Present, 1);
    EXPECT_DOUBLE_EQ(cells[1].Value, 6);
    EXPECT_EQ(cells[1].Status, 0);

    // At t2 only channel 2 has a row, so slot 0 takes the time t2 but stays not present with
    // status 0.
    ASSERT_EQ(reader.ReadTimeSlice(cells, 1), 0);
    EXPECT_EQ(cells[0].Present, 0);
    EXPECT_EQ(cells[0].Time, t2);
    EXPECT_EQ(cells[0].Status, 0);
    EXPECT_EQ(cells[1].Present, 1);
    EXPECT_DOUBLE_EQ(cells[1].Value, 9);

    // The last slice returns -1 because the rows run out, yet it still fills slot 0 with the t3
    // row, so -1 does not mean nothing was read; later calls keep returning -1.
    EXPECT_EQ(reader.ReadTimeSlice(cells, 1), -1);
    EXPECT_EQ(cells[0].Present, 1);
    EXPECT_EQ(cells[0].Time, t3);
    EXPECT_EQ(cells[1].Present, 0);
    EXPECT_EQ(reader.ReadTimeSlice(cells, 1), -1);
}

// The May 2 episode ends on May 3, the May 5 episode is still open and reads with End 0, and the
// May 20 row falls outside the range.
TEST(DBReader, ErrorRowsOfTheRangeWithOpenEpisodesEndingAtZero) {
    const QString dir = FreshBasesDir(QStringLiteral("errors"));
    {
        MonthFileWriter file(dir, At(2011, 5, 1));
        file.Error(4, 3, At(2011, 5, 2), 17, QStringLiteral("overheated"));
        file.EndError(4, 3, At(2011, 5, 2), At(2011, 5, 3));
        file.Error(4, -1, At(2011, 5, 5), 18);
        file.Error(4, 9, At(2011, 5, 20), 19);  // outside the range
    }
    TDBReadManODBC reader(dir);
    reader.PrepareErrorQuery(At(2011, 5, 1), At(2011, 5, 10));
    EXPECT_EQ(reader.FirstErrorRow(), 0);
    TDBErrorRow row;
    std::vector<TDBErrorRow> rows;
    // Reads the current row before moving on and keeps only rows marked present.
    do {
        reader.ReadErrorRow(row);
        if (row.Present) rows.push_back(row);
    } while (reader.NextErrorRow() == 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ErrorId, 17);
    EXPECT_EQ(rows[0].Error, 3);
    EXPECT_EQ(rows[0].End, At(2011, 5, 3));
    EXPECT_EQ(rows[1].Error, -1);
    EXPECT_EQ(rows[1].End, 0);

    // No June file exists, yet FirstErrorRow still returns 0 and the row reads as not present, so
    // callers must check Present.
    reader.PrepareErrorQuery(At(2011, 6, 1), At(2011, 6, 10));
    EXPECT_EQ(reader.FirstErrorRow(), 0);
    reader.ReadErrorRow(row);
    EXPECT_EQ(row.Present, 0);
}

// Archived months on read-only media: the reader may create nothing beside the file. Root
// passes every mode check, so then the read runs in a child process as "nobody".
TEST(DBReader, MonthsTheReaderMayNotWriteReadFully) {
    // Root passes every mode check, so a root run needs setpriv to read as another user with no
    // extra groups; without it the test is skipped.
    const bool asRoot = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (asRoot && setpriv.isEmpty()) GTEST_SKIP() << "setpriv is needed to read as another user";
    struct Case {
        const char *name;
        QFileDevice::Permissions folder;
    };
    const auto all = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                     QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const auto writable = all | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // In the first case the folder has no write bits; in the second the folder is writable but the
    // file is read-only (the file is made read-only in both cases).
    const Case cases[] = {{"read-only folder", all}, {"read-only file", writable}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Outside the test home, which only its owner may enter.
        QTemporaryDir top(QDir::tempPath() + QStringLiteral("/mervalo-ro-XXXXXX"));
        ASSERT_TRUE(top.isValid());
        // Lets other users enter the top folder, so the child reading as another user can reach
        // the bases folder.
        QFile::setPermissions(top.path(), all | QFileDevice::WriteOwner);
        const QString dir = top.path() + QStringLiteral("/bases/");
        ASSERT_TRUE(QDir().mkpath(dir));
        QString fileName;
        {
            MonthFileWriter file(dir, At(2011, 5, 1));
            // 100 rows of channel 3, one minute apart (i / 1440 of a day), holding the values 0 to
            // 99.
            for (int i = 0; i < 100; ++i) file.Measure(3, At(2011, 5, 2) + i / 1440.0, i);
            fileName = file.FileName();
        }
        // Closed cleanly: the file stands alone, as an archived month does.
        ASSERT_FALSE(QFileInfo::exists(fileName + QStringLiteral("-shm")));
        ASSERT_TRUE(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                        QFileDevice::ReadOther));
        ASSERT_TRUE(QFile::setPermissions(dir, c.folder));

        QProcess child;
        // FROM and TO are passed as day counts with six decimals, which month_rows parses with
        // atof.
        QStringList args{dir, QStringLiteral("3"), QString::number(At(2011, 5, 1), 'f', 6),
                         QString::number(At(2011, 5, 31), 'f', 6)};
        const QString reader = QStringLiteral(MERVALO_BIN_DIR "/month_rows");
        if (asRoot) {
            args.prepend(reader);
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")} + args;
            child.start(setpriv, args);
        } else {
            child.start(reader, args);
        }
        ASSERT_TRUE(child.waitForFinished(60000));
        // "rows 100 count 100" shows that every row was walked and counted without write access.
        EXPECT_EQ(child.readAllStandardOutput().trimmed().toStdString(), "rows 100 count 100")
            << child.readAllStandardError().toStdString();
        // Gives the write bits back so QTemporaryDir can remove the folder when the loop moves on.
        QFile::setPermissions(dir, writable);
    }
}
