/*
 * Worker threads share one queue guarded by one mutex. Queue appends a job and wakes one worker;
 * each worker takes jobs from the front and runs them outside the lock. Stop sets the flag, wakes
 * all and joins; workers drain the queue before they exit.
 */
#include "JobPool.h"

#include <exception>
#include <string>

namespace mervalo::server {

bool TJobPool::Start(std::size_t threads, std::string &errorText) {
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::exception &e) {
            errorText = e.what();
            // Stops at the first thread that cannot be created; the pool runs with those already
            // started, and errorText is set even when true is returned.
            break;
        }
    }
    return !threads_.empty();
}

void TJobPool::Queue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TJobPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void TJobPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Empty only when stopping, so queued jobs are all run before a thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run outside the lock so other workers and Queue are not blocked meanwhile.
        job();  // jobs catch what they throw; the thread must outlive any one of them
    }
}

}  // namespace mervalo::server
