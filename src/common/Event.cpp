/*
 * Guards one flag with a mutex and a condition variable, so threads can sleep until another thread
 * sets it, with or without a time limit.
 */
#include "common/Event.h"

namespace mervalo {

Event::Event(Reset mode, bool initiallySet) : mode_(mode), signaled_(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    // Manual reset wakes every waiter because the flag stays set; auto reset wakes one because
    // only one wait consumes it.
    if (mode_ == Reset::Manual)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::ResetEvent() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signaled_;
}

Event::WaitResult Event::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signaled_; };
    if (timeout.count() < 0)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, timeout, ready))
        return WaitResult::Timeout;
    // The flag is cleared while the lock is still held, so only one woken waiter sees an
    // auto-reset signal.
    if (mode_ == Reset::Auto) signaled_ = false;
    return WaitResult::Signaled;
}

}  // namespace mervalo
