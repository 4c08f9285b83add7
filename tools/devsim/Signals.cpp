/*
 * Produces the simulated readings: a physical value for each channel and second, the raw integer
 * the device would show, that integer split across 16-bit registers, and an occasional status bit.
 * Every function here is pure, so a value that is asked for twice gives the same answer both
 * times. Channels with a counter rate use the shared counter model instead of the waves.
 */
#include "Signals.h"

#include "../common/CounterSignal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mervalo::devsim {

namespace {

// Bit 16 of RegType clear means the register holds a signed value.
bool Signed(const TChannelSpec &ch) { return ((ch.RegType >> 16) & 1) == 0; }

// Integer hash that spreads seed and index bits, so neighbouring channels get unrelated periods
// and phases.
std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

double SimulatedPhysical(const TChannelSpec &ch, int seed, int index, std::int64_t second) {
    double lo = ch.Min, hi = ch.Max;
    // Limits that are missing, equal or reversed fall back to 0..100.
    if (!(hi > lo)) {
        lo = 0;
        hi = 100;
    }
    if (ch.CounterPerHour > 0) {
        // The reference server's own counter model: switching it between simulating and reading
        // this line leaves the meter readings where they were.
        const std::int64_t identity = ch.ChannelId != 0 ? ch.ChannelId : -(std::int64_t{seed} * 1000 + index);
        return tools::CounterValue(tools::ChannelShape(identity), ch.CounterPerHour, static_cast<double>(second) / 3600,
                                   lo, hi);
    }
    const std::uint32_t h = Mix(static_cast<std::uint32_t>(seed) * 1000003U + static_cast<std::uint32_t>(index) * 7919U);
    const double t = static_cast<double>(second);
    const double mid = (lo + hi) / 2, amp = (hi - lo) / 2 * 0.9;
    // The slow wave's period runs from 600 to 1560 s and the fast one's from 97 to 107 s. Each
    // phase lies between 0 and 6.27 radians.
    const double p1 = 600.0 + (h % 17) * 60.0, p2 = 97.0 + (h % 11);
    const double ph1 = (h % 628) / 100.0, ph2 = ((h >> 10) % 628) / 100.0;
    // The weights 0.6 and 0.4 sum to 1, and amp is 90% of the half-range. With limits 0..100 the
    // value stays within 5..95.
    const double w = 0.6 * std::sin(2 * std::numbers::pi * t / p1 + ph1) + 0.4 * std::sin(2 * std::numbers::pi * t / p2 + ph2);
    return mid + amp * w;
}

std::int64_t RawValue(const TChannelSpec &ch, double physical, std::int64_t divisor) {
    const double mult = ch.Multiplier != 0 ? ch.Multiplier : 1.0;
    // Take physical 21.5, divisor 10 and multiplier 1: the result is 215. A divisor of 0 or below
    // counts as 1.
    const double raw = std::round(physical * static_cast<double>(std::max<std::int64_t>(divisor, 1)) / mult);
    const int bits = 16 * std::clamp(ch.RegCount, 1, 4);
    double lo, hi;
    // One signed register holds -32768..32767; one unsigned register holds 0..65535.
    if (Signed(ch)) {
        lo = -std::ldexp(1.0, bits - 1);
        hi = std::ldexp(1.0, bits - 1) - 1;
    } else {
        lo = 0;
        hi = std::ldexp(1.0, bits) - 1;
    }
    // Doubles cannot reach the 64-bit ends exactly; stay inside the signed 64-bit range.
    hi = std::min(hi, 9.2e18);
    lo = std::max(lo, -9.2e18);
    return static_cast<std::int64_t>(std::clamp(raw, lo, hi));
}

std::vector<std::uint16_t> EncodeRegisters(std::int64_t raw, int regCount) {
    const int n = std::clamp(regCount, 1, 4);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(n));
    // Negative values go through two's complement. Raw -2 in one register becomes 0xFFFE; raw
    // 0x12345 in two registers becomes {0x0001, 0x2345}. Bits above n registers are dropped.
    auto u = static_cast<std::uint64_t>(raw);
    for (int i = n - 1; i >= 0; --i) {
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(u & 0xFFFF);
        u >>= 16;
    }
    return words;
}

std::uint16_t SimulatedStatus(const TChannelSpec &ch, int seed, int index, std::int64_t second) {
    if (ch.StatReg <= 0 || ch.StatMask <= 0) return 0;
    const std::int64_t minuteOfHour = (second / 60) % 60;
    // Seed 1 with index 0 gives minute 12, so the bit is set from second 720 to 779 of each hour.
    if (minuteOfHour != (seed * 7 + index * 13 + 5) % 60) return 0;
    const int mask = ch.StatMask & 0xFFFF;
    // mask & -mask keeps the lowest set bit: a mask of 0x0C gives 0x04.
    return static_cast<std::uint16_t>(mask & -mask);
}

int ExponentOf(std::int64_t divisor) {
    int e = 0;
    // Counts whole divisions by ten. 50 gives 1, and anything below 10, including 0, gives 0.
    while (divisor >= 10) {
        divisor /= 10;
        ++e;
    }
    return e;
}

}  // namespace mervalo::devsim
