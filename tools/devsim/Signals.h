#pragma once
// The deterministic signals behind the value and status registers: a pure function of the
// device's seed, the channel and the simulated second, so a value read now, a value the data
// logger recorded for a slot and a test's expectation agree.

#include "DeviceSpec.h"

#include <cstdint>
#include <vector>

namespace mervalo::devsim {

// Physical value of channel `index` at the simulated second: slow waves inside the channel's
// limits (0..100 when it has none); a counter rises at its rate, as the reference server's
// simulation has it.
double SimulatedPhysical(const TChannelSpec &ch, int seed, int index, std::int64_t second);

// The raw integer the device shows for a physical value at a decimal divisor, clamped to what
// the register type can hold.
std::int64_t RawValue(const TChannelSpec &ch, double physical, std::int64_t divisor);

// The value's registers, first register most significant.
std::vector<std::uint16_t> EncodeRegisters(std::int64_t raw, int regCount);

// Status bits the channel sets in its status register at that second: once an hour, for one
// minute that differs per device and channel, the lowest bit of its mask; 0 otherwise.
std::uint16_t SimulatedStatus(const TChannelSpec &ch, int seed, int index, std::int64_t second);

// Decimal exponent of a divisor (10 -> 1, 1000 -> 3).
int ExponentOf(std::int64_t divisor);

}  // namespace mervalo::devsim
