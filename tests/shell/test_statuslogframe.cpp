#include "shell/ui/statusLogFrame.h"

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
        for (TStatusSlot *&s : slots_) TStatusLog::Instance().ReleaseSlot(s);
        frame.reset();
    }
    TStatusSlot *Slot() {
        slots_.push_back(TStatusLog::Instance().RegisterSlot());
        return slots_.back();
    }
    std::unique_ptr<TstatusLogFr> frame;
    std::vector<TStatusSlot *> slots_;
};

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

    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("done"), -1, false);
    TStatusLog::Instance().UpdateSlot(b, QStringLiteral("done"), -1, false);
    frame->Timer1Timer();
    EXPECT_EQ(frame->DisplayedSlot(), nullptr);
    EXPECT_TRUE(frame->StatusText().isEmpty());
    EXPECT_FALSE(frame->Gauge->isVisible());
}

TEST_F(StatusLogFrameTest, GaugeFollowsTheDisplayedSlotsProgress) {
    frame->show();
    TStatusSlot *a = Slot();
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Copying"), 65, true);
    EXPECT_TRUE(frame->Gauge->isVisible());
    EXPECT_EQ(frame->Gauge->value(), 65);
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Waiting"), -1, true);
    EXPECT_FALSE(frame->Gauge->isVisible());
}

TEST_F(StatusLogFrameTest, UpdateBeforeTheWindowShowsWaitsForTheTimer) {
    TStatusSlot *a = Slot();
    TStatusLog::Instance().UpdateSlot(a, QStringLiteral("Starting"), -1, true);
    EXPECT_TRUE(frame->StatusText().isEmpty());
    frame->show();
    frame->Timer1Timer();
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Starting"));
}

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
    EXPECT_EQ(frame->Model->index(1, 0).data().toString().size(), QStringLiteral("yyyy.MM.dd hh:mm:ss").size());
}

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

TEST_F(StatusLogFrameTest, LogButtonTogglesTheList) {
    frame->show();
    frame->LogBTClick();
    EXPECT_TRUE(frame->LogVisible());
    frame->LogBTClick();
    EXPECT_FALSE(frame->LogVisible());
}

}  // namespace
}  // namespace mervalo
