#pragma once
// The counters both simulations show: the reference server's simulated values and the device
// simulator's registers. One model for both, so that a server switched between simulating and
// reading the simulated line shows the same meter readings, and they only ever rise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>

namespace mervalo::tools {

inline std::uint64_t Mix64(std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Uniform in [0, 1).
inline double UnitInterval(std::uint64_t h) { return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0); }

// The per-channel seed of every simulated shape.
inline std::uint64_t ChannelShape(std::int64_t channelId) { return Mix64(static_cast<std::uint64_t>(channelId) ^ 0x5a5eu); }

// Mean rise per hour of a channel that counts, 0 for one that does not. Accumulating units
// count, at the mean rise per hour a boiler house's meters show; a 48 or 64-bit register holds
// nothing but a counter (unknown units run through the range in about ten years). The unit is
// UTF-8; case does not matter.
inline double CounterPerHour(const std::string &physicalUnit, bool wideRegister, double min, double max) {
    static const std::map<std::string, double> counting{
        {"kwh", 150},    {"mwh", 0.15}, {"wh", 150000}, {"kvarh", 40}, {"mvarh", 0.04}, {"varh", 40000},
        {"m\xc2\xb3", 12}, {"m3", 12},    {"h", 0.6}};
    std::string unit = physicalUnit;
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const auto rate = counting.find(unit); rate != counting.end()) return rate->second;
    return wideRegister ? std::max(max - min, 100.0) / (10 * 8766) : 0;
}

// Counters run at their rate from 1 January 2024 (day count 45292), where they stood at one to
// three years of it, so they stay below their meters' ranges for years.
inline constexpr double kCounterEpochHours = 45292.0 * 24;

// The reading at `hours` since the day count's zero: the integral of a rate that swings over
// the day but stays above half of its mean, so the counter always rises. [lo, hi] is the
// channel's range.
inline double CounterValue(std::uint64_t shape, double perHour, double hours, double lo, double hi) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double spread = 0.7 + 0.6 * UnitInterval(Mix64(shape ^ 0xc0u));  // 0.7 .. 1.3 of the unit's usual rate
    const double rate = (perHour > 0 ? perHour : 1) * spread;
    const double swing = 0.3, phase = UnitInterval(Mix64(shape ^ 0xd1u)) * kTwoPi;
    const double h = hours - kCounterEpochHours;
    const double integral = h + swing * 24 / kTwoPi * (std::cos(phase) - std::cos(kTwoPi * h / 24 + phase));
    const double start = std::max(lo, 0.0) + rate * 8766 * (1 + 2 * UnitInterval(Mix64(shape ^ 0x57u)));
    return std::clamp(start + rate * integral, lo, hi);
}

}  // namespace mervalo::tools
