// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF) with the classic pair of byte tables.

#include "modbus/ModbusRTU.h"

#include <array>
#include <cstdint>

namespace {

// For each byte value, Hi and Lo hold the high and low byte of its eight-step remainder.
struct CrcTables {
    std::array<std::uint8_t, 256> Hi{};
    std::array<std::uint8_t, 256> Lo{};
};

// Evaluated at compile time: each index goes through eight shift steps, applying the polynomial
// whenever the shifted-out bit is 1.
constexpr CrcTables MakeTables() {
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        t.Lo[i] = static_cast<std::uint8_t>(crc & 0xFFu);
        t.Hi[i] = static_cast<std::uint8_t>(crc >> 8);
    }
    return t;
}

constexpr CrcTables kTables = MakeTables();

}  // namespace

extern "C" {

// Null data or a non-positive length returns the start value. The low byte of the result goes
// first on the wire, as checkCRC reads it.
uint16_t calcCRC(const uint8_t *data, int length) {
    std::uint8_t lo = 0xFF, hi = 0xFF;
    for (int i = 0; data && i < length; ++i) {
        const std::uint8_t idx = lo ^ data[i];
        lo = hi ^ kTables.Lo[idx];
        hi = kTables.Hi[idx];
    }
    return static_cast<std::uint16_t>((hi << 8) | lo);
}

uint16_t CRC_Count(const uint8_t *data, int length) { return calcCRC(data, length); }

int checkCRC(const uint8_t *data, int length) {
    // Returns 0 on a match and 1 otherwise. A frame of four bytes or fewer is always rejected.
    if (!data || length <= 4) return 1;
    const std::uint16_t crc = calcCRC(data, length - 2);
    const std::uint16_t sent = static_cast<std::uint16_t>(data[length - 2] | (data[length - 1] << 8));
    return crc == sent ? 0 : 1;
}

// Exchanges the two bytes, so 0x1234 becomes 0x3412.
uint16_t swap(uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }
uint16_t Swap(uint16_t value) { return swap(value); }

}  // extern "C"
