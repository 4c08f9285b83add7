#pragma once
// Failed log-ons per peer address: after each failure the address waits before its next
// password is checked, twice as long as after the failure before (1, 2, 4 ... 30 s). While it
// waits, log-ons with a password are answered "try again later" at once, so no connection
// thread sits in a delay. Safe from any thread.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace mervalo::server {

class TLogonGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{30};
    // An address without a failure for this long starts again at the first wait.
    static constexpr std::chrono::minutes kForgetAfter{15};

    // How long the address still has to wait; zero when its password may be checked now.
    Clock::duration Waiting(const std::string &address, Clock::time_point now) const;
    // Records a failure; returns the wait it imposes on the address.
    Clock::duration Failed(const std::string &address, Clock::time_point now);
    void Succeeded(const std::string &address);

private:
    struct TEntry {
        Clock::duration Wait{};
        Clock::time_point Until{};
    };
    void Prune(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<std::string, TEntry> entries_;
};

}  // namespace mervalo::server
