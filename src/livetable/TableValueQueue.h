#pragma once
// The hand-over of accepted values from the producers to the current-values table: a bounded
// first-in first-out queue of 500 values, as the table always had, that no longer loses a value
// when it is full. A value that finds the queue full is folded into its channel's overflow
// entry instead: the entry adds it to the running statistics (sum, count, lowest, highest of
// the counted values) and keeps it as the channel's latest value. The overflow holds one entry
// per channel, so it is bounded by the installation's size, and a drain still shows every
// channel's last value and counts every value.
//
// Why fold rather than grow or drain faster: a push of a whole installation arrives in one
// burst (16 000 values within milliseconds), far faster than any wake-up of the refresh
// thread; a larger queue would only move the limit, and a per-value cost on the producer side
// would slow the receive thread. Folding costs one hash lookup per value.
//
// Order: while anything is folded, every further value is folded too, and Take hands out the
// queue and the overflow together, so every folded value of a channel is newer than its
// queued ones.
//
// Threads: Push from value producers, Take from the refresh thread; one short lock each.

#include "common/MeasQueues.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mervalo {

// The values of one channel folded while the queue was full.
struct TFoldedValues {
    TMeasQueueItem Latest;         // the newest value, shown by the row
    std::int32_t Values = 0;       // how many values were folded
    // Statistics of the counted values among them (status 0, -3 or -4).
    std::int32_t Count = 0;
    double Sum = 0;
    double Lowest = 0;
    double Highest = 0;
};

struct TTableValueBatch {
    std::vector<TMeasQueueItem> Queued;  // oldest first
    std::vector<TFoldedValues> Folded;   // newer than every queued value of the same channel
    bool Empty() const { return Queued.empty() && Folded.empty(); }
};

class TTableValueQueue {
public:
    explicit TTableValueQueue(std::size_t capacity = kLiveQueueCapacity) : capacity_(capacity) {}
    TTableValueQueue(const TTableValueQueue &) = delete;
    TTableValueQueue &operator=(const TTableValueQueue &) = delete;

    // Never refuses: a full queue folds the value into its channel's overflow entry.
    void Push(const TMeasQueueItem &item);
    // Everything waiting, leaving both parts empty. False when nothing waited.
    bool Take(TTableValueBatch &out);
    void Clear();

    std::size_t Count() const;  // values in the queue part
    std::size_t FoldedChannels() const;
    std::size_t Capacity() const { return capacity_; }

    // Whether a channel status is counted in the running statistics.
    static bool IsCounted(std::int32_t status);

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<TMeasQueueItem> queued_;
    std::vector<TFoldedValues> folded_;
    std::unordered_map<std::uint32_t, std::size_t> foldedIndex_;  // channel id -> folded_ position
};

}  // namespace mervalo
