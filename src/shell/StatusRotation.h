#pragma once
// Which status slot the status bar shows next: every second the bar moves on to the next
// active slot after the shown one, wrapping around, at most one full turn.

#include <vector>

namespace mervalo {

// active: one flag per registered slot, in registration order. index: the shown slot or -1.
// Returns the next active slot's index, or -1 when none is active.
inline int NextActiveSlot(const std::vector<bool> &active, int index) {
    const int n = static_cast<int>(active.size());
    if (n == 0) return -1;
    int start = (index < -1 || index >= n) ? -1 : index;
    for (int step = 1; step <= n; ++step) {
        const int i = (start + step) % n;
        if (active[static_cast<std::size_t>(i)]) return i;
    }
    return -1;
}

}  // namespace mervalo
