#include "livetable/TableValueQueue.h"

#include "model/InUnitV4.h"

namespace mervalo {

bool TTableValueQueue::IsCounted(std::int32_t status) { return ChannelStatus::CarriesValue(status); }

void TTableValueQueue::Push(const TMeasQueueItem &item) {
    std::lock_guard lock(mutex_);
    // The queue takes one more while it holds no more than its capacity, as the bounded
    // queue of the rest of the program does.
    if (folded_.empty() && queued_.size() <= capacity_) {
        queued_.push_back(item);
        return;
    }
    const auto [it, fresh] = foldedIndex_.try_emplace(item.ChannelId, folded_.size());
    if (fresh) folded_.emplace_back();
    TFoldedValues &f = folded_[it->second];
    f.Latest = item;
    ++f.Values;
    if (!IsCounted(item.Status)) return;
    const double v = item.Value;
    if (f.Count == 0) {
        f.Lowest = f.Highest = v;
    } else {
        // The same comparisons as the table's own counting.
        if (!(v >= f.Lowest)) f.Lowest = v;
        if (v > f.Highest) f.Highest = v;
    }
    f.Sum += v;
    ++f.Count;
}

bool TTableValueQueue::Take(TTableValueBatch &out) {
    out.Queued.clear();
    out.Folded.clear();
    std::lock_guard lock(mutex_);
    if (queued_.empty() && folded_.empty()) return false;
    out.Queued.swap(queued_);
    out.Folded.swap(folded_);
    foldedIndex_.clear();
    // Room for the next burst without growing again under the lock.
    queued_.reserve(capacity_ + 1);
    return true;
}

void TTableValueQueue::Clear() {
    TTableValueBatch doomed;
    Take(doomed);
}

std::size_t TTableValueQueue::Count() const {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

std::size_t TTableValueQueue::FoldedChannels() const {
    std::lock_guard lock(mutex_);
    return folded_.size();
}

}  // namespace mervalo
