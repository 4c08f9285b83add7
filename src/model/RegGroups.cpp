/*
 * Groups own their requests and the list owns its groups, so the pointers handed out stay put
 * while more are added; group numbers come from a counter that only grows.
 */
#include "model/RegGroups.h"

namespace mervalo {

TRegToAsk::TRegToAsk(std::uint16_t reg, int count, int kind)
    : Register(reg), Count(count), Kind(kind), Values(static_cast<std::size_t>(count), 0) {}

TRegToAsk *TRegGroup::Add(std::uint16_t reg, int count, int kind) {
    if (count < 0) return nullptr;
    items_.push_back(std::make_unique<TRegToAsk>(reg, count, kind));
    return items_.back().get();
}

TRegGroup *TRegGroups::AddGroup() {
    groups_.push_back(std::make_unique<TRegGroup>(counter_++));
    return groups_.back().get();
}

// Skips empty groups: with group sizes 2, 0, 1, Next after the second request of group 0 passes
// group 1 and lands on the only request of group 2.
TRegToAsk *TRegGroups::settle() {
    while (groupCursor_ < groups_.size()) {
        TRegGroup &g = *groups_[groupCursor_];
        if (itemCursor_ < static_cast<std::size_t>(g.Count())) return g.Item(static_cast<int>(itemCursor_));
        ++groupCursor_;
        itemCursor_ = 0;
    }
    return nullptr;
}

TRegToAsk *TRegGroups::First() {
    groupCursor_ = 0;
    itemCursor_ = 0;
    return settle();
}

TRegToAsk *TRegGroups::Next() {
    if (groupCursor_ >= groups_.size()) return nullptr;
    ++itemCursor_;
    return settle();
}

TRegToAsk *TRegGroups::Find(std::uint16_t reg) const {
    for (const auto &g : groups_)
        for (const auto &r : *g)
            if (r->Register == reg) return r.get();
    return nullptr;
}

}  // namespace mervalo
