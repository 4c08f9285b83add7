#pragma once
// The simulated wall clock every device and the data logger read. The program runs it from a
// start instant at a chosen rate of real time (0 stops it, so values stay put for a test);
// tests of the library part set it by hand.

#include "common/DateTime.h"

#include <chrono>

namespace mervalo::devsim {

class TSimClock {
public:
    virtual ~TSimClock() = default;
    virtual TDateTime Now() const = 0;
};

class TScaledClock : public TSimClock {
public:
    TScaledClock(TDateTime start, double rate);
    TDateTime Now() const override;

private:
    TDateTime start_;
    double rate_;
    std::chrono::steady_clock::time_point origin_;
};

class TManualClock : public TSimClock {
public:
    explicit TManualClock(TDateTime start) : now_(start) {}
    TDateTime Now() const override { return now_; }
    void Set(TDateTime t) { now_ = t; }
    void AdvanceSeconds(double s) { now_ += s / 86400.0; }

private:
    TDateTime now_;
};

// Whole simulated seconds since the day count's zero: the step at which values change.
std::int64_t SimSecond(TDateTime t);

}  // namespace mervalo::devsim
