// The chain from the field devices to a terminal: the device simulator on a pseudo-terminal,
// the reference server reading it with --line, and the terminal's client receive thread.

#include "ServerLineRun.h"

#include "model/InUnitV4.h"
#include "model/UnitV4.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/MonthFiles.h"
#include "support/RecordingMainWindowPort.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// The CPU time all threads of a process have used so far, in nanoseconds.
std::int64_t ProcessCpuNs(qint64 pid) {
    std::int64_t total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in(QString(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat")).toStdString());
        std::int64_t onCpu = 0;
        if (in >> onCpu) total += onCpu;
    }
    return total;
}

// Requests of the simulator's trace (--verbose) sent to the address.
int RequestsTo(const std::string &trace, int address) {
    char head[8];
    std::snprintf(head, sizeof head, "<- %02X ", address);
    int n = 0;
    for (std::size_t at = trace.find(head); at != std::string::npos; at = trace.find(head, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ServerLine, ValuesReadFromTheDevicesReachTheClientAndLoggedReadsAreStored) {
    auto line = std::make_unique<DevsimLine>(std::vector<std::string>{"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line->Ready());
    // The demo installation with a measurement time of 0: every supervisor turn is a logged read.
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {{kDemoMeasTime, MeasTime(0)}});
    const QString bases = dir.filePath(QStringLiteral("bases"));

    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(main, line->Path(), bases, kFastPeriod), false));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Communication port has been opened.")));

    DemoRoot terminal(QStringLiteral("server-line-client"));
    // The main definitions the server sends replace the units: look the channel up each time.
    auto status = [&]() -> std::optional<std::int32_t> {
        TInUnitV4 *channel = terminal.root.Units.FindInUnit(6);
        if (!channel || channel->GetTime(0) == 0) return std::nullopt;
        return channel->GetStatus(0);
    };
    RecordingMainWindowPort port;
    TNewValueHub hub;
    NullSink sink;
    hub.SetSink(&sink);
    auto client = std::make_unique<TtcpClient>(&terminal.root, &port, &hub);
    ASSERT_TRUE(client->Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return status() == 0; })) << server.Output().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !QDir(bases).entryList({QStringLiteral("*.mdb")}).isEmpty(); }))
        << "the logged reads go into the monthly file";

    // Without the devices the server's reads go unanswered, and the client sees it.
    line.reset();
    EXPECT_TRUE(WaitUntil([&] { return status() == -1; })) << server.Output().toStdString();
    client.reset();
    hub.SetSink(nullptr);
}

TEST(ServerLine, PortMessagesNameTheDevicePathAndASecondServerOnTheLineEnds) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {});
    ServerProcess first;
    ASSERT_TRUE(first.Start(LineServerArgs(main, line.Path(), dir.filePath(QStringLiteral("bases-1"))), false));
    ASSERT_TRUE(first.WaitForOutput(QStringLiteral("Communication port has been opened. [%1]").arg(line.Path())))
        << first.Output().toStdString();
    EXPECT_FALSE(first.Output().contains(QStringLiteral("COM1"))) << first.Output().toStdString();

    // The line is taken: the second server says by whom it is not, and ends before it listens.
    ServerProcess second;
    EXPECT_FALSE(second.Start(LineServerArgs(main, line.Path(), dir.filePath(QStringLiteral("bases-2"))), false));
    EXPECT_TRUE(second.WaitForOutput(
        QStringLiteral("Cannot open %1: Device or resource busy; another program holds this line").arg(line.Path())))
        << second.Output().toStdString();
    EXPECT_FALSE(second.Running());
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_FALSE(second.Output().contains(QStringLiteral("COM1"))) << second.Output().toStdString();
    EXPECT_TRUE(first.Running()) << "the first server keeps its line";

    // A device that is not there yet is waited for: the reason is logged, the server serves.
    const QString missing = dir.filePath(QStringLiteral("no-such-line"));
    ServerProcess waiting;
    ASSERT_TRUE(waiting.Start(LineServerArgs(main, missing, dir.filePath(QStringLiteral("bases-3"))), false))
        << waiting.Output().toStdString();
    EXPECT_TRUE(waiting.WaitForOutput(QStringLiteral("Cannot open %1: No such file or directory").arg(missing)))
        << waiting.Output().toStdString();
}

TEST(ServerLine, FreshlyStartedServerReadsAtOnceNotAtTheNextSlot) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    // The display raster's slots begin at the base time of day and every minute after it: put
    // the next one about forty seconds away.
    const TDateTime start = Now();
    const TimeParts t = DecodeTime(start);
    const int base = (t.second + 40) % 60;
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {{R"(<Param name="measBaseTime" value="0"/>)",
                                          QByteArray(R"(<Param name="measBaseTime" value=")") + QByteArray::number(base) + "\"/>"}});
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), dir.filePath(QStringLiteral("bases"))), false));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Communication port has been opened.")));

    DemoRoot terminal(QStringLiteral("server-line-first-read"));
    RecordingMainWindowPort port;
    TNewValueHub hub;
    NullSink sink;
    hub.SetSink(&sink);
    auto client = std::make_unique<TtcpClient>(&terminal.root, &port, &hub);
    ASSERT_TRUE(client->Connect(server.Path(), 81));
    auto readTime = [&]() -> TDateTime {
        TInUnitV4 *channel = terminal.root.Units.FindInUnit(6);
        return channel ? channel->GetTime(0) : 0;
    };
    ASSERT_TRUE(WaitUntil([&] { return readTime() != 0; }, 30000)) << server.Output().toStdString();
    EXPECT_LT(readTime(), start + 35.0 / 86400) << "read when the server started, not at the raster's first slot";
    client.reset();
    hub.SetSink(nullptr);
}

TEST(ServerLine, StopDuringALoggedCycleStoresThatCycle) {
    // Unit 5 does not answer, so a cycle spends seconds on it: the stop comes while the cycle
    // is there, after the devices before it have answered.
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart, "--verbose", "--drop-every", "1", "--fault-address", "5"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {{kDemoMeasTime, MeasTime(10)}});
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
    ASSERT_TRUE(WaitUntil([&] { return !CycleTimes(bases).empty(); }, 60000, 100)) << server.Output().toStdString();
    const std::size_t seen = line.Output().size();
    ASSERT_TRUE(WaitUntil([&] { return line.Output().find("<- 05 03", seen) != std::string::npos; }, 60000, 2));
    const TDateTime stopAt = Now();
    ASSERT_TRUE(server.Terminate(60000)) << "the server finishes the cycle and ends";

    DemoRoot demo(QStringLiteral("server-line-stop"));
    const std::vector<std::int32_t> channels = demo.root.Units.InUnitIds(false, false);
    const std::vector<TDateTime> cycles = CycleTimes(bases);
    ASSERT_FALSE(cycles.empty());
    const TDateTime last = cycles.back();
    // The cycle that was running started shortly before the stop; the one before it a whole
    // raster of ten seconds earlier.
    EXPECT_GT(last, stopAt - 6.0 / 86400) << "the running cycle's values are kept";
    EXPECT_LE(last, stopAt);
    const auto rows = Rows(bases, QStringLiteral("select IDLogDev from Measure where MesDate=%1").arg(last, 0, 'g', 17));
    std::set<std::int32_t> stored;
    for (const auto &r : rows) stored.insert(r[0].toInt());
    EXPECT_EQ(stored, std::set<std::int32_t>(channels.begin(), channels.end())) << "the whole cycle";
}

TEST(ServerLine, KillRestartAndADisabledChannelLeaveOneRowASlotMarkedGapsAndEndedEpisodes) {
    // Run 1: unit 5 is silent, so its channels are in error; channel 1, the first of the walk,
    // is disabled. The server is killed. Run 2 starts after two slots, with unit 5 answering.
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {{kDemoMeasTime, MeasTime(5)}, {R"(UState="0" id="1")", R"(UState="1" id="1")"}});
    const QString bases = dir.filePath(QStringLiteral("bases"));
    const TDateTime testStart = Now();
    DemoRoot demo(QStringLiteral("server-line-kill"));
    const std::int32_t silent[] = {14, 16};
    auto openCount = [&](std::int32_t ch) {
        return Count(bases, QStringLiteral("select count(*) from Errors where IDLogDev=%1 and EndDate is NULL").arg(ch));
    };
    TDateTime killedAt = 0;
    {
        DevsimLine line({"--no-logger", "--start", kFaultFreeStart, "--drop-every", "1", "--fault-address", "5"});
        ASSERT_TRUE(line.Ready());
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
        ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= 2 && openCount(14) > 0 && openCount(16) > 0; }, 90000, 100))
            << server.Output().toStdString();
        server.Kill();
        killedAt = Now();
    }
    const TDateTime lastOfRun1 = CycleTimes(bases).back();
    // Two slots of five seconds go unrecorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, MillisecondsBetween(Now(), lastOfRun1 + 16.0 / 86400))));
    {
        DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
        ASSERT_TRUE(line.Ready());
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
        ASSERT_TRUE(WaitUntil([&] {
            const auto cycles = CycleTimes(bases);
            return std::count_if(cycles.begin(), cycles.end(), [&](TDateTime t) { return t > killedAt; }) >= 2;
        }, 90000, 100)) << server.Output().toStdString();
        ASSERT_TRUE(server.Terminate(60000));
    }
    const std::vector<TDateTime> cycles = CycleTimes(bases);
    const TDateTime firstOfRun2 = *std::find_if(cycles.begin(), cycles.end(), [&](TDateTime t) { return t > killedAt; });

    // Nothing undated, nothing of the disabled channel but gap markers, no month file for a
    // month without records, no (channel, time) twice.
    EXPECT_TRUE(Rows(bases, QStringLiteral("select IDLogDev from Measure where MesDate<%1").arg(EncodeDate(2000, 1, 1))).empty());
    EXPECT_TRUE(Rows(bases, QStringLiteral("select MesDate from Measure where IDLogDev=1 and Error<>-5")).empty());
    QStringList months;
    for (TDateTime d = testStart; d < Now() + 1; d += 1) months << QFileInfo(TdbInfos::MonthFileName(QString(), d)).fileName();
    for (const QString &file : QDir(bases).entryList({QStringLiteral("*.mdb")}, QDir::Files))
        EXPECT_TRUE(months.contains(file)) << file.toStdString();
    EXPECT_TRUE(Rows(bases, QStringLiteral("select IDLogDev, MesDate from Measure group by IDLogDev, MesDate having count(*) > 1")).empty());

    // Every slot of five seconds between the runs is marked, for every channel.
    auto slotOf = [](TDateTime t) { return static_cast<qint64>(std::llround(t * kMsPerDay)) / 5000; };
    const qint64 missed = slotOf(firstOfRun2) - slotOf(lastOfRun1) - 1;
    ASSERT_GE(missed, 2);
    std::vector<std::int32_t> channels = demo.root.Units.InUnitIds(false, false);
    channels.push_back(1);
    for (std::int32_t ch : channels) {
        const auto markers = Rows(bases, QStringLiteral("select MesDate from Measure where IDLogDev=%1 and Error=-5 and "
                                                        "MesDate>%2 and MesDate<%3 order by MesDate")
                                             .arg(ch).arg(lastOfRun1, 0, 'g', 17).arg(firstOfRun2, 0, 'g', 17));
        ASSERT_EQ(markers.size(), static_cast<std::size_t>(missed)) << "channel " << ch;
        for (qint64 k = 0; k < missed; ++k)
            EXPECT_EQ(MillisecondsBetween(AddMilliseconds(lastOfRun1, (k + 1) * 5000), markers[k][0].toDouble()), 0);
    }

    // The episodes of no answer that the kill left open end where the recording broke off.
    for (std::int32_t ch : silent) {
        SCOPED_TRACE(ch);
        const auto ends = Rows(bases, QStringLiteral("select EndDate from Errors where IDLogDev=%1 and Error=-1").arg(ch));
        ASSERT_FALSE(ends.empty());
        for (const auto &e : ends) EXPECT_EQ(MillisecondsBetween(AddMilliseconds(lastOfRun1, 5000), e[0].toDouble()), 0);
    }
    // An episode still open is that of the code its channel reads now (the flow meter reports
    // a device status once it answers).
    for (const auto &e : Rows(bases, QStringLiteral("select IDLogDev, Error from Errors where EndDate is NULL"))) {
        const auto last = Rows(bases, QStringLiteral("select Error from Measure where IDLogDev=%1 and Error<>-5 order by "
                                                     "MesDate desc limit 1").arg(e[0].toInt()));
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back()[0].toInt(), e[1].toInt()) << "channel " << e[0].toInt();
    }
}

TEST(ServerLine, LoggerReadOutInterruptedByAKillIsStoredOnceWithItsUnrecordedChannelsMarked) {
    // The data logger records on a clock six thousand times as fast: a minute of its records
    // every hundredth of a second. It runs a day behind, so that its records are dated before
    // the read-out (later ones are not stored). The server hands over (SIGTERM), starts again,
    // is killed while it stores the logger's records, and starts once more.
    DevsimLine line({"--time-scale", "6000", "--logger-clock-offset", "-86400"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString main = WriteMain(dir, {});
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ASSERT_NO_FATAL_FAILURE(RunUntilLoggerConfigured(main, line.Path(), bases));
    std::this_thread::sleep_for(std::chrono::seconds(8));  // the logger records alone meanwhile
    auto loggerRows = [&] { return Count(bases, QStringLiteral("select count(*) from Measure where IDChannel=1")); };
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
        ASSERT_TRUE(WaitUntil([&] { return loggerRows() > 0; }, 60000, 20)) << server.Output().toStdString();
        server.Kill();
    }
    const int storedBeforeTheKill = loggerRows();
    QFile::remove(QDir(bases).filePath(QStringLiteral("buffor.bin")));
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(LineServerArgs(main, line.Path(), bases), false));
        ASSERT_TRUE(server.WaitForOutput(kLoggerConfigured, 120000)) << server.Output().toStdString();
        ASSERT_TRUE(server.Terminate(60000));
    }

    // The dump of the last read-out holds every record the logger kept: read it here.
    QFile dump(QDir(bases).filePath(QStringLiteral("buffor.bin")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray bytes = dump.readAll();
    DemoRoot demo(QStringLiteral("server-line-logger"));
    const LoggerTable table = ReadLoggerTable(bytes, demo.root.Units);
    std::set<std::int32_t> recorded;
    for (TInUnitV4 *c : table.Entries) {
        ASSERT_TRUE(c);
        if (!c->IsDisabled()) recorded.insert(c->ChannelId());
    }
    const int entries = table.Count();
    const int records = (static_cast<int>(bytes.size()) - (table.End + 1)) / table.RecordSize();
    ASSERT_GT(records, storedBeforeTheKill / entries) << "the kill came while the records were being stored";

    EXPECT_TRUE(Rows(bases, QStringLiteral("select IDLogDev, MesDate from Measure group by IDLogDev, MesDate having count(*) > 1")).empty())
        << "nothing stored twice";
    EXPECT_EQ(loggerRows(), records * static_cast<int>(recorded.size())) << "every record once";
    const auto episodes = Rows(bases, QStringLiteral("select IDLogDev, BeginDate, Error from Errors"));
    std::set<std::tuple<int, double, int>> unique;
    for (const auto &e : episodes) unique.insert({e[0].toInt(), e[1].toDouble(), e[2].toInt()});
    EXPECT_EQ(unique.size(), episodes.size()) << "no episode begun twice";

    // The channels the logger does not record (the multi-register counters among them) have a
    // marked gap at every one of its slots.
    const std::vector<std::int32_t> channels = demo.root.Units.InUnitIds(false, false);
    int unrecorded = 0;
    for (std::int32_t ch : channels) {
        if (recorded.count(ch)) continue;
        ++unrecorded;
        const int markers = Count(bases, QStringLiteral("select count(*) from Measure where IDLogDev=%1 and Error=-5 and "
                                                        "MesDate in (select MesDate from Measure where IDChannel=1)")
                                             .arg(ch));
        EXPECT_EQ(markers, records) << "channel " << ch;
    }
    EXPECT_GE(unrecorded, 6) << "the energy counters";
}

TEST(ServerLine, EachValueIsPushedOnceAndTheLineComesBackAfterTheSimulatorRestarts) {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("line")).toStdString();
    const std::vector<std::string> devsimArgs{"--no-pacing", "--no-logger", "--start", kFaultFreeStart};
    auto devsim = std::make_unique<DevsimProcess>(dir.path().toStdString(), link, devsimArgs);
    ASSERT_TRUE(devsim->WaitReady());

    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(0)}}), QString::fromStdString(link),
                                            dir.filePath(QStringLiteral("bases")), kFastPeriod),
                             false));
    ValuesClient client(server.Port());

    // Several read cycles: no frame repeats a record pushed before, no frame holds a channel twice.
    std::set<ValuesClient::Record> seen;
    std::map<std::int32_t, std::set<double>> times;
    std::vector<ValuesClient::Record> frame;
    int frames = 0;
    while (times[6].size() < 6) {
        ASSERT_TRUE(client.NextFrame(frame)) << server.Output().toStdString();
        ASSERT_LT(++frames, 2000);
        std::set<std::int32_t> ids;
        for (const auto &r : frame) {
            EXPECT_TRUE(ids.insert(r.Id).second) << "channel " << r.Id << " twice in one frame";
            EXPECT_TRUE(seen.insert(r).second) << "channel " << r.Id << " pushed again";
            times[r.Id].insert(r.Time);
        }
        EXPECT_LE(frame.size(), 27u);
    }
    EXPECT_GE(times.size(), 20u) << "values of every live channel";

    // The simulator goes: noticed once.
    devsim.reset();
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral(" failed: "), 20000)) << server.Output().toStdString();
    // And comes back on the same link.
    devsim = std::make_unique<DevsimProcess>(dir.path().toStdString(), link, devsimArgs);
    ASSERT_TRUE(devsim->WaitReady());
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral(" is back after "), 60000)) << server.Output().toStdString();
    const double before = *times[6].rbegin();
    bool fresh = false;
    for (int i = 0; i < 200 && !fresh; ++i) {
        ASSERT_TRUE(client.NextFrame(frame)) << server.Output().toStdString();
        for (const auto &r : frame) fresh = fresh || (r.Id == 6 && r.Status == 0 && r.Time > before);
    }
    EXPECT_TRUE(fresh) << "channel 6 reads again";
    EXPECT_EQ(server.Output().count(QStringLiteral(" failed: ")), 1);
    EXPECT_EQ(server.Output().count(QStringLiteral(" is back after ")), 1);
}

TEST(ServerLine, ADeviceAnsweringLaterThanTheTimeOutNeverHasAnotherRequestsAnswerTaken) {
    // Unit 1 answers every request 700 ms after it, the installation's time-out is 500 ms: its
    // late answers reach the line while the master's next requests run. Its true values are
    // within their limits and its status word is 0 all along.
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart, "--delay-ms", "700", "--fault-address", "1"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(0)}}), line.Path(), bases, kFastPeriod), false));
    ValuesClient client(server.Port());
    DemoRoot demo(QStringLiteral("server-line-late"));
    const std::set<std::int32_t> unit1{1, 2, 3, 4};
    auto withinLimits = [&](std::int32_t id, double value) {
        const TInUnitV4 *c = demo.root.Units.FindInUnit(id);
        return c && value >= c->Min && value <= c->Max;
    };
    // No answer (-1) or a spoilt one (-2) are what the line may give; a device code or a value
    // beyond the limits would be another request's words.
    auto lineStatus = [](std::int32_t status) { return status == 0 || status == -1 || status == -2; };

    int pushedValid = 0;
    std::vector<ValuesClient::Record> frame;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    for (int i = 0; CycleTimes(bases).size() < 2; ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << server.Output().toStdString();
        for (int k = 0; k < 25; ++k) {
            ASSERT_TRUE(client.NextFrame(frame, 20000)) << server.Output().toStdString();
            for (const auto &r : frame) {
                if (!unit1.count(r.Id)) continue;
                EXPECT_TRUE(lineStatus(r.Status)) << "channel " << r.Id << " pushed with status " << r.Status;
                if (r.Status != 0) continue;
                ++pushedValid;
                EXPECT_TRUE(withinLimits(r.Id, r.Value)) << "channel " << r.Id << " pushed " << r.Value;
            }
        }
    }
    int storedValid = 0;
    for (const auto &r : Rows(bases, QStringLiteral("select IDLogDev, Measure, Error from Measure where IDLogDev in (1,2,3,4) "
                                                    "and Error<>-5"))) {
        const std::int32_t id = r[0].toInt(), error = r[2].toInt();
        EXPECT_TRUE(lineStatus(error)) << "channel " << id << " stored with status " << error;
        if (error != 0) continue;
        ++storedValid;
        const double value = MeasureFile::DecodeValue(r[1].toDouble());
        EXPECT_TRUE(withinLimits(id, value)) << "channel " << id << " stored " << value;
    }
    for (const auto &e : Rows(bases, QStringLiteral("select IDLogDev, Error from Errors where IDLogDev in (1,2,3,4)")))
        EXPECT_TRUE(e[1].toInt() == -1 || e[1].toInt() == -2) << "channel " << e[0].toInt() << " episode of code " << e[1].toInt();
    // A late answer still serves the retry of its own request.
    EXPECT_GT(pushedValid, 0);
    EXPECT_GT(storedValid, 0);
}

TEST(ServerLine, ASilentDeviceCostsOneFailedRequestACycleAndAllItsChannelsHaveNoAnswer) {
    // Unit 6 (six channels) answers nothing; two attempts of 500 ms a request.
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart, "--verbose", "--drop-every", "1", "--fault-address", "6"});
    ASSERT_TRUE(line.Ready());
    QTemporaryDir dir;
    const QString bases = dir.filePath(QStringLiteral("bases"));
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(WriteMain(dir, {{kDemoMeasTime, MeasTime(0)}}), line.Path(), bases, kFastPeriod), false));
    ASSERT_TRUE(WaitUntil([&] { return CycleTimes(bases).size() >= 4; }, 90000, 100)) << server.Output().toStdString();
    const std::string trace = line.Output();
    const std::vector<TDateTime> cycles = CycleTimes(bases);
    // Besides the stored cycles, the first read at the opening and the one running now.
    EXPECT_LE(RequestsTo(trace, 6), 2 * (static_cast<int>(cycles.size()) + 2)) << "two attempts a cycle";
    std::vector<qint64> spans;
    for (std::size_t i = 1; i < cycles.size(); ++i) spans.push_back(MillisecondsBetween(cycles[i - 1], cycles[i]));
    std::sort(spans.begin(), spans.end());
    EXPECT_LT(spans[spans.size() / 2], 3000) << "a cycle costs the silent device 2 x 500 ms, not that per channel";

    DemoRoot demo(QStringLiteral("server-line-silent"));
    const TUnitV4 *unit = demo.root.Units.FindUnitByAddress(6);
    ASSERT_TRUE(unit);
    for (const auto &channel : unit->InUnits()) {
        if (channel->Deleted || channel->IsDisabled()) continue;
        const auto rows = Rows(bases, QStringLiteral("select Error from Measure where IDLogDev=%1 and Error<>-5").arg(channel->ChannelId()));
        EXPECT_EQ(rows.size(), cycles.size()) << "channel " << channel->ChannelId();
        for (const auto &r : rows) EXPECT_EQ(r[0].toInt(), -1) << "channel " << channel->ChannelId();
    }
}

TEST(ServerLine, AServerWhoseLineVanishedDuringTheLoggerReadOutWaitsIdleAndStopsAtOnce) {
    // The data logger records on a clock six thousand times as fast: once configured and left
    // alone for a few seconds, it holds hundreds of records, which take the next server many
    // seconds to read out. The simulator is killed meanwhile, so its pseudo-terminal goes.
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("line")).toStdString();
    auto devsim = std::make_unique<DevsimProcess>(dir.path().toStdString(), link, std::vector<std::string>{"--time-scale", "6000"});
    ASSERT_TRUE(devsim->WaitReady());
    const QStringList args = LineServerArgs(WriteMain(dir, {}), QString::fromStdString(link), dir.filePath(QStringLiteral("bases")));
    {
        ServerProcess first;
        ASSERT_TRUE(first.Start(args, false));
        ASSERT_TRUE(first.WaitForOutput(kLoggerConfigured, 60000)) << first.Output().toStdString();
        ASSERT_TRUE(first.Terminate(60000));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));

    ServerProcess server;
    ASSERT_TRUE(server.Start(args, false));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Data logger: ver"), 60000)) << server.Output().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(server.Output().contains(kLoggerConfigured)) << "the read-out is still running";
    devsim->Stop(SIGKILL);
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral(" failed: "), 20000)) << server.Output().toStdString();

    // Waiting for the line to come back costs next to nothing.
    const std::int64_t cpu0 = ProcessCpuNs(server.Pid());
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpuShare = static_cast<double>(ProcessCpuNs(server.Pid()) - cpu0) /
                            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall0).count();
    EXPECT_LT(cpuShare, 0.01) << server.Output().toStdString();

    const auto term = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Terminate(10000)) << server.Output().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - term, std::chrono::seconds(5));
}
