#pragma once
// Little-endian fields of the wire and file formats, read from and written to byte buffers
// without alignment assumptions.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mervalo {

template <typename T>
T GetLE(const unsigned char *p) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        unsigned char tmp[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) tmp[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, tmp, sizeof v);
    }
    return v;
}

template <typename T>
void PutLE(unsigned char *p, T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        unsigned char tmp[sizeof(T)];
        std::memcpy(tmp, &v, sizeof v);
        for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = tmp[sizeof(T) - 1 - i];
    }
}

}  // namespace mervalo
