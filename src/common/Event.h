#pragma once
// Wake-up event of the worker threads: auto-reset (one wait consumes the signal) or
// manual-reset (stays signalled until Reset). A Set before a Wait is never lost.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mervalo {

class Event {
public:
    enum class Reset { Auto, Manual };
    enum class WaitResult { Signaled, Timeout };

    explicit Event(Reset mode = Reset::Auto, bool initiallySet = false);
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void Set();
    void ResetEvent();
    bool IsSet() const;
    // A negative time-out waits without limit.
    WaitResult Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    WaitResult WaitFor(int timeoutMs) { return Wait(std::chrono::milliseconds(timeoutMs)); }

private:
    const Reset mode_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_;
};

}  // namespace mervalo
