#pragma once
// Modbus RTU framing as the simulated field devices see it: the CRC, the length a request will
// have once its first bytes are known, and the answer frames they send back.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervalo::devsim {

using Bytes = std::vector<std::uint8_t>;

namespace Fn {
inline constexpr std::uint8_t ReadHolding = 0x03;
inline constexpr std::uint8_t WriteSingle = 0x06;
inline constexpr std::uint8_t WriteMultiple = 0x10;
inline constexpr std::uint8_t ReportSlaveId = 0x11;
}  // namespace Fn

namespace Exception {
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalAddress = 0x02;
inline constexpr std::uint8_t IllegalValue = 0x03;
}  // namespace Exception

inline constexpr std::uint8_t kBroadcast = 0;
inline constexpr int kMaxReadCount = 125;   // registers in one read answer
inline constexpr int kMaxWriteCount = 123;  // registers in one multiple write
inline constexpr std::size_t kMaxFrame = 256;

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF).
std::uint16_t Crc16(const std::uint8_t *data, std::size_t length);
// Appends the CRC, low byte first.
void Seal(Bytes &frame);
// True when the frame is longer than the CRC and its last two bytes are the CRC of the rest.
bool CrcMatches(const Bytes &frame);

// The whole length of a request whose first bytes are given: 0 while more bytes are needed to
// tell, -1 for a function code whose frame length is unknown (it ends with the line's silence).
int RequestLength(const std::uint8_t *data, std::size_t have);

inline std::uint16_t WordAt(const Bytes &f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]);
}
inline void PutWord(Bytes &f, std::uint16_t w) {
    f.push_back(static_cast<std::uint8_t>(w >> 8));
    f.push_back(static_cast<std::uint8_t>(w & 0xFF));
}

Bytes ExceptionAnswer(std::uint8_t slave, std::uint8_t function, std::uint8_t code);

}  // namespace mervalo::devsim
