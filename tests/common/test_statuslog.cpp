/*
 * Tests the status log. Removing a listener waits while a worker's log call is still inside that
 * listener. Repeated errors fold into one counted line within a time window and a short look-back.
 * A capacity keeps only the newest lines. Revision numbers tell a view which lines changed. The
 * repeat suffix is translated, and the catch-all logger writes the thrown text.
 */
#include "common/CaughtError.h"
#include "common/Event.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

using namespace mervalo;
using namespace std::chrono_literals;

namespace {

// A view that a worker's log call is still inside while the GUI thread takes it down.
class SlowView : public StatusLogListener {
public:
    // Signals that the call has arrived, then holds the worker inside the view until the test
    // releases it; any call seen after alive went false means the log reached a view already taken
    // down.
    void EntryLogged(const TLogEntry &) override {
        entered.Set();
        release.Wait(10s);
        if (!alive) calledAfterRemoval = true;
    }
    void SlotUpdated(const TStatusSlot *) override {}

    Event entered;
    Event release;
    std::atomic<bool> alive{true};
    std::atomic<bool> calledAfterRemoval{false};
};

}  // namespace

TEST(StatusLog, RemovingTheListenerWaitsForACallInProgress) {
    TStatusLog log;
    SlowView view;
    log.SetListener(&view);

    std::thread worker([&] { log.Log(QStringLiteral("Configuration saved"), TLogLevel::Info); });
    // The removal below is started only once the worker is known to be inside the view.
    ASSERT_EQ(view.entered.Wait(10s), Event::WaitResult::Signaled);

    std::atomic<bool> removed{false};
    std::thread gui([&] {
        log.SetListener(nullptr);
        view.alive = false;  // what a destroyed frame amounts to
        removed = true;
    });
    // The removal may not finish while the worker is inside the view; give it the chance to.
    EXPECT_FALSE(test::WaitUntil([&] { return removed.load(); }, 200));
    view.release.Set();
    worker.join();
    gui.join();
    // Once the worker leaves the view, the blocked SetListener(nullptr) returns and the GUI thread
    // finishes.
    EXPECT_TRUE(removed);
    EXPECT_FALSE(view.calledAfterRemoval);
}

namespace {

// TDateTime counts days, so one second is 1/86400; each case's seconds are laid after a base of
// 100 days.
constexpr TDateTime kSecond = 1.0 / 86400.0;

struct Line {
    double atSeconds;
    const char *text;
    TLogLevel level;
};

struct RepeatCase {
    const char *name;
    std::vector<Line> logged;
    std::vector<std::string> shown;  // the kept lines as shown, oldest first
};

class StatusLogRepeats : public ::testing::TestWithParam<RepeatCase> {};

}  // namespace

TEST_P(StatusLogRepeats, CountsRepeatedErrorsOnOneLine) {
    TStatusLog log;
    for (const Line &l : GetParam().logged) log.LogAt(100 + l.atSeconds * kSecond, QString::fromUtf8(l.text), l.level);
    std::vector<std::string> shown;
    // LogLineText gives each kept entry as a view shows it, counted suffix included.
    for (const TLogEntry &e : log.Entries()) shown.push_back(LogLineText(e).toStdString());
    EXPECT_EQ(shown, GetParam().shown);
}

constexpr TLogLevel E = TLogLevel::Error;
constexpr TLogLevel I = TLogLevel::Info;

// A gap of 9 seconds keeps counting while 11 seconds starts a new line. One line between two equal
// errors still folds them, but eight lines between them put the first out of reach. Information
// lines and an Error after an Info with the same text are never folded.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLogRepeats,
    ::testing::Values(
        RepeatCase{"SameErrorInARow", {{0, "Malformed frame", E}, {1, "Malformed frame", E}, {2, "Malformed frame", E}},
                   {"Malformed frame (repeated 3 times)"}},
        RepeatCase{"InformationIsNotCounted", {{0, "Logged on", I}, {1, "Logged on", I}}, {"Logged on", "Logged on"}},
        RepeatCase{"TwoErrorsTakingTurns",
                   {{0, "Refused", E}, {1, "Malformed", E}, {2, "Refused", E}, {3, "Malformed", E}, {4, "Refused", E}},
                   {"Refused (repeated 3 times)", "Malformed (repeated 2 times)"}},
        // The window runs from the latest occurrence, so a steady loop stays on one line.
        RepeatCase{"SteadyLoopStaysCounted",
                   {{0, "Refused", E}, {9, "Refused", E}, {18, "Refused", E}, {27, "Refused", E}},
                   {"Refused (repeated 4 times)"}},
        RepeatCase{"AfterAPauseANewLine", {{0, "Refused", E}, {11, "Refused", E}}, {"Refused", "Refused"}},
        RepeatCase{"ErrorAfterInformationWithTheSameText", {{0, "Refused", I}, {1, "Refused", E}}, {"Refused", "Refused"}},
        RepeatCase{"TooFarBackIsANewLine",
                   {{0, "Refused", E}, {1, "a", I}, {1, "b", I}, {1, "c", I}, {1, "d", I}, {1, "e", I}, {1, "f", I},
                    {1, "g", I}, {1, "h", I}, {2, "Refused", E}},
                   {"Refused", "a", "b", "c", "d", "e", "f", "g", "h", "Refused"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StatusLog, KeepsTheNewestLinesAndTellsAViewWhatChanged) {
    TStatusLog log;
    log.SetCapacity(3);
    for (int i = 1; i <= 5; ++i) log.LogAt(100, QStringLiteral("line %1").arg(i), TLogLevel::Info);
    ASSERT_EQ(log.Count(), 3u);
    EXPECT_EQ(log.Entry(0).Text, QStringLiteral("line 3"));
    EXPECT_EQ(log.Entry(2).Text, QStringLiteral("line 5"));

    TLogChanges all = log.ChangesSince(0);
    EXPECT_EQ(all.FirstSeq, 3u);
    ASSERT_EQ(all.Lines.size(), 3u);
    EXPECT_EQ(all.Lines.front().Seq, 3u);

    // A count changes a line a view already has; a new line drops the oldest.
    log.LogAt(100, QStringLiteral("refused"), TLogLevel::Error);
    const std::uint64_t seen = log.ChangesSince(0).Revision;
    log.LogAt(100, QStringLiteral("refused"), TLogLevel::Error);
    log.LogAt(100, QStringLiteral("line 7"), TLogLevel::Info);
    TLogChanges next = log.ChangesSince(seen);
    EXPECT_EQ(next.FirstSeq, 5u);
    ASSERT_EQ(next.Lines.size(), 2u);
    EXPECT_EQ(next.Lines[0].Seq, 6u);
    EXPECT_EQ(next.Lines[0].Repeats, 2);
    EXPECT_EQ(next.Lines[1].Text, QStringLiteral("line 7"));
    // Asking from the newest revision returns no lines.
    EXPECT_TRUE(log.ChangesSince(next.Revision).Lines.empty());
}

TEST(StatusLog, CountedLineIsTranslated) {
    ASSERT_TRUE(SelectLanguage(QStringLiteral("pl"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)));
    TLogEntry line;
    line.Text = QStringLiteral("Refused");
    line.Repeats = 3;
    EXPECT_EQ(LogLineText(line), QStringLiteral("Refused (powtórzone 3 razy)"));
    SelectLanguage(QStringLiteral("en"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR));
    EXPECT_EQ(LogLineText(line), QStringLiteral("Refused (repeated 3 times)"));
}

// What a worker's catch-all writes: the exception's text, or "unknown error"; a repeat is counted.
TEST(CaughtError, NamesWhatWasThrownAndCountsARepeat) {
    // The instance is process-wide, so lines from earlier tests are cleared first.
    TStatusLog::Instance().Clear();
    const auto throwAndLog = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            LogCaughtError(QStringLiteral("Report thread"));
        }
    };
    throwAndLog(std::runtime_error("disk full"));
    throwAndLog(std::runtime_error("disk full"));
    // An int carries no text, so the line reads "unknown error"; the two equal runtime_errors
    // above fold into one line with Repeats 2.
    throwAndLog(42);
    const std::vector<TLogEntry> lines = TStatusLog::Instance().Entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, QStringLiteral("Report thread: disk full"));
    EXPECT_EQ(lines[0].Level, TLogLevel::Error);
    EXPECT_EQ(lines[0].Repeats, 2);
    EXPECT_EQ(lines[1].Text, QStringLiteral("Report thread: unknown error"));
}
