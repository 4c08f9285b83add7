// The measurement log supervisor and the installation logic: rasters as plain arithmetic, the
// loop and the installation against the device simulator.

#include "DevsimLine.h"

#include "acquisition/DevJobs.h"
#include "acquisition/InstallLogic.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "acquisition/MeasureLog.h"
#include "acquisition/RasterMeas.h"
#include "acquisition/Rejestrator.h"
#include "common/StatusLog.h"
#include "current/CurrChartThr.h"
#include "model/UnitV4.h"
#include "reports/ReportThr.h"
#include "shell/PageThreads.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Builds a moment in one fixed month, so the raster cases differ only in day and clock time;
// seconds default to 0.
TDateTime At(int day, int h, int m, int s = 0) { return EncodeDateTime(2026, 3, day, h, m, s); }

// ---- rasters ----

struct Tick {
    // The moment passed to Due.
    TDateTime now;
    // What Due(now) must return.
    bool due;
    // What SlotStart() must return right after that Due call, so it reflects any advance Due made.
    TDateTime slotStart;
};

// One raster example: an interval of seconds, a base offset in seconds from midnight, the moment
// Configure gets, and ticks checked in order, because each Due call can move the raster on.
struct RasterCase {
    const char *name;
    int seconds, base;
    TDateTime configuredAt;
    std::vector<Tick> ticks;
};

// Runs ReportsSlotsAlignedToTheBaseTime once per RasterCase, named after the case's name field.
class RasterTable : public testing::TestWithParam<RasterCase> {};

// Slot starts are compared to the millisecond rather than as doubles, so two encodings of the same
// clock time that differ in their last bits still match.
TEST_P(RasterTable, ReportsSlotsAlignedToTheBaseTime) {
    const RasterCase &c = GetParam();
    TrasterMeas r;
    r.Configure(c.seconds, c.base, c.configuredAt);
    for (const Tick &t : c.ticks) {
        EXPECT_EQ(r.Due(t.now), t.due) << FormatDateTime(QStringLiteral("dd hh:nn:ss"), t.now).toStdString();
        EXPECT_EQ(MillisecondsBetween(r.SlotStart(), t.slotStart), 0)
            << FormatDateTime(QStringLiteral("dd hh:nn:ss"), t.now).toStdString() << " slot "
            << FormatDateTime(QStringLiteral("dd hh:nn:ss"), r.SlotStart()).toStdString();
    }
}

// Worked example, FiveMinutes: configured at 08:03, the slot is 08:00; 08:04:59 is not due; 08:05
// is due and opens 08:05; 08:21 skips 08:10 and 08:15 and lands in 08:20.
// QuarterHoursFromABaseTime: the base of 150 s puts slots at 00:02:30 + k×15 min, and 00:01 the
// next day falls before that day's first slot, so it belongs to 23:47:30.
INSTANTIATE_TEST_SUITE_P(
    Examples, RasterTable,
    testing::Values(
        // Seven minutes do not divide a day: the last slot starts at 23:55 and is cut short at
        // midnight; the tick at its end (00:02) reports the slot that began at 00:00.
        RasterCase{"SevenMinutes", 420, 0, At(10, 23, 54),
                   {{At(10, 23, 54, 59), false, At(10, 23, 48)},
                    {At(10, 23, 55), true, At(10, 23, 55)},
                    {At(10, 23, 59, 59), false, At(10, 23, 55)},
                    {At(11, 0, 0), false, At(10, 23, 55)},
                    {At(11, 0, 2), true, At(11, 0, 0)},
                    {At(11, 0, 6, 59), false, At(11, 0, 0)},
                    {At(11, 0, 7), true, At(11, 0, 7)}}},
        RasterCase{"FiveMinutes", 300, 0, At(10, 8, 3),
                   {{At(10, 8, 4, 59), false, At(10, 8, 0)},
                    {At(10, 8, 5), true, At(10, 8, 5)},
                    {At(10, 8, 9), false, At(10, 8, 5)},
                    // A late tick skips to the slot it falls in.
                    {At(10, 8, 21), true, At(10, 8, 20)}}},
        RasterCase{"DisplayEveryMinute", 60, 0, At(10, 8, 3, 30),
                   {{At(10, 8, 4), true, At(10, 8, 4)}, {At(10, 8, 4, 30), false, At(10, 8, 4)}, {At(10, 8, 5), true, At(10, 8, 5)}}},
        // Base time 00:02:30: slots at 00:02:30, 00:17:30, ...
        RasterCase{"QuarterHoursFromABaseTime", 900, 150, At(10, 0, 3),
                   {{At(10, 0, 17, 29), false, At(10, 0, 2, 30)},
                    {At(10, 0, 17, 30), true, At(10, 0, 17, 30)},
                    {At(11, 0, 1), true, At(10, 23, 47, 30)}}},
        // Interval 0: the next slot stays at the zero date, so every tick is due.
        RasterCase{"ZeroIsAlwaysDue", 0, 0, At(10, 8, 0), {{At(10, 8, 0), true, 0}, {At(10, 8, 0), true, 0}}},
        // A day or more cannot be a span: treated as 0.
        RasterCase{"ADayIsZero", 86400, 0, At(10, 8, 0), {{At(10, 8, 0, 1), true, 0}}}),
    [](const testing::TestParamInfo<RasterCase> &i) { return std::string(i.param.name); });

// Configured at 10:30:20, the slot was 10:30; each Reanchor recomputes the slot from the given
// time alone, whichever way the clock moved.
TEST(Raster, ReanchoredAfterAClockStepIsDueOneIntervalOnEitherWay) {
    TrasterMeas r;
    r.Configure(60, 0, At(2, 10, 30, 20));
    // Back half an hour: without the new anchor the next slot would be 10:31.
    r.Reanchor(At(2, 10, 0, 20));
    EXPECT_EQ(MillisecondsBetween(At(2, 10, 0, 0), r.SlotStart()), 0);
    EXPECT_FALSE(r.Due(At(2, 10, 0, 59)));
    EXPECT_TRUE(r.Due(At(2, 10, 1, 0)));
    // Forward two hours: the slot of the new time, the next one a minute on.
    r.Reanchor(At(2, 12, 1, 30));
    EXPECT_EQ(MillisecondsBetween(At(2, 12, 1, 0), r.SlotStart()), 0);
    EXPECT_FALSE(r.Due(At(2, 12, 1, 59)));
    EXPECT_TRUE(r.Due(At(2, 12, 2, 0)));
}

// Configure replaces the previous interval outright: a minute raster not yet due becomes due on
// the next tick once set to 0.
TEST(Raster, ReconfiguredToZeroIsDueAtOnce) {
    TrasterMeas r;
    r.Configure(60, 0, At(10, 8, 0, 10));
    EXPECT_FALSE(r.Due(At(10, 8, 0, 20)));
    r.Configure(0, 0, At(10, 8, 0, 20));
    EXPECT_TRUE(r.Due(At(10, 8, 0, 21)));
    EXPECT_EQ(r.SlotStart(), 0);
}

// ---- supervisor ----

class RecordingWindow : public IMeasureLogWindow {
public:
    // Calls are recorded in order under the mutex, because the supervisor's loop runs on another
    // thread while the test reads them.
    void SetBusy(bool busy) override {
        std::lock_guard lock(m);
        calls.push_back(busy ? "busy" : "ready");
    }
    void SavePlacement() override {
        std::lock_guard lock(m);
        calls.push_back("save");
    }
    // Returns a copy taken under the lock, so the caller can iterate without holding the mutex.
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m);
        return calls;
    }
    // Mutable so the const Calls() can lock it.
    mutable std::mutex m;
    std::vector<std::string> calls;
};

// The status log is shared by the whole process, so tests take this count before acting and
// compare the difference afterwards; an entry standing for repeated lines counts once here.
int CountLogLines(const QString &part) {
    int n = 0;
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Text.contains(part)) ++n;
    return n;
}

// A supervisor on the demo installation whose loop runs in a thread of the fixture.
struct Supervised {
    // The demo installation is set to port 1, a 150 ms time-out and a one-minute logging raster;
    // the environment holds pointers to this fixture's members, which must therefore outlive the
    // supervisor.
    explicit Supervised(const QString &name, bool preview = false) : demo(name) {
        demo.root.Params.Port = 1;
        demo.root.Params.Timeout = 150;
        demo.root.Params.MeasTime = 60;
        TMeasureLogEnv env;
        env.Port = &port;
        env.Dialogs = &dialogs;
        env.Window = &window;
        env.Line = QuickLine();
        env.PreviewMode = preview;
        AddPageThreads(env);
        log = std::make_unique<TMeasureLog>(&demo.root, std::move(env));
    }
    // A still-joinable std::thread would call std::terminate when destroyed, so a loop that Ends
    // did not join is asked to close and joined here.
    ~Supervised() {
        if (loop.joinable()) {
            log->RequestClose();
            loop.join();
        }
    }
    // The loop runs on its own thread, so the test can poll State() and drive dialogs from the
    // test thread meanwhile.
    void Run() {
        loop = std::thread([this] { log->Run(); });
    }
    // Joins only after the state reaches StEnd, so once this returns true the supervisor's fields
    // can be read without the loop running.
    bool Ends() {
        if (!WaitUntil([&] { return log->State() == TMeasureLog::StEnd; })) return false;
        loop.join();
        return true;
    }
    DemoRoot demo;
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    RecordingWindow window;
    // Declared after port, dialogs and window, so it is destroyed before the objects its
    // environment points to.
    std::unique_ptr<TMeasureLog> log;
    std::thread loop;
};

TEST(MeasureLog, StartsItsThreadsOpensThePortAndReadsOnTheRaster) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    Supervised s(QStringLiteral("measlog-run"));
    // The registration message is sent by the constructor, before Run.
    EXPECT_EQ(s.port.Count(WM_REGISTER_OBJECT), 1u) << "registers itself on construction";
    EXPECT_EQ(s.log->CloseState(), 0);
    // Before Run has opened anything, closing is allowed without asking, so no box is shown.
    EXPECT_EQ(s.log->ConfirmClose(), 0) << "before the first opening: allowed, but nothing requested";
    EXPECT_TRUE(s.dialogs.Boxes().empty());

    // The log names the port with the device it stands for.
    const QString openedLine = QStringLiteral("Communication port has been opened. [COM1 (%1)]").arg(line.Path());
    // Counted before Run so that exactly one new opening line can be checked.
    const int opened = CountLogLines(openedLine);
    s.Run();
    ASSERT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StRunning; }));
    EXPECT_NE(s.log->ChartThread(), nullptr);
    EXPECT_NE(s.log->ReportThread(), nullptr);
    EXPECT_EQ(CountLogLines(openedLine), opened + 1);
    const std::vector<int> shows = s.port.ShowCommands();
    ASSERT_GE(shows.size(), 2u);
    // Only the first two show commands are pinned; later ones may vary.
    EXPECT_EQ(std::vector<int>(shows.begin(), shows.begin() + 2), (std::vector<int>{6, 1}));
    EXPECT_GE(s.port.Count(WM_DEFINITIONS_LOADED), 1u);

    // With a measurement time of 0 every turn is due for a logged read (the settings frame
    // applies the new rasters).
    s.demo.root.Params.MeasTime = 0;
    // Changing MeasTime alone does nothing until ApplyRasters copies it into the rasters.
    s.log->ApplyRasters();
    EXPECT_EQ(s.log->LogRaster().Interval(), 0);
    TInUnitV4 *channel = s.demo.root.Units.FindInUnit(6);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return channel->GetStatus(0) == 0 && channel->GetTime(0) != 0; }));
    // The read at the opening may have come first; the raster's reads follow at every turn.
    EXPECT_TRUE(WaitUntil([&] { return s.log->CurrentSlotTime() == 0; }))
        << "the slot start of an interval of 0 stays at the zero date";
    EXPECT_GT(s.log->OpThread()->LogSlotTime.load(), 40000) << "but the logging slot time is a real time";

    // ConfirmClose shows its box synchronously and takes the answer from this queue, so the answer
    // must be queued first.
    s.dialogs.QueueAnswer(MB_YES);
    EXPECT_EQ(s.log->ConfirmClose(), 0);
    ASSERT_TRUE(s.Ends());
    // After the closing sequence all three worker threads are gone, unlike in preview mode below.
    EXPECT_EQ(s.log->OpThread(), nullptr) << "the closing sequence freed the operations thread";
    EXPECT_EQ(s.log->ChartThread(), nullptr);
    EXPECT_EQ(s.log->ReportThread(), nullptr);
    const auto calls = s.window.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "ready");
    EXPECT_EQ(calls.back(), "busy") << "closing disables the window";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "save"), calls.end());
}

TEST(MeasureLog, PortErrorIsLoggedOnceAndARestartReopensWithTheNewSettings) {
    DevsimLine line({"--no-logger"});
    ASSERT_TRUE(line.Ready());
    Supervised s(QStringLiteral("measlog-restart"));
    // No serial device is mapped to port 7, so opening fails and the loop enters StPortError.
    s.demo.root.Params.Port = 7;  // nothing mapped there
    const QString errorLine = QStringLiteral("Cannot open port 7: there is no serial device for it (setting \"%1\").")
                                  .arg(SerialPortSettingName(7));
    const int errors = CountLogLines(errorLine);
    s.Run();
    ASSERT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StPortError; }));
    // Further turns retry in the error state without further lines.
    const int turns = s.log->Turns();
    // Three more turns in the error state show that retrying adds no new log line.
    ASSERT_TRUE(WaitUntil([&] { return s.log->Turns() >= turns + 3; }));
    EXPECT_EQ(s.log->State(), TMeasureLog::StPortError);
    int repeats = 0;
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Text.contains(errorLine)) repeats += std::max(1, int(e.Repeats));
    EXPECT_EQ(repeats - errors, 1);

    // The settings frame stores the new port, then asks for a restart.
    s.demo.root.Params.Port = 1;
    // The restart takes the port now in Params, so the error state ends and the operations thread
    // becomes active.
    s.log->RequestRestart();
    ASSERT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StRunning; }));
    EXPECT_TRUE(s.log->OpThread()->Active);

    // A restart with the port open closes it, then opens it again.
    const QString openedLine = QStringLiteral("Communication port has been opened. [COM1 (%1)]").arg(line.Path());
    const int opened = CountLogLines(openedLine);
    // A new baud rate with the port open; the restart closes and reopens it, seen as exactly one
    // more opening line.
    s.demo.root.Params.BaudRate = 19200;
    s.log->RequestRestart();
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(openedLine) == opened + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StRunning; }));
}

// One closing dialog case: simulator arguments, the answer queued, a fragment the box text must
// contain, and what ConfirmClose must return.
struct CloseCase {
    const char *name;
    std::vector<std::string> devsimArgs;
    TMsgButton answer;
    const char *textPart;
    int result;
};

class ClosingQuestions : public testing::TestWithParam<CloseCase> {};

TEST_P(ClosingQuestions, AskTheOperatorWhileThePortIsOpen) {
    const CloseCase &c = GetParam();
    DevsimLine line(c.devsimArgs);
    ASSERT_TRUE(line.Ready());
    Supervised s(QStringLiteral("measlog-close-") + QString::fromLatin1(c.name));
    s.Run();
    ASSERT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StRunning; }));
    TMBOpThr *op = s.log->OpThread();
    // The simulator runs its data logger unless --no-logger is passed.
    const bool withLogger = std::find(c.devsimArgs.begin(), c.devsimArgs.end(), "--no-logger") == c.devsimArgs.end();
    // The logger's read-out and configuration finish before the question about the end date.
    if (withLogger) ASSERT_TRUE(WaitUntil([&] { return op->LoggerPresent() && op->LoggerState() == TRejestrator::StIdle; }, 30000));
    else ASSERT_TRUE(WaitUntil([&] { return op->LoggerAbsent(); }));

    s.dialogs.QueueAnswer(c.answer);
    EXPECT_EQ(s.log->ConfirmClose(), c.result);
    const auto boxes = s.dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Closing Mervalo Soft Terminal"));
    EXPECT_TRUE(boxes[0].Text.contains(QString::fromLatin1(c.textPart))) << boxes[0].Text.toStdString();
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Question);
    EXPECT_EQ(boxes[0].Buttons, TMsgButtons(MB_YES | MB_NO));
    EXPECT_EQ(boxes[0].DefaultButton, MB_NO);
    // A result of 0 lets the loop end; any other result must leave it running, shown by two
    // further turns in StRunning.
    if (c.result == 0) {
        ASSERT_TRUE(s.Ends());
    } else {
        const int turns = s.log->Turns();
        ASSERT_TRUE(WaitUntil([&] { return s.log->Turns() >= turns + 2; }));
        EXPECT_EQ(s.log->State(), TMeasureLog::StRunning) << "a refused close keeps logging";
    }
}

// With the logger present, MB_CANCEL refuses the close just as MB_NO does without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingQuestions,
    testing::Values(CloseCase{"NoLoggerYes", {"--no-logger"}, MB_YES, "Data logging will be stopped!", 0},
                    CloseCase{"NoLoggerNo", {"--no-logger"}, MB_NO, "Data logging will be stopped!", -1},
                    CloseCase{"LoggerYes", {}, MB_YES, "Data logging will be continued until", 0},
                    CloseCase{"LoggerCancel", {}, MB_CANCEL, "run Mervalo Soft Terminal until this date", -1}),
    [](const testing::TestParamInfo<CloseCase> &i) { return std::string(i.param.name); });

TEST(MeasureLog, PreviewModeOpensNoPortAndClosesStraightAway) {
    Supervised s(QStringLiteral("measlog-preview"), true);
    s.Run();
    // Preview mode leaves the operations thread inactive and opens no port.
    ASSERT_TRUE(WaitUntil([&] { return s.log->State() == TMeasureLog::StPreview; }));
    EXPECT_FALSE(s.log->OpThread()->Active);
    // With nothing being logged, ConfirmClose allows the close without a box.
    EXPECT_EQ(s.log->ConfirmClose(), 0);
    EXPECT_TRUE(s.dialogs.Boxes().empty()) << "nothing is logged, so nothing to ask";
    ASSERT_TRUE(s.Ends());
    // Preview skips the closing sequence, so the operations thread object is still there and the
    // window is never set busy.
    EXPECT_NE(s.log->OpThread(), nullptr) << "no closing sequence in preview mode";
    const auto calls = s.window.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "busy"), 0);
}

}  // namespace
