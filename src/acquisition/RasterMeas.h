#pragma once
// A time raster: a fixed interval laid over each day from a base time of day. The measurement
// log supervisor asks it once per loop turn whether a new slot has begun; the slot start is
// also read by other threads (the read cycle's time stamp), hence the lock.
//
// Slots start at the base time of every day and then every interval. When the interval does
// not divide a day, the day's last slot is cut short by the next day's base time: the tick at
// its end reports the slot that began at that base time.

#include "common/DateTime.h"

#include <cstdint>
#include <mutex>

namespace mervalo {

class TrasterMeas {
public:
    // Interval and base time in seconds; a span of a day or more (or negative) becomes 0.
    void Configure(int seconds, int baseSeconds, TDateTime now = Now());
    // True when a new slot has begun, and moves to it; always true with interval 0.
    bool Due(TDateTime now = Now());
    // The clock jumped: the slot that holds now becomes the current one, whichever way the
    // jump went, so the next slot is due one interval ahead and not an hour away.
    void Reanchor(TDateTime now = Now());

    TDateTime SlotStart() const;
    TDateTime NextSlot() const;
    TDateTime Interval() const { return interval_; }
    int IntervalSeconds() const { return intervalSeconds_; }
    TDateTime BaseTime() const { return baseTime_; }

    // The day-count span of a number of seconds, or 0 when it cannot be a time of day.
    static TDateTime SpanOfSeconds(int seconds);

private:
    void Recompute(TDateTime now);

    TDateTime interval_ = 0;
    int intervalSeconds_ = 0;
    TDateTime baseTime_ = 0;
    mutable std::mutex lock_;
    TDateTime slotStart_ = 0;
    TDateTime nextSlot_ = 0;
};

}  // namespace mervalo
