/*
 * Tests the status frame that shows the singleton TStatusLog. Registered slots are updated with
 * text, progress (-1 for none) and an active flag, and are displayed one at a time; each tick from
 * Timer1Timer moves to the next active slot, and a gauge follows the shown slot's progress. Log
 * entries fill a model with the time stamp in column 0 and the text in column 1. Error rows are
 * red and bold and open the list, repeated lines are counted in place, and lines beyond the
 * capacity are dropped. Entries logged on other threads reach the model only through event
 * processing, so those tests pump events with SpinUntil.
 */
#include "shell/ui/statusLogFrame.h"

#include "common/LocalDates.h"
#include "common/StatusLog.h"
#include "shell/StatusRotation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <thread>

namespace mervalo {
namespace {

// Handles events in passes of up to 10 ms until the condition holds or the time runs out; it
// returns the last result of done(), so a condition met just at the limit still counts.
bool SpinUntil(const std::function<bool()> &done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class StatusLogFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        TStatusLog::Instance().Clear();
        frame = std::make_unique<TstatusLogFr>();
        frame->Init();
        frame->Timer1->stop();  // ticks are driven by the test
    }
    void TearDown() override {
        // The log is a singleton that outlives each test, so every slot taken through Slot() is
        // released and the capacity reset for the next test.
        for (TStatusSlot *&s : slots_) TStatusLog::Instance().ReleaseSlot(s);
        frame.reset();
        TStatusLog::Instance().SetCapacity(TStatusLog::kDefaultCapacity);
    }
    // Column 1 holds the entry's text; column 0 holds its time stamp.
    QString RowText(int row) const { return frame->Model->index(row, 1).data().toString(); }
    TStatusSlot *Slot() {
        slots_.push_back(TStatusLog::Instance().RegisterSlot());
        return slots_.back();
    }
    std::unique_ptr<TstatusLogFr> frame;
    std::vector<TStatusSlot *> slots_;
};

// Given the active flags and the current index, the result is -1 when none is active; otherwise it
// is the next active index after the current one, wrapping to the start, so from 2 in {false,
// true, true} it goes to 1.
TEST(StatusRotation, FindsTheNextActiveSlotWrappingAround) {
    EXPECT_EQ(NextActiveSlot({}, -1), -1);
    EXPECT_EQ(NextActiveSlot({false, false}, -1), -1);
    EXPECT_EQ(NextActiveSlot({false, true, true}, -1), 1);
    EXPECT_EQ(NextActiveSlot({false, true, true}, 1), 2);
    EXPECT_EQ(NextActiveSlot({false, true, true}, 2), 1);
    EXPECT_EQ(NextActiveSlot({true, false, false}, 0), 0);  // the only one stays
    EXPECT_EQ(NextActiveSlot({true, false}, 5), 0);         // stale index after a release
}

TEST_F(StatusLogFrameTest, TwoActiveSlotsAlternateAndClearWhenBothStop) {
    frame->show();
    TStatusSlot *a = Slot();
    TStatusSlot *b = Slot();
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Reading units"), -1, true);
    TStatusLog::Instance().UpdateSlot(b, QStringLiteral("Report 40%"), 40, true);
    // The first update took the empty bar; the second waits for its turn.
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Reading units"));

    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        frame->Timer1Timer();
        seen.push_back(frame->StatusText().toStdString());
    }
    // The timer starts its turn from the first slot; from then on the two take turns.
    EXPECT_EQ(seen, (std::vector<std::string>{"Reading units", "Report 40%", "Reading units", "Report 40%",
                                              "Reading units"}));

    // With both slots inactive, a tick shows nothing: no slot, empty text and a hidden gauge.
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("done"), -1, false);
    TStatusLog::Instance().UpdateSlot(b, QStringLiteral("done"), -1, false);
    frame->Timer1Timer();
    EXPECT_EQ(frame->DisplayedSlot(), nullptr);
    EXPECT_TRUE(frame->StatusText().isEmpty());
    EXPECT_FALSE(frame->Gauge->isVisible());
}

// A progress of 65 shows the gauge at 65, and -1 hides it again.
TEST_F(StatusLogFrameTest, GaugeFollowsTheDisplayedSlotsProgress) {
    frame->show();
    TStatusSlot *a = Slot();
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Copying"), 65, true);
    EXPECT_TRUE(frame->Gauge->isVisible());
    EXPECT_EQ(frame->Gauge->value(), 65);
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Waiting"), -1, true);
    EXPECT_FALSE(frame->Gauge->isVisible());
}

// An update made while the frame is hidden leaves the text alone; the first tick after show fills
// it in.
TEST_F(StatusLogFrameTest, UpdateBeforeTheWindowShowsWaitsForTheTimer) {
    TStatusSlot *a = Slot();
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Starting"), -1, true);
    EXPECT_TRUE(frame->StatusText().isEmpty());
    frame->show();
    frame->Timer1Timer();
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Starting"));
}

// Only the error entry opens the list, and only the error row carries a foreground colour.
TEST_F(StatusLogFrameTest, ErrorEntryOpensTheLogInRedAndBold) {
    frame->show();
    ASSERT_FALSE(frame->LogVisible());
    Log(QStringLiteral("Connected"), TLogLevel::Info);
    EXPECT_FALSE(frame->LogVisible());
    Log(QStringLiteral("Server connection error."), TLogLevel::Error);
    EXPECT_TRUE(frame->LogVisible());

    ASSERT_EQ(frame->Model->rowCount(), 2);
    const QModelIndex info = frame->Model->index(0, 1);
    const QModelIndex error = frame->Model->index(1, 1);
    EXPECT_EQ(error.data().toString(), QStringLiteral("Server connection error."));
    EXPECT_EQ(error.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_TRUE(error.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(info.data(Qt::ForegroundRole).isValid());
    // The stamp in the language's short form.
    EXPECT_EQ(frame->Model->index(1, 0).data().toString(), ShortDateTimeText(TStatusLog::Instance().Entries().back().Time));
}

// Four threads with 50 lines each make 200 rows; the error line makes 201.
TEST_F(StatusLogFrameTest, AppendsFromOtherThreadsReachTheView) {
    frame->show();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([w] {
            for (int i = 0; i < 50; ++i) Log(QStringLiteral("worker %1 line %2").arg(w).arg(i), TLogLevel::Info);
        });
    for (auto &t : workers) t.join();
    Log(QStringLiteral("late failure"), TLogLevel::Error);
    EXPECT_TRUE(SpinUntil([&] { return frame->Model->rowCount() == 201; }));
    EXPECT_TRUE(frame->LogVisible());
}

TEST_F(StatusLogFrameTest, CountedLineUpdatesInPlaceAndDroppedLinesLeaveTheView) {
    frame->show();
    TStatusLog::Instance().SetCapacity(4);
    // What a view learns from the model's signals must match what the model holds.
    int viewRows = frame->Model->rowCount();
    std::vector<int> changedRows;
    QObject::connect(frame->Model, &QAbstractItemModel::rowsInserted, frame.get(),
                     [&](const QModelIndex &, int first, int last) { viewRows += last - first + 1; });
    QObject::connect(frame->Model, &QAbstractItemModel::rowsRemoved, frame.get(),
                     [&](const QModelIndex &, int first, int last) { viewRows -= last - first + 1; });
    QObject::connect(frame->Model, &QAbstractItemModel::dataChanged, frame.get(),
                     [&](const QModelIndex &from, const QModelIndex &) { changedRows.push_back(from.row()); });
    const QString malformed = QStringLiteral("Malformed current values frame ignored.");
    Log(QStringLiteral("Logged on"), TLogLevel::Info);
    // The first error adds row 1 after "Logged on", and the two repeats each change that row in
    // place, hence two dataChanged signals on row 1.
    for (int i = 0; i < 3; ++i) LogError(malformed);
    ASSERT_EQ(frame->Model->rowCount(), 2);
    EXPECT_EQ(RowText(1), malformed + QStringLiteral(" (repeated 3 times)"));
    EXPECT_EQ(changedRows, (std::vector<int>{1, 1}));

    std::thread receiver([&] {
        // 247 more repeats on another thread bring the count from 3 to 250, still in the same row.
        for (int i = 0; i < 247; ++i) LogError(malformed);
    });
    receiver.join();
    EXPECT_TRUE(SpinUntil([&] { return RowText(1) == malformed + QStringLiteral(" (repeated 250 times)"); }));
    EXPECT_EQ(frame->Model->rowCount(), 2);

    // With a capacity of 4, four new lines push out both "Logged on" and the counted line.
    for (int i = 1; i <= 4; ++i) Log(QStringLiteral("line %1").arg(i), TLogLevel::Info);
    ASSERT_EQ(frame->Model->rowCount(), 4);
    EXPECT_EQ(RowText(0), QStringLiteral("line 1"));
    EXPECT_EQ(RowText(3), QStringLiteral("line 4"));

    // A view that missed more lines than the log keeps catches up with the newest.
    std::thread burst([] {
        // Sixteen more lines, 5 to 20, arrive at once; only the newest four, 17 to 20, stay.
        for (int i = 5; i <= 20; ++i) Log(QStringLiteral("line %1").arg(i), TLogLevel::Info);
    });
    burst.join();
    EXPECT_TRUE(SpinUntil([&] { return RowText(3) == QStringLiteral("line 20"); }));
    ASSERT_EQ(frame->Model->rowCount(), 4);
    EXPECT_EQ(RowText(0), QStringLiteral("line 17"));
    EXPECT_EQ(viewRows, 4);
}

TEST_F(StatusLogFrameTest, LogButtonTogglesTheList) {
    frame->show();
    frame->LogBTClick();
    EXPECT_TRUE(frame->LogVisible());
    frame->LogBTClick();
    EXPECT_FALSE(frame->LogVisible());
}

}  // namespace
}  // namespace mervalo
