/*
 * Counts failed log-ons per address in one map under one mutex. Begin marks an entry Checking,
 * Failed clears the mark and doubles the wait, and Succeeded erases the entry.
 */
#include "LogonGuard.h"

#include <algorithm>

namespace mervalo::server {

namespace {
// Above this many addresses the stale ones are dropped at the next failure.
constexpr std::size_t kPruneAbove = 4096;
}  // namespace

TLogonGuard::Clock::duration TLogonGuard::Begin(const std::string &address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (entries_.size() > kPruneAbove) Prune(now);
    TEntry &e = entries_[address];
    // While another check runs, the answer is the time left, but at least 1 s.
    if (e.Checking) return std::max<Clock::duration>(e.Until - now, std::chrono::seconds(1));
    if (now < e.Until) return e.Until - now;
    e.Checking = true;
    return Clock::duration::zero();
}

TLogonGuard::Clock::duration TLogonGuard::Failed(const std::string &address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    TEntry &e = entries_[address];
    e.Checking = false;
    // Waits go 1, 2, 4, 8, 16, then 30 s. A failure 15 minutes or more after Until starts again at
    // 1 s.
    if (e.Wait == Clock::duration::zero() || now - e.Until >= kForgetAfter)
        e.Wait = kFirstWait;
    else
        e.Wait = std::min<Clock::duration>(e.Wait * 2, kLongestWait);
    e.Until = now + e.Wait;
    return e.Wait;
}

void TLogonGuard::Succeeded(const std::string &address) {
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

void TLogonGuard::Prune(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = !it->second.Checking && now - it->second.Until >= kForgetAfter ? entries_.erase(it) : std::next(it);
}

}  // namespace mervalo::server
