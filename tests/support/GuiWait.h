#pragma once
// Waiting on the GUI thread: it keeps handling events while a condition is awaited, and while a
// worker is freed on a thread of its own (a worker's last messages need the GUI thread).

#include "support/WaitUntil.h"

#include <QApplication>
#include <atomic>
#include <memory>
#include <thread>

namespace mervalo::test {

template <typename Condition>
bool PumpUntil(Condition condition, int timeoutMs) {
    return WaitUntil(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            return condition();
        },
        timeoutMs, 1);
}

// Frees the worker off the GUI thread, as the logic thread does, and keeps this one turning.
template <typename T>
void FreeOffGuiThread(std::unique_ptr<T> &worker, int timeoutMs = 30000) {
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        worker.reset();
        done = true;
    });
    PumpUntil([&] { return done.load(); }, timeoutMs);
    stopper.join();
}

}  // namespace mervalo::test
