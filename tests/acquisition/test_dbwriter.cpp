/*
 * Drives the monthly measurement writer TDBThr end to end and checks the month database files it
 * leaves, read back with SQL queries or the sqlite3 program. Each writer is built on a bases
 * directory, an optional installation model and a clock function. Records and error episodes are
 * queued from the test thread. Checks run after WaitUntil sees rows appear, or after the writer
 * leaves scope, by which time everything it queued has been written. Data logger records are
 * written at once and live ones only after StartLive, while Terminate with WaitFor stops the
 * draining.
 */
#include "common/StatusLog.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/ModelFixtures.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "monthdb/DBReadManODBC.h"
#include "monthdb/DBThr.h"
#include "support/WaitUntil.h"

#include "support/MonthFiles.h"
#include "support/StatusLogLines.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Builds a date-time from its parts, with the time fields defaulting to midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime(y, mo, d, h, mi, s); }

// Builds one queued record. Source 0 is a live record, and the defaults give error 0 and id 1.
std::unique_ptr<TMeasureDB> Record(std::int32_t channelId, TDateTime date, double value, std::int32_t source = 0,
                                   std::int32_t error = 0, std::int32_t id = 1) {
    auto r = std::make_unique<TMeasureDB>();
    r->ChannelId = channelId;
    r->Date = date;
    r->Value = value;
    r->Source = source;
    r->Error = error;
    r->Id = id;
    return r;
}

// Path of the month file holding dates of year y, month m, found from that month's first day.
QString MonthFile(const QString &dir, int y, int m) { return TdbInfos::MonthFileName(dir, At(y, m, 1)); }

}  // namespace

// The four cases fit stored = 2 * value + 20, so 12.25 becomes 44.5 and -20 stays -20. Id 42 lands
// in ID, the channel in IDLogDev, the error -3 in Error, and IDChannel is 0.
TEST(DBWriter, ValuesAreStoredEncodedWithTheirColumns) {
    const QString dir = FreshBasesDir(QStringLiteral("encoding"));
    {
        TDBThr writer(dir, nullptr, [] { return At(2007, 6, 15, 12); });
        writer.StartLive();
        struct Case {
            double value, stored;
        };
        const Case cases[] = {{0, 20}, {-10, 0}, {12.25, 44.5}, {-20, -20}};
        int second = 0;
        // Each record is one second later than the last, so ordering rows by MesDate gives them
        // back in loop order.
        for (const Case &c : cases) writer.QueueMeasure(Record(5, At(2007, 6, 15, 11, 0, second++), c.value, 0, -3, 42));
    }
    const auto rows = QueryRows(MonthFile(dir, 2007, 6),
                                QStringLiteral("select ID, IDLogDev, MesDate, Measure, Error, IDChannel from Measure "
                                               "order by MesDate"));
    ASSERT_EQ(rows.size(), 4u);
    const double stored[] = {20, 0, 44.5, -20};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i][0].toInt(), 42);
        EXPECT_EQ(rows[i][1].toInt(), 5);
        EXPECT_EQ(rows[i][2].toDouble(), At(2007, 6, 15, 11, 0, i));
        EXPECT_DOUBLE_EQ(rows[i][3].toDouble(), stored[i]);
        EXPECT_EQ(rows[i][4].toInt(), -3);
        EXPECT_EQ(rows[i][5].toInt(), 0);
    }
}

// StartLive is never called, but logger records are written anyway. The two May records go to the
// May file although the clock says June. The value 3.0 is stored as 26 and 2.0 as 24.
TEST(DBWriter, RecordOfAnotherMonthGoesToItsFileWhileTheCurrentMonthStays) {
    const QString dir = FreshBasesDir(QStringLiteral("other-month"));
    TDBThr writer(dir, nullptr, [] { return At(2007, 6, 3, 8); });
    writer.QueueMeasure(Record(1, At(2007, 5, 30, 23, 59), 1.0, MeasureFile::kSourceLogger));
    writer.QueueMeasure(Record(1, At(2007, 6, 2), 2.0, MeasureFile::kSourceLogger));
    writer.QueueMeasure(Record(1, At(2007, 5, 31), 3.0, MeasureFile::kSourceLogger));
    // Polls, because the writer is still running and nothing has been stopped or flushed yet.
    ASSERT_TRUE(WaitUntil([&] { return CountRows(MonthFile(dir, 2007, 5)) == 2 && CountRows(MonthFile(dir, 2007, 6)) == 1; }));
    writer.Terminate();
    writer.WaitFor();
    EXPECT_EQ(CountRows(MonthFile(dir, 2007, 5), QStringLiteral("Measure=26")), 1);
    EXPECT_EQ(CountRows(MonthFile(dir, 2007, 6), QStringLiteral("Measure=24")), 1);
    EXPECT_EQ(CountRows(MonthFile(dir, 2007, 5), QStringLiteral("IDChannel=1")), 2);
}

// StartLive is never called, so the 3000 live records stay queued while the logger's are written.
// Terminate followed by leaving scope writes all of them. Every live row must get a higher rowid
// than every logger row, and the one queued error must be stored too.
TEST(DBWriter, StopWritesEveryQueuedRecordLoggerFirst) {
    const QString dir = FreshBasesDir(QStringLiteral("stop"));
    constexpr int kLive = 3000, kLogger = 2000;
    {
        TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
        // Live records before StartLive wait for the logger's; at the stop both are written.
        for (int i = 0; i < kLive; ++i) writer.QueueMeasure(Record(1, At(2010, 3, 9, 12) + i / 86400.0, i));
        for (int i = 0; i < kLogger; ++i)
            writer.QueueMeasure(Record(2, At(2010, 3, 9) + i / 86400.0, i, MeasureFile::kSourceLogger));
        auto err = std::make_unique<TErr>();
        err->BeginDate = At(2010, 3, 9, 1);
        err->ChannelId = 2;
        err->Error = 3;
        writer.QueueError(std::move(err));
        writer.Terminate();
    }
    const QString file = MonthFile(dir, 2010, 3);
    EXPECT_EQ(CountRows(file, QStringLiteral("IDLogDev=1")), kLive);
    EXPECT_EQ(CountRows(file, QStringLiteral("IDLogDev=2")), kLogger);
    const auto firstLive = QueryRows(file, QStringLiteral("select min(rowid) from Measure where IDLogDev=1"));
    const auto lastLogger = QueryRows(file, QStringLiteral("select max(rowid) from Measure where IDLogDev=2"));
    EXPECT_GT(firstLive[0][0].toLongLong(), lastLogger[0][0].toLongLong());
    EXPECT_EQ(QueryRows(file, QStringLiteral("select count(*) from Errors"))[0][0].toInt(), 1);
}

TEST(DBWriter, LiveRecordsWaitForStartLive) {
    const QString dir = FreshBasesDir(QStringLiteral("start-live"));
    TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
    writer.QueueMeasure(Record(1, At(2010, 3, 10, 1), 1));
    writer.QueueMeasure(Record(2, At(2010, 3, 10, 0), 1, MeasureFile::kSourceLogger));
    const QString file = MonthFile(dir, 2010, 3);
    ASSERT_TRUE(WaitUntil([&] { return CountRows(file) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // at least one more drain
    EXPECT_EQ(CountRows(file, QStringLiteral("IDLogDev=1")), 0);
    writer.StartLive();
    EXPECT_TRUE(WaitUntil([&] { return CountRows(file, QStringLiteral("IDLogDev=1")) == 1; }));
}

// After WaitFor nothing is drained, so the queue counts stay exactly as filled. The 600 live
// records do not count toward room. 990 logger records plus 10 fits and plus 11 does not, so the
// room ends at 1000 logger records.
TEST(DBWriter, HasRoomCountsTheLoggersBacklog) {
    const QString dir = FreshBasesDir(QStringLiteral("room"));
    TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
    writer.Terminate();
    writer.WaitFor();  // nothing drains any more
    for (int i = 0; i < 600; ++i) writer.QueueMeasure(Record(1, At(2010, 3, 9), i));  // live: not counted
    for (int i = 0; i < 990; ++i) writer.QueueMeasure(Record(2, At(2010, 3, 9), i, MeasureFile::kSourceLogger));
    EXPECT_TRUE(writer.HasRoom(10));
    EXPECT_FALSE(writer.HasRoom(11));
}

// The interval is kept as a fraction of a day; for example, 3725 seconds becomes 1 h 2 min 5 s. A
// full day or a negative value gives 0.
TEST(DBWriter, IntervalIsAClockSpanBelowOneDay) {
    TDBThr writer(FreshBasesDir(QStringLiteral("interval")), nullptr);
    const struct {
        int seconds;
        TDateTime span;
    } cases[] = {{60, EncodeTime(0, 1, 0)}, {3725, EncodeTime(1, 2, 5)}, {86399, EncodeTime(23, 59, 59)},
                 {86400, 0}, {-5, 0}};
    for (const auto &c : cases) {
        writer.SetInterval(c.seconds);
        EXPECT_DOUBLE_EQ(writer.Interval(), c.span) << c.seconds;
    }
}

TEST(DBWriter, UnwritableDirectoryIsReportedOncePerFileAndMinute) {
    TStatusLog::Instance().Clear();
    // A plain file where the bases directory should be.
    const QString parent = FreshBasesDir(QStringLiteral("unwritable"));
    // A plain file called bases stands where the directory would be, so no month file can be
    // created under dir.
    QFile blocker(parent + QStringLiteral("bases"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dir = parent + QStringLiteral("bases/");
    {
        TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
        writer.StartLive();
        // All 50 records fail to be written, yet the log must report the file in at most two error
        // lines.
        for (int i = 0; i < 50; ++i) writer.QueueMeasure(Record(1, At(2010, 3, 9), i));
    }
    int lines = 0;
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Level == TLogLevel::Error && e.Text.contains(QStringLiteral("2010-03.mdb"))) ++lines;
    // The same minute may straddle a minute boundary once.
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 2);
}

// Six records may be held while the month file cannot be created. The 20 records are ten cycles of
// two channels, and 14 go. The ones kept are the cycle of 10:00 and the last three... more
// precisely, 10:00 plus 10:08 and 10:09, which is 6 records. The dropped slots 10:01 to 10:07 come
// back as gap markers, so each channel still has one row per slot.
TEST(DBWriter, ReadingsHeldWhileNoFileCanBeMadeAreWrittenLaterBeyondTheLimitAsGapMarkers) {
    TStatusLog::Instance().Clear();
    // A plain file where the bases directory should be, until the test puts the directory there.
    const QString parent = FreshBasesDir(QStringLiteral("held"));
    const QString dir = parent + QStringLiteral("bases/");
    {
        QFile blocker(parent + QStringLiteral("bases"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    {
        TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
        writer.SetInterval(60);
        writer.SetGapChannels({1, 2});
        writer.SetHeldLimit(6);
        // Ten cycles of two channels, 10:00 to 10:09: the first write fails, the cycle it
        // began stays whole, the oldest of the rest go until six records are left.
        for (int m = 0; m < 10; ++m)
            for (std::int32_t ch : {1, 2}) writer.QueueMeasure(Record(ch, At(2010, 3, 10, 10, m), m));
        writer.StartLive();
        // Waits for the failure to be logged before unblocking. This ensures the first write has
        // already failed and the records are being held.
        ASSERT_TRUE(WaitUntil([] { return Logged(QStringLiteral("2010-03.mdb")); }));
        ASSERT_TRUE(QFile::remove(parent + QStringLiteral("bases")));
        // With the directory in place, leaving scope writes the held records and the markers.
        ASSERT_TRUE(QDir().mkpath(dir));
    }
    const QString file = TdbInfos::MonthFileName(dir, At(2010, 3, 1));
    for (std::int32_t ch : {1, 2}) {
        SCOPED_TRACE(ch);
        const auto rows = QueryRows(file, QStringLiteral("select MesDate, Error from Measure where IDLogDev=%1 order by MesDate").arg(ch));
        ASSERT_EQ(rows.size(), 10u) << "one row a slot";
        for (int m = 0; m < 10; ++m) {
            EXPECT_EQ(MillisecondsBetween(At(2010, 3, 10, 10, m), rows[m][0].toDouble()), 0);
            const bool kept = m == 0 || m >= 8;
            EXPECT_EQ(rows[m][1].toInt(), kept ? 0 : MeasureFile::kGapMarkerError) << "10:0" << m;
        }
    }
    EXPECT_TRUE(Logged(QStringLiteral("14 measurements did not fit in memory")));
    EXPECT_TRUE(Logged(QStringLiteral("again.")));
}

// February's record cannot be stored and is reported. March's record must still appear within the
// WaitUntil limit, so the failing month does not delay it.
TEST(DBWriter, AnEarlierMonthsFileThatCannotBeOpenedLosesItsRecordsAndHoldsNoOtherBack) {
    TStatusLog::Instance().Clear();
    const QString dir = FreshBasesDir(QStringLiteral("old-month"));
    // February's name taken by a folder: that file never opens (an archive out of reach).
    ASSERT_TRUE(QDir().mkpath(TdbInfos::MonthFileName(dir, At(2010, 2, 1))));
    TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
    writer.StartLive();
    writer.QueueMeasure(Record(1, At(2010, 2, 27), 1));
    writer.QueueMeasure(Record(1, At(2010, 3, 10), 2));
    const QString march = TdbInfos::MonthFileName(dir, At(2010, 3, 1));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(march) && CountRows(march) == 1; }, 3000))
        << "March is written at once, not after a pause";
    EXPECT_TRUE(Logged(QStringLiteral("2010-02.mdb")));
}

namespace {

// The month's count as the sqlite3 program sees it: the file must be an ordinary database.
int CountWithSqlite3(const QString &fileName) {
    // Runs the external sqlite3 program on the file. It returns -1 if the program does not finish
    // within 60 s, exits with an error, or prints something that is not an integer.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {fileName, QStringLiteral("select count(*) from Measure")});
    if (!sqlite.waitForFinished(60000) || sqlite.exitCode() != 0) return -1;
    bool ok = false;
    const int n = sqlite.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? n : -1;
}

}  // namespace

TEST(DBWriter, UnreadableMonthFileIsKeptAsideAndEveryRecordGoesToAFreshOne) {
    QByteArray garbage;
    // 4096 generated bytes that are not a database file.
    for (int i = 0; i < 4096; ++i) garbage.append(static_cast<char>((i * 131 + 7) & 0xFF));
    struct Case {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {{"zero-length", QByteArray()}, {"garbage", garbage}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStatusLog::Instance().Clear();
        const QString dir = FreshBasesDir(QStringLiteral("damaged-") + QLatin1String(c.name));
        const QString file = MonthFile(dir, 2010, 3);
        {
            QFile damaged(file);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(c.content);
        }
        constexpr int kRecords = 3000;
        {
            TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
            writer.StartLive();
            for (int i = 0; i < kRecords; ++i) writer.QueueMeasure(Record(1, At(2010, 3, 9) + i / 86400.0, i));
        }
        // All 3000 records must be in a new file under the original name. The old content must be
        // kept byte for byte in exactly one file named 2010-03.mdb.damaged-*.
        EXPECT_EQ(CountWithSqlite3(file), kRecords);
        const QStringList aside =
            QDir(dir).entryList({QStringLiteral("2010-03.mdb.damaged-*")}, QDir::Files, QDir::Name);
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        QFile kept(dir + aside.front());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        // Repeats are added so that one error reported several times still counts as several.
        // Exactly one error is allowed for the whole run.
        int errors = 0;
        for (const TLogEntry &e : TStatusLog::Instance().Entries())
            if (e.Level == TLogLevel::Error) errors += e.Repeats;
        EXPECT_EQ(errors, 1);
    }
}

// Damage the open check cannot see: the schema page is intact, the table and index pages are
// not, so the first insert fails. The records of the run must still all be stored.
TEST(DBWriter, CorruptionFoundWhileWritingMovesTheFileAsideAndKeepsEveryRecord) {
    // A first writer fills March with 2000 records to give a well-formed file to damage.
    TStatusLog::Instance().Clear();
    const QString dir = FreshBasesDir(QStringLiteral("damaged-pages"));
    const QString file = MonthFile(dir, 2010, 3);
    {
        TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
        writer.StartLive();
        for (int i = 0; i < 2000; ++i) writer.QueueMeasure(Record(1, At(2010, 3, 1) + i / 86400.0, i));
    }
    ASSERT_EQ(CountWithSqlite3(file), 2000);
    QByteArray damaged;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The page size sits at bytes 16 and 17 of the SQLite header, big-endian; for example,
        // 0x10 0x00 gives 4096.
        const int pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
        // More than three pages are needed so that the overwritten part includes table and index
        // pages, not only the header page.
        ASSERT_GT(bytes.size(), 3 * pageSize);
        // Every byte after the first page is overwritten, leaving the schema page intact.
        for (qsizetype i = pageSize; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3F));
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
        // Kept to compare with the file set aside later.
        damaged = bytes;
    }
    constexpr int kRecords = 3000;
    {
        TDBThr writer(dir, nullptr, [] { return At(2010, 3, 10); });
        writer.StartLive();
        for (int i = 0; i < kRecords; ++i) writer.QueueMeasure(Record(2, At(2010, 3, 9) + i / 86400.0, i));
        auto begin = std::make_unique<TErr>();
        begin->BeginDate = At(2010, 3, 9, 12);
        begin->ChannelId = 2;
        // ErrorId ends up in the IDErr column, which the sqlite3 query below checks.
        begin->ErrorId = 7;
        begin->Error = -2;
        begin->Descr = QStringLiteral("ERROR");
        writer.QueueError(std::move(begin));
    }
    // The new file holds only this run's 3000 records. The 2000 earlier rows survive only in the
    // set-aside copy.
    EXPECT_EQ(CountWithSqlite3(file), kRecords);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select count(*) from Errors where IDErr=7")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), QByteArray("1"));
    const QStringList aside =
        QDir(dir).entryList({QStringLiteral("2010-03.mdb.damaged-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
    QFile kept(dir + aside.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    int errors = 0;
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Level == TLogLevel::Error) errors += e.Repeats;
    EXPECT_EQ(errors, 1);
}

// A reader thread polls channel 9's August statistics while batches are written. Its count may
// only grow, and its last pass must see all 4000 rows.
TEST(DBWriter, ReaderFollowsAFileTheWriterIsFilling) {
    const QString dir = FreshBasesDir(QStringLiteral("concurrent"));
    constexpr int kBatches = 8, kPerBatch = 500;
    TDBThr writer(dir, nullptr, [] { return At(2012, 8, 20); });
    writer.StartLive();
    std::atomic<bool> done{false};
    std::atomic<int> lastSeen{0};
    std::atomic<bool> shrank{false};
    std::thread readerThread([&] {
        TDBReadManODBC reader(dir);
        for (;;) {
            // done is read before the query, so the pass that ends the loop starts after the
            // writer has stopped and sees the final count.
            const bool finished = done.load();
            double mn, mx, avg, sum;
            std::int32_t count = 0;
            reader.ChannelStatistics(9, mn, At(2012, 8, 1), At(2012, 8, 31), mx, avg, sum, count);
            if (count < lastSeen.load()) shrank = true;
            lastSeen = count;
            if (finished) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    for (int b = 0; b < kBatches; ++b) {
        for (int i = 0; i < kPerBatch; ++i)
            writer.QueueMeasure(Record(9, At(2012, 8, 19) + (b * kPerBatch + i) / 86400.0, 1.0));
        // The pause between batches lets the reader poll while the file is partly filled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    writer.Terminate();
    writer.WaitFor();
    done = true;
    readerThread.join();
    EXPECT_FALSE(shrank.load());
    EXPECT_EQ(lastSeen.load(), kBatches * kPerBatch);
}

// The interval is 60 s, and the last stored record before the new one is at 10:00:00. A record at
// 10:01:59 still falls in the next slot, so no marker is written. A record at 10:05:00 leaves
// 10:01 to 10:04 unrecorded, giving four markers for each of the three gap channels.
TEST(DBWriter, GapMarkersGoToEverySlotBetweenTheLastRecordsSlotAndThisOnes) {
    struct Case {
        const char *name;
        int minute, second;
        int markers;  // per channel
    };
    // The last record is at 10:00:00, in the slot of 10:00; a cycle that ran long stamps its
    // record late in its slot, and the slot it ran past still gets its marker.
    const Case cases[] = {{"10:01:59 is the next slot", 1, 59, 0},
                          {"10:02:00 leaves 10:01", 2, 0, 1},
                          {"10:02:59 still leaves one slot", 2, 59, 1},
                          {"10:03:00 leaves two", 3, 0, 2},
                          {"10:05:00 leaves four", 5, 0, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = FreshBasesDir(QStringLiteral("gap"));
        {
            MonthFileWriter previous(dir, At(2009, 2, 1));
            previous.Measure(1, At(2009, 2, 10, 10), 5);
            previous.Measure(1, At(2009, 2, 11, 10), 5);  // later, so not "earlier than the record"
        }
        {
            TDBThr writer(dir, nullptr, [] { return At(2009, 2, 10, 12); });
            writer.SetInterval(60);
            writer.SetGapChannels({1, 2, 3});
            writer.StartLive();
            writer.QueueMeasure(Record(1, At(2009, 2, 10, 10, c.minute, c.second), 6));
            // The second record is one slot after the first, so it adds no markers.
            writer.QueueMeasure(Record(1, At(2009, 2, 10, 10, c.minute + 1, c.second), 6));  // no new gap
        }
        const auto markers = QueryRows(TdbInfos::MonthFileName(dir, At(2009, 2, 1)),
                                       QStringLiteral("select IDLogDev, MesDate, ID, Measure, IDChannel from Measure "
                                                      "where Error=-5 order by IDLogDev, MesDate"));
        // Every slot that went unrecorded, from 10:01 on, for every channel.
        ASSERT_EQ(markers.size(), static_cast<std::size_t>(3 * c.markers));
        // When markers is 0 the loop body never runs, so the modulo by c.markers is never reached.
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const int slot = static_cast<int>(i) % c.markers;
            // Rows are ordered by channel, then date. With 4 markers, row 5 is channel 5 / 4 + 1 =
            // 2 at slot 5 % 4 = 1, which is 10:02.
            EXPECT_EQ(markers[i][0].toInt(), static_cast<int>(i) / c.markers + 1);
            EXPECT_EQ(MillisecondsBetween(At(2009, 2, 10, 10, 1 + slot), markers[i][1].toDouble()), 0);
            EXPECT_EQ(markers[i][2].toInt(), 0);
            // A marker's ID and IDChannel are 0, and its Measure is 20, the stored form of the
            // value 0.
            EXPECT_EQ(markers[i][3].toDouble(), 20);
            EXPECT_EQ(markers[i][4].toInt(), 0);
        }
    }
}

// The record is in March 2009, and the search looks at earlier months for channel 7's last value.
// A negative month number means that month of 2008, so -12 is December 2008. Month 2 gets a file
// with no value, and both an empty and a missing February let the search continue to January.
// Missing January and February together stop the search before December.
TEST(DBWriter, GapSearchGoesBackOverMonthsUntilTwoMissesInARow) {
    struct Case {
        const char *name;
        std::vector<int> months;  // files of 2009 with one value each; March is the record's month
        bool marked;
    };
    const Case cases[] = {
        {"fresh installation", {}, false},
        {"value in January behind an empty February", {1, 2}, true},
        {"January behind a missing February", {1}, true},
        {"December behind two missing months", {-12}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = FreshBasesDir(QStringLiteral("gap-search"));
        for (int m : c.months) {
            MonthFileWriter file(dir, m < 0 ? At(2008, -m, 1) : At(2009, m, 1));
            if (m != 2) file.Measure(1, m < 0 ? At(2008, -m, 20) : At(2009, m, 20), 5);
        }
        {
            TDBThr writer(dir, nullptr, [] { return At(2009, 3, 5); });
            writer.SetInterval(60);
            writer.SetGapChannels({7});
            writer.StartLive();
            writer.QueueMeasure(Record(7, At(2009, 3, 5, 8), 6));
        }
        int markers = 0;
        for (int m = 1; m <= 3; ++m)
            markers += std::max(0, CountRows(TdbInfos::MonthFileName(dir, At(2009, m, 1)), QStringLiteral("Error=-5")));
        // A gap of weeks: its first day of slots is marked.
        EXPECT_EQ(markers, c.marked ? TDBThr::kMaxGapMarkerSlots : 0);
    }
}

// The undated channel-2 record must create no file of its own and leave no row for channel 2 other
// than markers. The 10:03 record, counted from the 10:00 row, must leave markers at 10:01 and
// 10:02 for both channels.
TEST(DBWriter, RecordWithoutATimeStoresNothingAndLeavesTheGapCheckAlone) {
    // A channel that was not read (a disabled one, first in the walk) has no time: it must not
    // be stored as a valid 0 of 30 December 1899 in a file of that month, nor reset the time
    // the gap check counts from.
    const QString dir = FreshBasesDir(QStringLiteral("undated"));
    { MonthFileWriter(dir, At(2009, 2, 1)).Measure(1, At(2009, 2, 10, 10), 5); }
    {
        TDBThr writer(dir, nullptr, [] { return At(2009, 2, 10, 12); });
        writer.SetInterval(60);
        writer.SetGapChannels({1, 2});
        writer.StartLive();
        writer.QueueMeasure(Record(2, 0, 0));
        writer.QueueMeasure(Record(1, At(2009, 2, 10, 10, 3), 6));
    }
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files), QStringList{QStringLiteral("2009-02.mdb")});
    const QString file = MonthFile(dir, 2009, 2);
    EXPECT_EQ(CountRows(file, QStringLiteral("IDLogDev=2 and Error<>-5")), 0);
    EXPECT_EQ(CountRows(file, QStringLiteral("MesDate<%1").arg(At(2000, 1, 1))), 0);
    const auto markers = QueryRows(file, QStringLiteral("select MesDate, count(*) from Measure where Error=-5 "
                                                        "group by MesDate order by MesDate"));
    ASSERT_EQ(markers.size(), 2u) << "the slots 10:01 and 10:02 went unrecorded";
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(MillisecondsBetween(At(2009, 2, 10, 10, 1 + k), markers[k][0].toDouble()), 0);
        EXPECT_EQ(markers[k][1].toInt(), 2);
    }
}

TEST(DBWriter, DataLoggerRecordsAreStoredOnceThoughTheMemoryIsReadAgain) {
    // A stop after the logger's records were stored but before its memory was cleared: the
    // next start reads them again, with those recorded since. Channel 9 is one the logger
    // does not record: its slots are marked, once too.
    const QString dir = FreshBasesDir(QStringLiteral("logger-once"));
    const TDateTime t0 = At(2011, 5, 3, 2);
    auto slot = [t0](int i) { return AddMilliseconds(t0, i * 60000); };
    // Records 2 and 3 hold invalid samples: an episode of 9 from slot 2 to slot 4.
    auto code = [](int i) { return i == 2 || i == 3 ? 9 : 0; };
    // Queues one logger readout of the given length on a new writer, with channels 1 to 3 through
    // QueueValue and channel 9 as a marker. It then waits for the logger backlog to empty before
    // that writer is destroyed.
    auto readOut = [&](int records) {
        TDBThr writer(dir, nullptr, [] { return At(2011, 5, 3, 12); });
        writer.SetInterval(60);
        for (int i = 0; i < records; ++i) {
            std::int32_t errorId = 0;
            for (int ch = 1; ch <= 3; ++ch)
                writer.QueueValue(ch, MeasureFile::kSourceLogger, slot(i), i, code(i), i > 0 ? code(i - 1) : 0, slot(2),
                                  QString(), errorId);
            writer.QueueMeasure(Record(9, slot(i), 0, MeasureFile::kSourceLogger, MeasureFile::kGapMarkerError));
        }
        EXPECT_TRUE(WaitUntil([&] { return writer.LoggerBacklog() == 0; })) << "everything written and committed";
    };
    readOut(5);
    // The second readout repeats records 0 to 4 and adds 5 to 7. The file must hold every channel
    // and date once: 8 slots for each of channels 1 to 3 give 24 rows, plus 8 markers for channel
    // 9.
    readOut(8);
    const QString file = MonthFile(dir, 2011, 5);
    EXPECT_TRUE(QueryRows(file, QStringLiteral("select IDLogDev, MesDate from Measure group by IDLogDev, MesDate "
                                               "having count(*) > 1")).empty());
    EXPECT_EQ(CountRows(file, QStringLiteral("IDChannel=1")), 8 * 3);
    EXPECT_EQ(CountRows(file, QStringLiteral("IDLogDev=9 and Error=-5 and IDChannel=0 and ID=0")), 8);
    // The replayed episode from slot 2 to slot 4 must appear once per channel, not once per
    // readout.
    const auto episodes = QueryRows(file, QStringLiteral("select BeginDate, EndDate from Errors order by IDLogDev"));
    ASSERT_EQ(episodes.size(), 3u) << "one episode a channel";
    for (const auto &e : episodes) {
        EXPECT_EQ(e[0].toDouble(), slot(2));
        EXPECT_EQ(e[1].toDouble(), slot(4));
    }
}

// Each case gives, per channel 1 to 4 (index 0 unused), this run's codes, the expected end of the
// 02:41 episode, and the row count. For example, when the codes are seamless, channel 3's code 4
// at 02:52 ends the episode of 3 there and opens a second row. Channel 2 keeps code 3 until its 0
// at 02:54. After the break, channel 1's 0 at 02:56 still ends the episode at 02:52.
TEST(DBWriter, EpisodesAnEarlierRunLeftOpenEndWithTheFirstValueOfAnotherCode) {
    // The earlier run stopped at 02:51 with channels 1 to 4 in error 3; this run starts with
    // fresh channel states (no previous code). Its first values come at once (the logger
    // covered the stop) or after a break of four slots.
    const TDateTime last = At(2012, 8, 9, 2, 51);
    auto minute = [last](int k) { return AddMilliseconds(last, k * 60000); };
    struct Case {
        const char *name;
        int first;                  // minutes after 02:51 of this run's first value
        std::vector<int> codes[5];  // per channel, this run's codes minute by minute
        TDateTime ends[5];          // per channel, the EndDate of the earlier episode (0: open)
        int rows[5];                // per channel, its Errors rows after the run
    };
    const Case cases[] = {
        {"seamless", 1, {{}, {0}, {3, 3, 0}, {4, 0}, {3}}, {0, minute(1), minute(3), minute(1), 0}, {0, 1, 1, 2, 1}},
        // After a break the episode ends where the earlier run's recording broke off, 02:52,
        // unless it went on.
        {"after a break", 5, {{}, {0}, {3, 0}, {4}, {}}, {0, minute(1), minute(6), minute(1), 0}, {0, 1, 1, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = FreshBasesDir(QStringLiteral("open-episodes"));
        {
            MonthFileWriter earlier(dir, last);
            for (int ch = 1; ch <= 4; ++ch) {
                // Each channel's last value of the earlier run carries error 3. Its episode begins
                // at 02:41 with IDErr equal to the channel number and is left without an end.
                earlier.Measure(ch, last, 0, 3);
                earlier.Error(ch, 3, minute(-10), ch);
            }
        }
        {
            TDBThr writer(dir, nullptr, [] { return At(2012, 8, 9, 12); });
            writer.SetInterval(60);
            writer.SetGapChannels({1, 2, 3, 4});
            writer.StartLive();
            for (int k = 0; k < 3; ++k) {
                for (int ch = 1; ch <= 4; ++ch) {
                    const std::vector<int> &codes = c.codes[ch];
                    if (k >= static_cast<int>(codes.size())) continue;
                    const int prev = k == 0 ? 0 : codes[k - 1];
                    TDateTime prevStart = 0;
                    // Walks back over the run of equal nonzero codes ending at the previous
                    // minute, so prevStart is that run's first minute. For example, codes {3, 3,
                    // 0} at k = 2 give minute(first + 0).
                    for (int j = k - 1; j >= 0 && codes[j] == prev && prev != 0; --j) prevStart = minute(c.first + j);
                    std::int32_t errorId = 0;
                    writer.QueueValue(ch, 0, minute(c.first + k), 1, codes[k], prev, prevStart, QString(), errorId);
                }
            }
        }
        const QString file = TdbInfos::MonthFileName(dir, last);
        for (int ch = 1; ch <= 4; ++ch) {
            SCOPED_TRACE(ch);
            const auto earlier = QueryRows(file, QStringLiteral("select EndDate from Errors where IDLogDev=%1 and "
                                                                "BeginDate=%2").arg(ch).arg(minute(-10), 0, 'g', 17));
            ASSERT_EQ(earlier.size(), 1u);
            if (c.ends[ch] == 0)
                EXPECT_TRUE(earlier[0][0].isNull());
            else
                EXPECT_EQ(MillisecondsBetween(c.ends[ch], earlier[0][0].toDouble()), 0);
            EXPECT_EQ(QueryRows(file, QStringLiteral("select count(*) from Errors where IDLogDev=%1").arg(ch))[0][0].toInt(),
                      c.rows[ch]);
        }
    }
}

TEST(DBWriter, ErrorEpisodesBeginAndEndWithTheCodeChanges) {
    const QString dir = FreshBasesDir(QStringLiteral("episodes"));
    const TDateTime t0 = At(2014, 9, 1, 12);
    auto t = [t0](int i) { return AddMilliseconds(t0, i * 60000); };
    {
        TDBThr writer(dir, nullptr, [] { return At(2014, 9, 2); });
        writer.StartLive();
        // Channel 1: 0, 3, 3, 0. Channel 2: 3 then 4 (the episode of 3 ends when 4 begins).
        const int codes1[] = {0, 3, 3, 0};
        // errorId is passed by reference through every call. After three episodes it holds 2, the
        // IDErr of the last one, while the first got 0.
        std::int32_t prev = 0, errorId = 0;
        TDateTime errStart = 0;
        for (int i = 0; i < 4; ++i) {
            writer.QueueValue(1, 0, t(i), 1, codes1[i], prev, errStart, TDBThr::DefaultErrorDescription(codes1[i]),
                              errorId);
            // errStart changes only when a new nonzero code begins, and only after the call. This
            // way each call sees the start of the episode that was open before it.
            if (codes1[i] != 0 && codes1[i] != prev) errStart = t(i);
            prev = codes1[i];
        }
        writer.QueueValue(2, 0, t(0), 1, 3, 0, 0, QStringLiteral("three"), errorId);
        writer.QueueValue(2, 0, t(1), 1, 4, 3, t(0), TDBThr::DefaultErrorDescription(-4), errorId);
        EXPECT_EQ(errorId, 2);
    }
    const auto rows = QueryRows(TdbInfos::MonthFileName(dir, t0),
                                QStringLiteral("select IDLogDev, Error, BeginDate, EndDate, IDErr, Descr from Errors "
                                               "order by IDLogDev, BeginDate"));
    // Ordered by channel, then begin date: row 0 is channel 1's episode of 3 from t(1) to t(3).
    // Row 1 is channel 2's episode of 3, ended at t(1) when 4 began. Row 2 is the episode of 4,
    // still open.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    EXPECT_EQ(rows[0][1].toInt(), 3);
    EXPECT_EQ(rows[0][2].toDouble(), t(1));
    EXPECT_EQ(rows[0][3].toDouble(), t(3));
    EXPECT_EQ(rows[0][4].toInt(), 0);
    EXPECT_EQ(rows[1][1].toInt(), 3);
    EXPECT_EQ(rows[1][3].toDouble(), t(1));
    EXPECT_EQ(rows[1][5].toString(), QStringLiteral("three"));
    EXPECT_EQ(rows[2][1].toInt(), 4);
    EXPECT_EQ(rows[2][2].toDouble(), t(1));
    EXPECT_TRUE(rows[2][3].isNull());
    EXPECT_EQ(rows[2][4].toInt(), 2);
}

// 0x18000 does not fit in 16 bits. Its low 16 bits, 0x8000, are stored as the signed value -32768,
// and a return to 0 must still close the episode.
TEST(DBWriter, EpisodeOfACodeBeyondSixteenBitsStillEnds) {
    const QString dir = FreshBasesDir(QStringLiteral("wide-code"));
    const TDateTime t0 = At(2014, 9, 1, 12);
    {
        TDBThr writer(dir, nullptr, [] { return At(2014, 9, 2); });
        writer.StartLive();
        std::int32_t errorId = 0;
        writer.QueueValue(1, 0, t0, 1, 0x18000, 0, 0, QString(), errorId);
        writer.QueueValue(1, 0, t0 + 0.001, 1, 0, 0x18000, t0, QString(), errorId);
    }
    const auto rows = QueryRows(TdbInfos::MonthFileName(dir, t0), QStringLiteral("select Error, EndDate from Errors"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), static_cast<std::int16_t>(0x8000));
    EXPECT_EQ(rows[0][1].toDouble(), t0 + 0.001);
}

// The run has one value in September, at t. June's file exists only in the kept case, holding an
// open episode of channel 1 that began there. Only the kept case may leave a June file, and there
// the episode's EndDate becomes t. September always gets exactly one row.
TEST(DBWriter, EpisodeChangesCreateNoFileForAMonthWithoutRecordsOfTheRun) {
    // The run is in September; June held an episode of channel 1 unless it was archived.
    const TDateTime june = At(2014, 6, 10, 8), t = At(2014, 9, 2, 11);
    const QString sept = QStringLiteral("2014-09.mdb"), junes = QStringLiteral("2014-06.mdb");
    struct Case {
        const char *name;
        bool juneKept;
        std::int32_t prevStatus, status;
        TDateTime prevErrStart;
        QStringList files;
    };
    const Case cases[] = {
        {"first error of a channel", false, 0, 3, 0, {sept}},
        {"error again after an episode in an archived month", false, 0, 3, june, {sept}},
        {"end of an episode whose month was archived", false, 3, 0, june, {sept}},
        {"end of an episode of a kept month", true, 3, 0, june, {junes, sept}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = FreshBasesDir(QStringLiteral("episode-files"));
        if (c.juneKept) MonthFileWriter(dir, june).Error(1, 3, june, 0);
        {
            TDBThr writer(dir, nullptr, [] { return At(2014, 9, 2, 12); });
            writer.StartLive();
            std::int32_t errorId = 0;
            writer.QueueValue(1, 0, t, 1, c.status, c.prevStatus, c.prevErrStart, QString(), errorId);
        }
        EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name), c.files);
        EXPECT_EQ(CountRows(MonthFile(dir, 2014, 9)), 1);
        if (c.juneKept) {
            EXPECT_EQ(QueryRows(MonthFile(dir, 2014, 6), QStringLiteral("select EndDate from Errors"))[0][0].toDouble(), t);
        }
    }
}

TEST(DBWriter, DescriptionsOfTheProgramsOwnCodes) {
    const std::pair<int, const char *> cases[] = {{255, "???"}, {-1, "???"}, {-4, "! > MAX"},
                                                  {-3, "! < MIN"}, {-2, "ERROR"}, {7, ""}};
    // Codes without a text of their own, such as 7, give an empty description.
    for (const auto &[code, text] : cases) EXPECT_EQ(TDBThr::DefaultErrorDescription(code), QLatin1String(text));
}

namespace {

// An installation of three two-channel units: unit 2 is deleted, unit 1 has a deleted channel
// and unit 3 a disabled one.
struct SmallInstallation {
    // The type has error code 3 with its own text, used for episodes of that code. The unit cursor
    // c starts at -1, so the first NextInUnit call returns channel 0 and the second returns
    // channel 1, which is marked deleted. The second unit is deleted as a whole, and the third
    // unit's first channel gets State 1.
    SmallInstallation() {
        TTypeV4 *type = test::AddType(types, 1, 2, 0);
        type->AddError(3, 0, QStringLiteral("overheated"));
        for (int id = 1; id <= 3; ++id) root.Units.AddUnit(type, id, id);
        int c = -1;
        root.Units.At(0)->NextInUnit(c, true, true);
        root.Units.At(0)->NextInUnit(c, true, true)->Deleted = true;
        root.Units.At(1)->MarkDeleted();
        c = -1;
        root.Units.At(2)->NextInUnit(c, true, true)->State = 1;
    }
    TInUnitV4 *Channel(int unit, int index) const {
        int c = -1;
        TInUnitV4 *ch = nullptr;
        // Calls NextInUnit index + 1 times from a fresh cursor, so index 0 is the unit's first
        // channel.
        for (int i = 0; i <= index; ++i) ch = root.Units.At(unit)->NextInUnit(c, true, true);
        return ch;
    }
    TTypeListV4 types;
    TMainDBParamsV4 root{QStringLiteral("/tmp"), types};
};

}  // namespace

// With a 600 s interval and the next record a day later, the earliest marker slot is filled for
// the installed channels. That means unit 0's first channel and both of unit 2's. Unit 1, which is
// deleted, and unit 0's deleted channel get none, while the channel with State 1 does get a
// marker.
TEST(DBWriterWithModel, GapMarkersGoToTheInstalledChannels) {
    SmallInstallation inst;
    const QString dir = FreshBasesDir(QStringLiteral("gap-model"));
    const TDateTime t0 = At(2015, 4, 7, 6);
    {
        MonthFileWriter previous(dir, t0);
        previous.Measure(inst.Channel(0, 0)->ChannelId(), t0, 1);
    }
    {
        TDBThr writer(dir, &inst.root, [] { return At(2015, 4, 8); });
        writer.SetInterval(600);
        writer.StartLive();
        writer.QueueMeasure(Record(inst.Channel(0, 0)->ChannelId(), t0 + 1, 2));
    }
    const auto rows = QueryRows(TdbInfos::MonthFileName(dir, t0),
                                QStringLiteral("select IDLogDev from Measure where Error=-5 and MesDate=(select "
                                               "min(MesDate) from Measure where Error=-5) order by IDLogDev"));
    std::vector<int> ids;
    for (const auto &r : rows) ids.push_back(r[0].toInt());
    const std::vector<int> expected = {inst.Channel(0, 0)->ChannelId(), inst.Channel(2, 0)->ChannelId(),
                                       inst.Channel(2, 1)->ChannelId()};
    EXPECT_EQ(ids, expected);
}

TEST(DBWriterWithModel, QueueChannelStoresTheValueStateAndItsEpisodes) {
    SmallInstallation inst;
    TInUnitV4 &ch = *inst.Channel(0, 0);
    ch.Min = -100;
    ch.Max = 100;
    const QString dir = FreshBasesDir(QStringLiteral("queue-channel"));
    const TDateTime t0 = At(2015, 4, 7, 6);
    auto t = [t0](int i) { return AddMilliseconds(t0, i * 1000); };
    std::vector<std::pair<std::int32_t, std::int32_t>> recIds;
    {
        TDBThr writer(dir, &inst.root, [] { return At(2015, 4, 8); });
        writer.StartLive();
        // 0, 3, 3, 0, then a value above MAX (-4): the episode of 3 has the type's text.
        const std::pair<std::int32_t, double> values[] = {{0, 1}, {3, 0}, {3, 0}, {0, 2}, {0, 500}};
        for (int i = 0; i < 5; ++i) {
            ch.StoreServerValue(0, t(i), values[i].first, values[i].second);
            ch.EvaluateServerValue(0);
            writer.QueueChannel(ch, 0);
            std::int32_t a = 0, b = 0;
            // Read after QueueChannel: the first id counts the queued records from 0, and the
            // second is the episode id. The episode of 3 gets 0 and the episode of -4 gets 1.
            // CommitValue comes last in each pass.
            ch.GetRecIds(0, a, b);
            recIds.emplace_back(a, b);
            ch.CommitValue(0);
        }
    }
    EXPECT_EQ(recIds[0].first, 0);
    EXPECT_EQ(recIds[4].first, 4);
    EXPECT_EQ(recIds[1].second, 0);  // the first episode's id
    EXPECT_EQ(recIds[4].second, 1);

    const QString file = TdbInfos::MonthFileName(dir, t0);
    EXPECT_EQ(CountRows(file, QStringLiteral("IDChannel=0")), 5);
    EXPECT_EQ(CountRows(file, QStringLiteral("Error=-4 and Measure=1020")), 1);
    const auto errors = QueryRows(file, QStringLiteral("select Error, BeginDate, EndDate, Descr, IDErr from Errors "
                                                       "order by BeginDate"));
    ASSERT_EQ(errors.size(), 2u);
    // The episode of code 3 runs from t(1) to t(3) and takes the type's text. The -4 episode takes
    // the program's own text and stays open.
    EXPECT_EQ(errors[0][0].toInt(), 3);
    EXPECT_EQ(errors[0][1].toDouble(), t(1));
    EXPECT_EQ(errors[0][2].toDouble(), t(3));
    EXPECT_EQ(errors[0][3].toString(), QStringLiteral("overheated"));
    EXPECT_EQ(errors[1][0].toInt(), -4);
    EXPECT_EQ(errors[1][3].toString(), QStringLiteral("! > MAX"));
    EXPECT_TRUE(errors[1][2].isNull());
}

TEST(DBWriterWithModel, EpisodeThatBeganInAReadThatWasNotStoredStillBegins) {
    // Display reads between logged cycles are not queued: an error that began in one of them
    // is still in error at the logged cycle, and its episode must begin there.
    SmallInstallation inst;
    TInUnitV4 &ch = *inst.Channel(0, 0);
    ch.Min = -100;
    ch.Max = 100;
    const QString dir = FreshBasesDir(QStringLiteral("episode-unlogged"));
    const TDateTime t0 = At(2015, 4, 7, 6);
    auto t = [t0](int i) { return AddMilliseconds(t0, i * 1000); };
    {
        TDBThr writer(dir, &inst.root, [] { return At(2015, 4, 8); });
        writer.StartLive();
        // Code and whether the read is queued: code 3 first appears in an unqueued read at t(0).
        // The return to 0 at t(2) is also unqueued, so the stored episode runs from t(1) to t(3).
        const std::pair<std::int32_t, bool> reads[] = {{3, false}, {3, true}, {0, false}, {0, true}};  // code, logged
        for (int i = 0; i < 4; ++i) {
            ch.StoreServerValue(0, t(i), reads[i].first, 1);
            ch.EvaluateServerValue(0);
            if (reads[i].second) writer.QueueChannel(ch, 0);
            ch.CommitValue(0);
        }
    }
    const auto errors = QueryRows(TdbInfos::MonthFileName(dir, t0), QStringLiteral("select Error, BeginDate, EndDate from Errors"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0].toInt(), 3);
    EXPECT_EQ(errors[0][1].toDouble(), t(1)) << "begins with its first stored value";
    EXPECT_EQ(errors[0][2].toDouble(), t(3));
}

TEST(DBWriterWithModel, GapMarkersSeeOneWholeInstallationWhileItIsReplaced) {
    // The receive thread exchanges the installation while the writer lists the channels that
    // get gap markers: every batch must be one installation or the other.
    TTypeListV4 types;
    TTypeV4 *type = test::AddType(types, 1, 2, 0);
    TMainDBParamsV4 root{QStringLiteral("/tmp"), types};
    // A second unit list of 30 units that the reload thread keeps swapping with the 20 units of
    // root while the writer runs.
    TUnitListV4 other(nullptr, &types);
    other.LastChannelId = 1000;
    for (int u = 1; u <= 20; ++u) root.Units.AddUnit(type, u, u);
    for (int u = 1; u <= 30; ++u) other.AddUnit(type, u, u);
    // Channel ids of a list in walk order, as a batch of gap markers is expected to list them.
    auto ids = [](const TUnitListV4 &list) {
        std::vector<int> out;
        int uc = -1, cc = -1;
        while (TInUnitV4 *ch = list.NextInUnit(uc, cc, false, true)) out.push_back(ch->ChannelId());
        return out;
    };
    const std::vector<int> idsA = ids(root.Units), idsB = ids(other);

    const QString dir = FreshBasesDir(QStringLiteral("gap-reload"));
    constexpr int kRecords = 1500;
    {
        TDBThr writer(dir, &root, [] { return At(2016, 5, 20); });
        writer.SetInterval(1);
        writer.StartLive();
        std::atomic<bool> done{false};
        std::thread reloads([&] {
            while (!done) root.Units.SwapContents(other);
        });
        // Two seconds apart: every record after the first ends a gap.
        for (int i = 0; i < kRecords; ++i) writer.QueueMeasure(Record(1, At(2016, 5, 19) + i * 2 / 86400.0, i));
        writer.Terminate();
        writer.WaitFor();
        done = true;
        reloads.join();
    }
    const auto rows = QueryRows(MonthFile(dir, 2016, 5), QStringLiteral("select MesDate, IDLogDev from Measure "
                                                                         "where Error=-5 order by MesDate, IDLogDev"));
    int batches = 0, mixed = 0;
    for (std::size_t i = 0; i < rows.size();) {
        std::vector<int> batch;
        const double date = rows[i][0].toDouble();
        // Rows with the same MesDate form one batch. Each batch must equal the id list of one
        // installation, never a mix of the two.
        for (; i < rows.size() && rows[i][0].toDouble() == date; ++i) batch.push_back(rows[i][1].toInt());
        ++batches;
        if (batch != idsA && batch != idsB) ++mixed;
    }
    EXPECT_EQ(batches, kRecords - 1);
    EXPECT_EQ(mixed, 0);
}
