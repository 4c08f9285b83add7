#include "acquisition/RasterMeas.h"

#include <cmath>

namespace mervalo {

namespace {
constexpr int kSecondsPerDay = 86400;
constexpr qint64 kMsPerDayInt = 86400000;
}  // namespace

TDateTime TrasterMeas::SpanOfSeconds(int seconds) {
    if (seconds <= 0 || seconds >= kSecondsPerDay) return 0;
    return EncodeTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void TrasterMeas::Configure(int seconds, int baseSeconds, TDateTime now) {
    interval_ = SpanOfSeconds(seconds);
    intervalSeconds_ = interval_ == 0 ? 0 : seconds;
    baseTime_ = SpanOfSeconds(baseSeconds);
    if (interval_ == 0) {
        // Every tick is due, whatever slot an earlier interval had reached.
        std::lock_guard lock(lock_);
        slotStart_ = nextSlot_ = 0;
    }
    Recompute(now);
}

void TrasterMeas::Recompute(TDateTime now) {
    if (interval_ == 0) return;
    // Whole milliseconds, so a tick exactly on a boundary never lands in the slot before.
    const TDateTime t = now - baseTime_;
    double day = std::floor(t);
    qint64 intoDay = std::llround((t - day) * kMsPerDay);
    if (intoDay >= kMsPerDayInt) {
        day += 1;
        intoDay -= kMsPerDayInt;
    }
    const qint64 step = qint64(intervalSeconds_) * 1000;
    const qint64 slotMs = intoDay / step * step;
    const TDateTime slot = day + double(slotMs) / kMsPerDay + baseTime_;
    std::lock_guard lock(lock_);
    if (MillisecondsBetween(slotStart_, slot) != 0) {
        slotStart_ = slot;
        nextSlot_ = slot + interval_;
    }
}

bool TrasterMeas::Due(TDateTime now) {
    if (MillisecondsBetween(NextSlot(), now) < 0) return false;
    Recompute(now);
    return true;
}

TDateTime TrasterMeas::SlotStart() const {
    std::lock_guard lock(lock_);
    return slotStart_;
}

TDateTime TrasterMeas::NextSlot() const {
    std::lock_guard lock(lock_);
    return nextSlot_;
}

}  // namespace mervalo
