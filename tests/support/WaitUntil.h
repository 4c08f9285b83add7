#pragma once
// Polls a condition until it holds or the deadline passes: tests wait on what a peer or a
// thread can be seen to do, never for a fixed time.

#include <chrono>
#include <thread>

namespace mervalo::test {

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000, int pollMs = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace mervalo::test
