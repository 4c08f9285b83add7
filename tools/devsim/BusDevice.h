#pragma once
// What the line asks of anything that answers on it: register reads and writes and the
// identification of function 0x11. Results are 0 or a Modbus exception code.

#include "RtuFrame.h"

#include <cstdint>
#include <vector>

namespace mervalo::devsim {

// Identification answers: a letter, a maker tag and a device kind at fixed offsets of the
// byte-count-prefixed data (offset 1 letter, 3 code, 5 kind, 7 firmware, 9 address, 11 tag,
// 25 serial number, 36 register count).
inline constexpr std::uint8_t kIdLetter = 'M';
inline constexpr char kMakerTag[] = "MERVO ";
inline constexpr int kIdDataBytes = 48;
namespace DeviceKind {
inline constexpr std::uint8_t FieldDevice = 1;
inline constexpr std::uint8_t DataLogger = 2;
}  // namespace DeviceKind

struct TIdentity {
    std::uint16_t Code = 0;
    std::uint8_t Kind = DeviceKind::FieldDevice;
    std::uint16_t Firmware = 0x0102;
    std::uint16_t Address = 0;
    std::uint32_t Serial = 0;
    std::uint16_t Registers = 0;
};
// The data bytes of the answer (without the byte count).
Bytes IdentificationData(const TIdentity &id);

class TBusDevice {
public:
    virtual ~TBusDevice() = default;
    virtual std::uint8_t Read(int first, int count, std::vector<std::uint16_t> &out) = 0;
    // A broadcast write gets no answer, but is applied the same way.
    virtual std::uint8_t Write(int first, const std::vector<std::uint16_t> &words) = 0;
    virtual Bytes Identification() const = 0;
};

}  // namespace mervalo::devsim
