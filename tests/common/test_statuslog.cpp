#include "common/Event.h"
#include "common/StatusLog.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace mervalo;
using namespace std::chrono_literals;

namespace {

// A view that a worker's log call is still inside while the GUI thread takes it down.
class SlowView : public StatusLogListener {
public:
    void EntryAppended(const TLogEntry &, std::size_t) override {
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
    EXPECT_TRUE(removed);
    EXPECT_FALSE(view.calledAfterRemoval);
}
