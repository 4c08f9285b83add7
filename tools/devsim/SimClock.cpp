#include "SimClock.h"

#include <cmath>

namespace mervalo::devsim {

TScaledClock::TScaledClock(TDateTime start, double rate)
    : start_(start), rate_(rate), origin_(std::chrono::steady_clock::now()) {}

TDateTime TScaledClock::Now() const {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_).count();
    return start_ + rate_ * ms / kMsPerDay;
}

std::int64_t SimSecond(TDateTime t) {
    // A hair of rounding slack so that an instant given to the second is that second.
    return static_cast<std::int64_t>(std::floor(t * 86400.0 + 1e-6));
}

}  // namespace mervalo::devsim
