// The reference server on the device simulator's line when the wall clock steps, the month file
// refuses writes, a cycle outruns the raster, or the data logger's clock runs ahead: every slot
// of every channel ends up with one row, a value or a gap marker. The server runs with a
// preloaded shim that moves its wall clock and fails its file writes as the test says.

#include "ServerLineRun.h"

#include "common/DateTime.h"
#include "model/UnitListV4.h"
#include "monthdb/dbInfos.h"
#include "support/WaitUntil.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <cmath>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// The server's faults, set through the file the shim reads; the server's environment names
// both only while it starts.
class FaultyServer {
public:
    FaultyServer() : faults_(dir_.filePath(QStringLiteral("faults"))) { Set(QString()); }

    bool Start(ServerProcess &server, const QStringList &args) {
        const QByteArray preload = qgetenv("LD_PRELOAD");
        qputenv("LD_PRELOAD", QByteArrayLiteral(MERVALO_BIN_DIR "/fault_shim.so"));
        qputenv("MERVALO_FAULTS", faults_.toLocal8Bit());
        const bool started = server.Start(args, false);
        if (preload.isEmpty())
            qunsetenv("LD_PRELOAD");
        else
            qputenv("LD_PRELOAD", preload);
        qunsetenv("MERVALO_FAULTS");
        return started;
    }
    // Replaced whole, so the shim never reads half a file.
    void Set(const QString &lines) {
        QSaveFile file(faults_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.toUtf8());
        ASSERT_TRUE(file.commit());
    }

private:
    QTemporaryDir dir_;
    QString faults_;
};

qint64 SlotOf(TDateTime t, int seconds) { return std::llround(t * kMsPerDay) / (1000LL * seconds); }

// Every live channel has exactly one row in every slot from the first stored cycle to the last.
void ExpectOneRowInEverySlot(const QString &bases, int seconds) {
    const QString slot = QStringLiteral("cast(round(MesDate*86400000) as integer)/%1").arg(1000 * seconds);
    const auto twice = Rows(bases, QStringLiteral("select IDLogDev, %1 as s from Measure group by IDLogDev, s having "
                                                  "count(*) > 1")
                                       .arg(slot));
    EXPECT_TRUE(twice.empty()) << twice.size() << " (channel, slot) pairs with two rows, first channel "
                               << (twice.empty() ? 0 : twice[0][0].toInt());
    const std::vector<TDateTime> cycles = CycleTimes(bases);
    ASSERT_FALSE(cycles.empty());
    const qint64 first = SlotOf(cycles.front(), seconds), last = SlotOf(cycles.back(), seconds);
    DemoRoot demo(QStringLiteral("server-faults-slots"));
    for (std::int32_t ch : demo.root.Units.InUnitIds(false, false)) {
        const auto held = Rows(bases, QStringLiteral("select count(distinct %1) from Measure where IDLogDev=%2 and "
                                                     "%1>=%3 and %1<=%4")
                                          .arg(slot)
                                          .arg(ch)
                                          .arg(first)
                                          .arg(last));
        int withRow = 0;
        for (const auto &r : held) withRow += r[0].toInt();
        EXPECT_EQ(withRow, last - first + 1) << "channel " << ch << ": slots without a row";
    }
}

}  // namespace

TEST(ServerFaults, WallClockStepsBackAndForwardGoOnReadingAndKeepOneRowPerSlot) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString bases = dir.filePath(QStringLiteral("bases"));
    FaultyServer faults;
    ServerProcess server;
    ASSERT_TRUE(faults.Start(server, LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(2)}}), line.Path(), bases, kFastPeriod)));
    ValuesClient client(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= 4; }, 30000, 100)) << server.Output().toStdString();
    const TDateTime before = CycleTimes(bases).back();
    // The client has caught up with the values read so far.
    std::vector<ValuesClient::Record> frame;
    bool current = false;
    while (!current && client.NextFrame(frame))
        for (const auto &r : frame) current = current || (r.Id == 6 && r.Time >= before);
    ASSERT_TRUE(current);

    // Back by twelve seconds, six or seven slots that hold rows: the values still come at once.
    faults.Set(QStringLiteral("clock_offset_ms=-12000\n"));
    bool pushed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!pushed && std::chrono::steady_clock::now() < deadline && client.NextFrame(frame, 4000))
        for (const auto &r : frame) pushed = pushed || (r.Id == 6 && r.Time < before - 2.0 / 86400);
    EXPECT_TRUE(pushed) << "reading goes on at the earlier time";
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("went back by 12 s"), 5000)) << server.Output().toStdString();
    static const QRegularExpression skipped(QStringLiteral("the next ([0-9]+) slots"));
    const auto m = skipped.match(server.Output());
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(m.captured(1) == QLatin1String("6") || m.captured(1) == QLatin1String("7")) << m.captured(1).toStdString();
    // Storing goes on once the clock is past the slots stored.
    ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).back() > before + 3.0 / 86400; }, 30000, 100));

    // Forward by twenty seconds: ten slots marked.
    const std::size_t storedBeforeJump = CycleTimes(bases).size();
    faults.Set(QStringLiteral("clock_offset_ms=8000\n"));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("went forward by 20 s"), 5000)) << server.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= storedBeforeJump + 3; }, 30000, 100));
    ASSERT_TRUE(server.Terminate(60000));

    EXPECT_EQ(server.Output().count(QStringLiteral("The system clock went")), 2) << "one line a step";
    ExpectOneRowInEverySlot(bases, 2);
}

// A month file that refuses writes for a while (opened for writing it is denied, as an
// immutable file is; or every write finds the disk full): what was read meanwhile is written
// once the file takes writes again.
namespace {

struct RefusingFile {
    const char *name;
    bool fromStart;  // the fault is there before the server starts
    QString (*fault)(const QString &bases);
};

void RunWithRefusingFile(const RefusingFile &c) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ASSERT_TRUE(QDir().mkpath(bases));
    ASSERT_EQ(TdbInfos::Create(TdbInfos::MonthFileName(bases + QLatin1Char('/'), Now())), TdbInfos::kCreated);
    FaultyServer faults;
    if (c.fromStart) faults.Set(c.fault(bases));
    ServerProcess server;
    ASSERT_TRUE(faults.Start(server, LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(2)}}), line.Path(), bases)));
    if (!c.fromStart) {
        ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= 3; }, 30000, 100)) << server.Output().toStdString();
        faults.Set(c.fault(bases));
    }
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Measurements not written to"), 10000)) << server.Output().toStdString();
    // Some slots go by while the file refuses writes.
    const auto refusing = std::chrono::steady_clock::now();
    WaitUntil([&] { return std::chrono::steady_clock::now() - refusing > std::chrono::seconds(7); }, 8000, 100);
    const int storedDuringFault = static_cast<int>(CycleTimes(bases).size());
    faults.Set(QString());
    // Stored again within the longest pause between attempts, the held cycles first.
    EXPECT_TRUE(WaitUntil([&] { return static_cast<int>(CycleTimes(bases).size()) >= storedDuringFault + 6; }, 20000, 100))
        << server.Output().toStdString();
    ASSERT_TRUE(server.Terminate(60000));
    EXPECT_TRUE(server.Output().contains(QStringLiteral("again.")));
    EXPECT_EQ(Count(bases, QStringLiteral("select count(*) from Measure where IDLogDev=6 and Error=-5")), 0)
        << "the readings held meanwhile are stored, not marked as lost";
    ExpectOneRowInEverySlot(bases, 2);
}

}  // namespace

TEST(ServerFaults, FileThatRefusedWritesForAWhileTakesTheHeldReadingsAfterwards) {
    const RefusingFile cases[] = {
        {"read-only month file", true,
         [](const QString &bases) -> QString {
             return QStringLiteral("readonly=") + TdbInfos::MonthFileName(bases + QLatin1Char('/'), Now());
         }},
        {"full disk", false, [](const QString &bases) -> QString { return QStringLiteral("full=") + bases + QLatin1Char('/'); }},
    };
    for (const RefusingFile &c : cases) {
        SCOPED_TRACE(c.name);
        RunWithRefusingFile(c);
    }
}

TEST(ServerFaults, FirstReadIsStoredInItsSlotUnlessTheSlotHoldsARow) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    // A raster of twenty seconds whose current slot began a second ago.
    const TimeParts t = DecodeTime(Now());
    const int base = (t.hour * 3600 + t.minute * 60 + t.second + 86400 - 1) % 20;
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {{kDemoMeasTime, MeasTime(20)},
                                         {R"(<Param name="measBaseTime" value="0"/>)",
                                          QByteArray(R"(<Param name="measBaseTime" value=")") + QByteArray::number(base) + "\"/>"}});
    const QString bases = dir.filePath(QStringLiteral("bases"));
    const TDateTime slotStart = AddMilliseconds(DateOf(Now()), (qint64(t.hour * 3600 + t.minute * 60 + t.second) - 1) * 1000);
    const TDateTime slotEnd = AddMilliseconds(slotStart, 20000);
    auto rowsInSlot = [&](std::int32_t ch) {
        return Rows(bases, QStringLiteral("select MesDate, Error from Measure where IDLogDev=%1 and MesDate>=%2 and MesDate<%3")
                               .arg(ch)
                               .arg(slotStart, 0, 'g', 17)
                               .arg(slotEnd, 0, 'g', 17));
    };
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
        ASSERT_TRUE(WaitUntil([&] { return !rowsInSlot(6).empty(); }, 12000, 100)) << server.Output().toStdString();
        ASSERT_TRUE(server.Terminate(60000));
    }
    const auto first = rowsInSlot(6);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0][1].toInt(), -5) << "a value, not a gap marker";
    ASSERT_LT(Now(), slotEnd - 4.0 / 86400) << "the second start comes in the same slot";
    {
        // Started again in the same slot: its first read is pushed, the slot keeps its row.
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases, kFastPeriod), false));
        ValuesClient client(server.Port());
        std::vector<ValuesClient::Record> frame;
        bool read = false;
        while (!read && client.NextFrame(frame))
            for (const auto &r : frame) read = read || (r.Id == 6 && r.Time > first[0][0].toDouble());
        ASSERT_TRUE(read);
        ASSERT_TRUE(server.Terminate(60000));
    }
    DemoRoot demo(QStringLiteral("server-faults-first-read"));
    for (std::int32_t ch : demo.root.Units.InUnitIds(false, false)) {
        const auto rows = rowsInSlot(ch);
        ASSERT_EQ(rows.size(), 1u) << "channel " << ch;
        EXPECT_NE(rows[0][1].toInt(), -5) << "channel " << ch;
    }
}

TEST(ServerFaults, CyclesLongerThanTheRasterMarkTheSlotsTheySkip) {
    // Every answer comes 60 ms late: a cycle takes about three seconds, one and a half slots of
    // two seconds, so the cycles run past every other slot while none is two slots apart.
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart, "--delay-ms", "60"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(2)}}), line.Path(), bases), false));
    ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= 6; }, 60000, 100)) << server.Output().toStdString();
    ASSERT_TRUE(server.Terminate(60000));
    const std::vector<TDateTime> cycles = CycleTimes(bases);
    ASSERT_GT(SlotOf(cycles.back(), 2) - SlotOf(cycles.front(), 2) + 1, static_cast<qint64>(cycles.size()))
        << "the cycles skipped slots";
    ExpectOneRowInEverySlot(bases, 2);
}

TEST(ServerFaults, LoggerRecordsDatedAfterTheReadOutBeganAreNotStored) {
    // The data logger's clock runs ten minutes ahead, and a simulated minute takes a second:
    // everything it records alone is dated after the server's time.
    DevsimLine line({"--time-scale", "60", "--logger-clock-offset", "600"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {});
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ASSERT_NO_FATAL_FAILURE(RunUntilLoggerConfigured(main, line.Path(), bases));
    // The logger records alone meanwhile; its memory grows.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const TDateTime readOut = Now();
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
    ASSERT_TRUE(server.WaitForOutput(kLoggerConfigured, 60000)) << server.Output().toStdString();
    ASSERT_TRUE(server.Terminate(60000));

    EXPECT_EQ(Count(bases, QStringLiteral("select count(*) from Measure where IDChannel=1 and MesDate>%1").arg(readOut, 0, 'g', 17)), 0)
        << "no logger value dated after the read-out began";
    EXPECT_TRUE(Rows(bases, QStringLiteral("select IDLogDev, MesDate from Measure group by IDLogDev, MesDate having count(*) > 1")).empty());
    static const QRegularExpression offset(QStringLiteral("its clock was ([0-9]+) s off .*; ([0-9]+) records dated after"));
    const auto m = offset.match(server.Output());
    ASSERT_TRUE(m.hasMatch()) << server.Output().toStdString();
    EXPECT_GE(m.captured(1).toInt(), 600);
    EXPECT_GT(m.captured(2).toInt(), 0);
}
