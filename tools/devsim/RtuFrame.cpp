/*
 * Builds the CRC-16 lookup table once, on first use, and uses it to seal outgoing frames and to
 * check incoming ones. It also works out a request's length from its first bytes and builds
 * exception answers.
 */
#include "RtuFrame.h"

#include <array>

namespace mervalo::devsim {

namespace {

// Entry i is the CRC remainder of byte i after eight reflected shift-and-xor steps, so Crc16 can
// handle a whole byte with one lookup.
std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

}  // namespace

std::uint16_t Crc16(const std::uint8_t *data, std::size_t length) {
    static const std::array<std::uint16_t, 256> table = MakeTable();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

void Seal(Bytes &frame) {
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool CrcMatches(const Bytes &frame) {
    // Four bytes is the least a frame can hold: address, function and a two-byte CRC.
    if (frame.size() < 4) return false;
    const std::size_t n = frame.size() - 2;
    const std::uint16_t crc = Crc16(frame.data(), n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

int RequestLength(const std::uint8_t *data, std::size_t have) {
    if (have < 2) return 0;
    switch (data[1]) {
    case Fn::ReadHolding:
    case Fn::WriteSingle:
        // Address, function, two address bytes, two value or count bytes and two CRC bytes, for 8
        // in all.
        return 8;
    case Fn::WriteMultiple:
        // data[6] is the byte count, so the length is 7 header bytes plus the data plus the CRC. A
        // write of two registers has a count of 4 and a length of 13.
        return have < 7 ? 0 : 9 + data[6];
    case Fn::ReportSlaveId:
        // Address, function and CRC only.
        return 4;
    default:
        return -1;
    }
}

Bytes ExceptionAnswer(std::uint8_t slave, std::uint8_t function, std::uint8_t code) {
    // Setting the top bit of the function code marks the answer as an exception; sealed, the frame
    // is 5 bytes long.
    Bytes f{slave, static_cast<std::uint8_t>(function | 0x80), code};
    Seal(f);
    return f;
}

}  // namespace mervalo::devsim
