#pragma once
// Failed log-ons per peer address: after each failure the address waits before its next
// password is checked, twice as long as after the failure before (1, 2, 4 ... 30 s). While it
// waits, log-ons with a password are answered "try again later" at once, so no connection
// thread sits in a delay; so are those that come while a password of the address is being
// checked, or parallel connections would guess past the wait. Safe from any thread.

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

    // Zero when a password of the address may be checked now: the check has begun and ends
    // with Failed or Succeeded. Otherwise how long the address still has to wait (at least a
    // moment while another check of it runs).
    Clock::duration Begin(const std::string &address, Clock::time_point now);
    // Ends the check with a failure; returns the wait it imposes on the address.
    Clock::duration Failed(const std::string &address, Clock::time_point now);
    void Succeeded(const std::string &address);

private:
    struct TEntry {
        Clock::duration Wait{};
        Clock::time_point Until{};
        bool Checking = false;
    };
    void Prune(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<std::string, TEntry> entries_;
};

}  // namespace mervalo::server
