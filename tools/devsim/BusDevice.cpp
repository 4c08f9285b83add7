#include "BusDevice.h"

#include <cstring>

namespace mervalo::devsim {

Bytes IdentificationData(const TIdentity &id) {
    Bytes d(kIdDataBytes, 0);
    // Offsets below are those of the byte-count-prefixed buffer minus one.
    auto put16 = [&d](int at, std::uint16_t v) {
        d[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v >> 8);
        d[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v & 0xFF);
    };
    d[0] = kIdLetter;
    d[1] = 0xFF;  // run indicator: on
    put16(2, id.Code);
    d[4] = id.Kind;
    put16(6, id.Firmware);
    put16(8, id.Address);
    std::memcpy(d.data() + 10, kMakerTag, 6);
    for (int i = 0; i < 4; ++i) d[static_cast<std::size_t>(24 + i)] = static_cast<std::uint8_t>(id.Serial >> (24 - 8 * i));
    put16(35, id.Registers);
    return d;
}

}  // namespace mervalo::devsim
