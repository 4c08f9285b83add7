#pragma once
// What the data logger should record and copy, kept beside what it was told: one entry per
// 16-bit value register of every live input channel, one per output channel's value and status
// copy. Rebuilding from the unit list sets an entry's add flag when the wanted values are known
// and the logger was not told them, and its remove flag when the logger holds something else.
// Used by the data-logger reader in the operations thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mervalo {

class TUnitListV4;
class TUnitV4;
class TInUnitV4;
class TOutUnitV4;

struct TRegInRegs {
    int WantedAddress = -1, WantedRegister = -1, WantedCount = -1;
    int ConfiguredAddress = -1, ConfiguredRegister = -1, ConfiguredCount = -1;
    bool Add = false;
    bool Remove = false;

    bool IsConfigured() const { return ConfiguredAddress >= 0; }
    void Forget() { ConfiguredAddress = ConfiguredRegister = ConfiguredCount = -1; }
};

struct TRegInUnit {
    TInUnitV4 *Channel = nullptr;
    std::vector<TRegInRegs> Regs;
};

// Source address, source last register, target address, target last register, status source
// address, status register (or the decimals count), status target address, target status
// register; -1 when unknown.
using TRegOutValues = std::array<int, 8>;
inline constexpr TRegOutValues kUnknownCopy{-1, -1, -1, -1, -1, -1, -1, -1};

struct TRegOutRegs {
    TRegOutValues Wanted = kUnknownCopy;
    TRegOutValues Configured = kUnknownCopy;
    bool Add = false;
    bool Remove = false;

    bool IsConfigured() const { return Configured[0] >= 0; }
};

struct TRegOutUnit {
    TOutUnitV4 *Output = nullptr;
    TRegOutRegs Regs;
};

struct TRegUnit {
    TUnitV4 *Unit = nullptr;
    std::vector<TRegInUnit> Inputs;
    std::vector<TRegOutUnit> Outputs;
};

class TRegConfigurationList {
public:
    // Brings the wanted values and the flags in line with the installed units.
    void Build(const TUnitListV4 &units);

    const std::vector<std::unique_ptr<TRegUnit>> &Units() const { return units_; }
    // Input channels with at least one register the logger records.
    int ConfiguredInputs() const;

    // The wanted copy values of an output channel.
    static TRegOutValues WantedCopy(const TUnitListV4 &units, const TOutUnitV4 &output);

private:
    TRegUnit *UnitEntry(TUnitV4 *unit, std::size_t &cursor);
    static void BuildInputs(TRegUnit &entry);
    static void BuildOutputs(const TUnitListV4 &units, TRegUnit &entry);

    std::vector<std::unique_ptr<TRegUnit>> units_;
};

}  // namespace mervalo
