// What a reload takes out of a shared list is freed only once its grace period is over.

#include "model/GraceBin.h"

#include <gtest/gtest.h>
#include <memory>

using namespace mervalo;

namespace {

TEST(GraceBin, FreesBatchesOnlyAfterTheirGracePeriod)
{
    using namespace std::chrono_literals;
    TGraceBin<std::shared_ptr<int>> bin;
    // Every retire time below is this base plus the row's offset.
    const auto t0 = TGraceBin<std::shared_ptr<int>>::Clock::time_point{} + 1h;
    std::weak_ptr<int> batch[4];
    // Each row gives the time batch i is retired, how many earlier batches Retire hands back at
    // that call, and how many the bin still holds afterwards. At 30s the batch retired at 10s
    // comes back, but at 10s the batch from 0s does not, so 20 seconds of age are enough and 10
    // are not.
    struct Row {
        std::chrono::seconds at;
        std::size_t expiredBatches, held;
    } rows[] = {{0s, 0, 1}, {5s, 0, 2}, {10s, 0, 3}, {30s, 3, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto item = std::make_shared<int>(i);
        batch[i] = item;
        auto expired = bin.Retire({std::move(item)}, t0 + rows[i].at);
        EXPECT_EQ(expired.size(), rows[i].expiredBatches);
        EXPECT_EQ(bin.Held(), rows[i].held);
        // Dropping the returned vector releases the last owners of the handed-back batches. So
        // batches j below expiredBatches must be gone, and later ones are still kept alive by the
        // bin.
        expired.clear();
        for (int j = 0; j <= i; ++j)
            EXPECT_EQ(batch[j].expired(), static_cast<std::size_t>(j) < rows[i].expiredBatches) << j;
    }
}

}  // namespace
