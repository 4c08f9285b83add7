#pragma once
// What one simulated field device is: its address, the code it reports in register 33 and the
// measurement channels whose registers it drives. Built from the type and main definitions
// (Installation.h) or directly by tests.

#include <cstdint>
#include <string>
#include <vector>

namespace mervalo::devsim {

namespace DevReg {
inline constexpr int Address = 32;  // holds the device's Modbus address; written to move it
inline constexpr int Code = 33;     // the device code, read to find out whether a device answers
}  // namespace DevReg

inline constexpr int kNewDeviceAddress = 255;
inline constexpr int kMinBankSize = 64;

struct TChannelSpec {
    int Register = 0;
    int RegType = 0x00001;  // the type code: upper 16 bits the encoding, low bits the count
    int RegCount = 1;
    double Multiplier = 1.0;
    int Divisor = 1;  // decimal divisor of the raw value when the point is programmed
    double Min = 0, Max = 0;
    int StatReg = -1;  // 0 or below: none
    int StatMask = 0;
    bool ReadsPoint = false;  // the decimal exponent sits in PointReg
    int PointReg = 0;
    int PointMask = 0;
    // A counter rises at this mean rate per hour (0: the channel is no counter); ChannelId is
    // the installation's number of the channel, which shapes its signal (0 when it has none).
    double CounterPerHour = 0;
    int ChannelId = 0;
};

struct TDeviceSpec {
    int Address = 1;
    int DevCode = 0;
    int TypeId = 0;
    int Seed = 0;  // decorrelates the simulated values of devices of one type
    std::string Name;
    std::vector<TChannelSpec> Channels;
    int BankSize = kMinBankSize;  // registers 0..BankSize-1 exist
};

}  // namespace mervalo::devsim
