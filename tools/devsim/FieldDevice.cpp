/*
 * Simulates one field device as a bank of registers, each with a role. The constructor assigns the
 * roles from the channels and then sets the address and code registers. Reads compute each
 * register from its role at the clock's current instant. Writes go only to the address or to
 * stored registers.
 */
#include "FieldDevice.h"

#include "Signals.h"

#include <algorithm>

namespace mervalo::devsim {

TFieldDevice::TFieldDevice(const TDeviceSpec &deviceDef, const TSimClock &clock)
    : spec_(deviceDef), clock_(clock), address_(deviceDef.Address) {
    // Channels whose registers cannot exist on a Modbus device are left out.
    std::erase_if(spec_.Channels, [](const TChannelSpec &ch) {
        // Keeps channels of 1 to 4 words whose value, status and point registers all lie below
        // 0x10000.
        return ch.Register < 0 || ch.RegCount < 1 || ch.RegCount > 4 || ch.Register + ch.RegCount > 0x10000 ||
               ch.StatReg >= 0x10000 || (ch.ReadsPoint && (ch.PointReg < 0 || ch.PointReg >= 0x10000));
    });
    // The bank is at least 64 registers and grows to cover every channel; a 2-word channel at
    // register 100 makes it at least 102.
    int size = std::clamp(spec_.BankSize, kMinBankSize, 0x10000);
    for (const TChannelSpec &ch : spec_.Channels)
        size = std::max({size, ch.Register + ch.RegCount, ch.StatReg + 1, ch.ReadsPoint ? ch.PointReg + 1 : 0});
    spec_.BankSize = size;
    cells_.resize(static_cast<std::size_t>(spec_.BankSize));
    stored_.assign(static_cast<std::size_t>(spec_.BankSize), 0);
    for (std::size_t i = 0; i < spec_.Channels.size(); ++i) {
        const TChannelSpec &ch = spec_.Channels[i];
        for (int w = 0; w < ch.RegCount; ++w) cells_[static_cast<std::size_t>(ch.Register + w)] = {Role::Value, static_cast<int>(i), w};
        // Register 0 never becomes a status cell, since 0 means no status register. Several
        // channels may share one status register.
        if (ch.StatReg > 0) cells_[static_cast<std::size_t>(ch.StatReg)] = {Role::Status, -1, 0};
        // The point register starts with the exponent of the default divisor, unless it already
        // serves as a value or status register.
        if (ch.ReadsPoint && cells_[static_cast<std::size_t>(ch.PointReg)].role == Role::Stored)
            stored_[static_cast<std::size_t>(ch.PointReg)] = static_cast<std::uint16_t>(ExponentOf(ch.Divisor));
    }
    // Set last, so registers 32 and 33 override any channel mapped onto them.
    cells_[DevReg::Address] = {Role::Address, -1, 0};
    cells_[DevReg::Code] = {Role::Code, -1, 0};
}

std::uint16_t TFieldDevice::ValueWord(int channel, int word, std::int64_t second) const {
    const TChannelSpec &ch = spec_.Channels[static_cast<std::size_t>(channel)];
    std::int64_t divisor = ch.Divisor;
    // With a point register, the divisor is 10 to the power of the stored exponent under its mask
    // (all 16 bits when the mask is 0). Stored 2 gives divisor 100. The exponent is capped at 9.
    if (ch.ReadsPoint) {
        // The master may have changed the exponent; the device then shows more or fewer decimals.
        const int mask = ch.PointMask > 0 ? ch.PointMask : 0xFFFF;
        divisor = 1;
        for (int e = std::min(stored_[static_cast<std::size_t>(ch.PointReg)] & mask, 9); e > 0; --e) divisor *= 10;
    }
    const double phys = SimulatedPhysical(ch, spec_.Seed, channel, second);
    // The channel's whole value is encoded and only the requested word is returned.
    return EncodeRegisters(RawValue(ch, phys, divisor), ch.RegCount)[static_cast<std::size_t>(word)];
}

std::uint16_t TFieldDevice::StatusWord(int reg, std::int64_t second) const {
    std::uint16_t bits = 0;
    // ORs the status bits of every channel that reports into this register.
    for (std::size_t i = 0; i < spec_.Channels.size(); ++i)
        if (spec_.Channels[i].StatReg == reg) bits |= SimulatedStatus(spec_.Channels[i], spec_.Seed, static_cast<int>(i), second);
    return bits;
}

bool TFieldDevice::RegisterAt(int reg, TDateTime at, std::uint16_t &value) const {
    // Registers outside the bank give false and leave value untouched.
    if (reg < 0 || reg >= spec_.BankSize) return false;
    const Cell &c = cells_[static_cast<std::size_t>(reg)];
    const std::int64_t second = SimSecond(at);
    switch (c.role) {
    case Role::Address: value = static_cast<std::uint16_t>(address_); break;
    case Role::Code: value = static_cast<std::uint16_t>(spec_.DevCode); break;
    case Role::Value: value = ValueWord(c.channel, c.word, second); break;
    case Role::Status: value = StatusWord(reg, second); break;
    case Role::Stored: value = stored_[static_cast<std::size_t>(reg)]; break;
    }
    return true;
}

std::uint8_t TFieldDevice::Read(int first, int count, std::vector<std::uint16_t> &out) {
    // The count is checked before the range, so an oversized read gets IllegalValue even when it
    // also runs past the bank.
    if (count < 1 || count > kMaxReadCount) return Exception::IllegalValue;
    if (first < 0 || first + count > spec_.BankSize) return Exception::IllegalAddress;
    const TDateTime now = clock_.Now();
    out.resize(static_cast<std::size_t>(count));
    // One instant serves every register, so the words of a multi-word value agree. The range is
    // already checked, so RegisterAt's result is not needed.
    for (int i = 0; i < count; ++i) RegisterAt(first + i, now, out[static_cast<std::size_t>(i)]);
    return 0;
}

std::uint8_t TFieldDevice::Write(int first, const std::vector<std::uint16_t> &words) {
    const int count = static_cast<int>(words.size());
    if (count < 1 || count > kMaxWriteCount) return Exception::IllegalValue;
    if (first < 0 || first + count > spec_.BankSize) return Exception::IllegalAddress;
    // A first pass checks every word, so a rejected write changes nothing.
    for (int i = 0; i < count; ++i) {
        const Role r = cells_[static_cast<std::size_t>(first + i)].role;
        if (r == Role::Code || r == Role::Value || r == Role::Status) return Exception::IllegalAddress;
        if (r == Role::Address && (words[static_cast<std::size_t>(i)] < 1 || words[static_cast<std::size_t>(i)] > 255))
            return Exception::IllegalValue;
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t reg = static_cast<std::size_t>(first + i);
        if (cells_[reg].role == Role::Address)
            address_ = words[static_cast<std::size_t>(i)];
        else
            stored_[reg] = words[static_cast<std::size_t>(i)];
    }
    return 0;
}

Bytes TFieldDevice::Identification() const {
    TIdentity id;
    id.Code = static_cast<std::uint16_t>(spec_.DevCode);
    id.Kind = DeviceKind::FieldDevice;
    id.Address = static_cast<std::uint16_t>(address_);
    // Unsigned arithmetic, so a negative seed wraps. Seed 3 and type 5 give 0x00100000 + 51 + 5 =
    // 0x00100038.
    id.Serial = 0x00100000U + static_cast<std::uint32_t>(spec_.Seed) * 17U + static_cast<std::uint32_t>(spec_.TypeId);
    id.Registers = static_cast<std::uint16_t>(spec_.BankSize);
    return IdentificationData(id);
}

}  // namespace mervalo::devsim
