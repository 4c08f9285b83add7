#pragma once
// Small hand-made devices for the simulator's library tests, and frame helpers written out
// independently of the simulator's own framing.

#include "DeviceSpec.h"
#include "RtuFrame.h"

#include <cstdint>
#include <vector>

namespace mervalo::devsim::test {

// CRC-16/MODBUS bit by bit.
inline std::uint16_t BitwiseCrc(const std::vector<std::uint8_t> &f, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= f[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

inline Bytes Sealed(Bytes f) {
    const std::uint16_t crc = BitwiseCrc(f, f.size());
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

// The frame without its CRC, or empty when the CRC is wrong.
inline Bytes Unsealed(const Bytes &f) {
    if (f.size() < 4) return {};
    const std::uint16_t crc = BitwiseCrc(f, f.size() - 2);
    if (f[f.size() - 2] != (crc & 0xFF) || f[f.size() - 1] != (crc >> 8)) return {};
    return Bytes(f.begin(), f.end() - 2);
}

inline Bytes ReadRequest(std::uint8_t slave, std::uint16_t first, std::uint16_t count) {
    return Sealed({slave, 0x03, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count)});
}
inline Bytes WriteRequest(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) {
    return Sealed({slave, 0x06, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value)});
}

// A temperature meter: two SINT16 channels sharing status register 8, a UINT32 counter-like
// value at 2..3 and a level whose decimal exponent sits in register 20.
inline TDeviceSpec Meter(int address, int code = 98, int seed = 7) {
    TDeviceSpec d;
    d.Address = address;
    d.DevCode = code;
    d.TypeId = 1;
    d.Seed = seed;
    TChannelSpec t1;
    t1.Register = 0;
    t1.Divisor = 10;
    t1.Min = -20;
    t1.Max = 40;
    t1.StatReg = 8;
    t1.StatMask = 0x3;
    TChannelSpec t2 = t1;
    t2.Register = 1;
    t2.StatMask = 0xC;
    TChannelSpec flow;
    flow.Register = 2;
    flow.RegType = 0x30002;
    flow.RegCount = 2;
    flow.Divisor = 100;
    flow.Min = 0;
    flow.Max = 1000;
    TChannelSpec level;
    level.Register = 4;
    level.RegType = 0x10001;
    level.Divisor = 10;
    level.Min = 0;
    level.Max = 200;
    level.ReadsPoint = true;
    level.PointReg = 20;
    level.PointMask = 15;
    d.Channels = {t1, t2, flow, level};
    return d;
}

}  // namespace mervalo::devsim::test
