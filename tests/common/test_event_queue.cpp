/*
 * Exercises the Event signal and the bounded owning queues. An auto-reset event is consumed by one
 * successful wait, a manual one stays set until ResetEvent, and a Set from another thread wakes a
 * waiter. A queue refuses a push only once it holds more than its capacity, hands items back in
 * push order, and destroys what it holds on Clear.
 */
#include "common/Event.h"
#include "common/MeasQueues.h"

#include <gtest/gtest.h>
#include <thread>

using namespace mervalo;
using namespace std::chrono_literals;

TEST(Event, AutoResetIsConsumedByOneWaitAndManualStaysSet) {
    Event autoEv(Event::Reset::Auto);
    EXPECT_EQ(autoEv.Wait(1ms), Event::WaitResult::Timeout);
    autoEv.Set();
    EXPECT_EQ(autoEv.Wait(0ms), Event::WaitResult::Signaled);
    // The one successful wait above cleared the auto event, so a second wait with no new Set times
    // out.
    EXPECT_EQ(autoEv.Wait(1ms), Event::WaitResult::Timeout);

    Event manual(Event::Reset::Manual);
    manual.Set();
    EXPECT_EQ(manual.Wait(0ms), Event::WaitResult::Signaled);
    EXPECT_EQ(manual.Wait(0ms), Event::WaitResult::Signaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.Wait(1ms), Event::WaitResult::Timeout);
}

TEST(Event, WakesAWaitingThread) {
    Event ev;
    std::thread t([&] {
        std::this_thread::sleep_for(5ms);
        ev.Set();
    });
    EXPECT_EQ(ev.Wait(5s), Event::WaitResult::Signaled);
    t.join();
}

// With capacity 2 the pushes at 0, 1 and 2 held items all succeed; only the push made with 3 held
// is refused.
TEST(SafeQueue, RefusesAPushOnlyWhenMoreThanCapacityIsHeld) {
    TMeasQueue q(2);
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<TMeasQueueItem>();
        item->ChannelId = static_cast<std::uint32_t>(i);
        EXPECT_TRUE(q.Push(std::move(item)));
    }
    EXPECT_FALSE(q.Push(std::make_unique<TMeasQueueItem>()));
    EXPECT_EQ(q.Count(), 3u);
    // Items come out oldest first, and a Pop on the empty queue yields nullptr.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(q.Pop()->ChannelId, i);
    EXPECT_EQ(q.Pop(), nullptr);
}

TEST(SafeQueue, ClearFreesEveryItem) {
    // Counts live instances through the shared int, so the test sees Clear destroy the items
    // rather than only forget them.
    struct Counted {
        int *alive;
        explicit Counted(int *a) : alive(a) { ++*alive; }
        ~Counted() { --*alive; }
    };
    int alive = 0;
    TsafeQueue<Counted> q(10);
    for (int i = 0; i < 4; ++i) q.Push(std::make_unique<Counted>(&alive));
    EXPECT_EQ(alive, 4);
    q.Clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(q.Count(), 0u);
}
