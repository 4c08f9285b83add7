/*
 * Keeps the current and next slot of a daily time raster. Configure turns seconds into day spans;
 * Due compares now with the stored next slot and moves on through Recompute; Reanchor forces the
 * slot that holds now. Slot times are read and written under the mutex.
 */
#include "acquisition/RasterMeas.h"

#include <cmath>

namespace mervalo {

namespace {
constexpr int kSecondsPerDay = 86400;
}  // namespace

TDateTime TrasterMeas::SpanOfSeconds(int seconds) {
    // Example: 3661 gives 01:01:01, while 0 and 86400 both give 0.
    if (seconds <= 0 || seconds >= kSecondsPerDay) return 0;
    return EncodeTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void TrasterMeas::Configure(int seconds, int baseSeconds, TDateTime now) {
    interval_ = SpanOfSeconds(seconds);
    // intervalSeconds_ stays 0 when the span was rejected, so the two fields always describe the
    // same interval.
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
    const TDateTime slot = RasterSlotStart(now, intervalSeconds_, baseTime_);
    std::lock_guard lock(lock_);
    // The slots move only when the slot start changes, so repeated calls within one slot keep
    // nextSlot_.
    if (MillisecondsBetween(slotStart_, slot) != 0) {
        slotStart_ = slot;
        nextSlot_ = slot + interval_;
    }
}

void TrasterMeas::Reanchor(TDateTime now) {
    if (interval_ == 0) return;
    const TDateTime slot = RasterSlotStart(now, intervalSeconds_, baseTime_);
    std::lock_guard lock(lock_);
    slotStart_ = slot;
    nextSlot_ = slot + interval_;
}

bool TrasterMeas::Due(TDateTime now) {
    // A negative gap means now is still before the next slot. With interval 0 the next slot stays
    // 0, so every call passes.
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
