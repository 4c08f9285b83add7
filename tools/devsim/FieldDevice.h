#pragma once
// One simulated field device: a bank of holding registers in which register 32 holds the
// address, 33 the device code, the channels' value and status registers follow the simulated
// signals and everything else (outputs, decimal-point registers, spare registers) keeps what
// the master writes.

#include "BusDevice.h"
#include "DeviceSpec.h"
#include "SimClock.h"

namespace mervalo::devsim {

class TFieldDevice : public TBusDevice {
public:
    TFieldDevice(const TDeviceSpec &deviceDef, const TSimClock &clock);

    int Address() const { return address_; }
    const TDeviceSpec &Definition() const { return spec_; }

    // Registers outside the bank give exception 2, as does any read of more than 125.
    std::uint8_t Read(int first, int count, std::vector<std::uint16_t> &out) override;
    // Register 33 and the simulated value and status registers are read-only (exception 2);
    // register 32 takes addresses 1 to 255 (else exception 3). Nothing is written on an error.
    std::uint8_t Write(int first, const std::vector<std::uint16_t> &words) override;
    Bytes Identification() const override;

    // One register at a given simulated instant, for the data logger's own sampling.
    bool RegisterAt(int reg, TDateTime at, std::uint16_t &value) const;

private:
    enum class Role : std::uint8_t { Stored, Address, Code, Value, Status };
    struct Cell {
        Role role = Role::Stored;
        int channel = -1;  // Value: the channel; its word index in `word`
        int word = 0;
    };

    std::uint16_t ValueWord(int channel, int word, std::int64_t second) const;
    std::uint16_t StatusWord(int reg, std::int64_t second) const;

    TDeviceSpec spec_;
    const TSimClock &clock_;
    int address_;
    std::vector<Cell> cells_;
    std::vector<std::uint16_t> stored_;
};

}  // namespace mervalo::devsim
