#pragma once
// A device type: how a model of field device identifies itself, which registers carry its
// measurements and outputs, and what its status codes mean. Types come from the server's type
// document and are shared read-only by every unit built from them.

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mervalo {

// Register type codes: the upper 16 bits number the encoding, the low bits the register count.
namespace RegCode {
inline constexpr std::int32_t SInt16 = 0x00001;
inline constexpr std::int32_t UInt16 = 0x10001;
inline constexpr std::int32_t SInt32 = 0x20002;
inline constexpr std::int32_t UInt32 = 0x30002;
inline constexpr std::int32_t SInt48 = 0x40003;
inline constexpr std::int32_t UInt48 = 0x50003;
inline constexpr std::int32_t SInt64 = 0x60004;
inline constexpr std::int32_t UInt64 = 0x70004;
// A channel's extra registers in its read plan.
inline constexpr std::int32_t StatusReg = 0xE0001;
inline constexpr std::int32_t PointReg = 0xF0001;
inline constexpr std::int32_t Unknown = -1;
}  // namespace RegCode

// "SINT16" ... "UINT64", compared exactly; anything else gives RegCode::Unknown.
std::int32_t RegTypeFromText(const QString &text);
QString RegTypeText(std::int32_t code);

// Input register definition: one measurement channel of the type.
class TPomRegV4 {
public:
    std::int32_t RegId = 0;
    QString Name;
    QString PhUnit;
    std::int32_t Register = 0;
    std::int32_t RegCount = 1;
    std::int32_t RegType = RegCode::SInt16;
    std::int32_t SpcFnc = 0;
    std::int32_t StatReg = -1;  // 0 or below: no status register
    std::int32_t StatRegMask = 0;
    double Multiplier = 1.0;
    bool IsProgPoint = true;  // false: the decimal exponent is read from PointReg
    std::int32_t PointReg = 0;
    std::int32_t PointRegMask = 0;
    std::int32_t PointValue = 1;  // decimal divisor: 1, 10, 100 ...
    bool CanChange = false;

    // Sets the type code and the register count it implies.
    void SetRegType(std::int32_t code);
};

// Output register definition.
class TOutRegV4 {
public:
    std::int32_t RegId = 0;
    std::int32_t Register = 0;
    std::int32_t RegCount = 1;
    std::int32_t RegType = RegCode::UInt16;
    bool IfPoint = false;
    std::int32_t PointReg = 0;
    std::int32_t PointRegMask = 0;

    void SetRegType(std::int32_t code);
};

class TErrorV4 {
public:
    std::int32_t Number = 0;  // 1-based position in the type's list
    std::int32_t ErrCode = 0;
    std::int32_t CodeMask = 0;
    QString Desc;
};

class TValListElV4 {
public:
    QString Name;
    std::uint16_t Value = 0;
};

// Device parameter definition.
class TOtherRegV4 {
public:
    std::int32_t Id = 0;
    QString Name;
    std::uint16_t Register = 0;
    std::uint8_t IsList = 0;
    std::vector<TValListElV4> Values;  // when IsList
    std::uint16_t Min = 0;             // otherwise
    std::uint16_t Max = 0;
};

// Held by shared pointer in the type list, so units can keep their type alive after the list
// replaced its catalogue.
class TTypeV4 : public std::enable_shared_from_this<TTypeV4> {
public:
    // Adds the three built-in errors: -3 "! < MIN", -4 "! > MAX", -1 "???".
    explicit TTypeV4(std::int32_t id);

    std::int32_t Id = 0;
    std::int32_t DevCode = 0;
    std::int32_t CodeMask = 0;
    QString Name;

    TPomRegV4 *AddInReg(std::unique_ptr<TPomRegV4> reg);
    TOutRegV4 *AddOutReg(std::unique_ptr<TOutRegV4> reg);
    TOtherRegV4 *AddOtherReg(std::unique_ptr<TOtherRegV4> reg);
    // Numbers the error by its position; the code map keeps the error added last per code.
    TErrorV4 *AddError(std::int32_t code, std::int32_t mask, const QString &desc);

    // Cursor walks: a cursor starts at -1 (before the first element); none after the last.
    const TPomRegV4 *NextInReg(int &cursor) const;
    const TOutRegV4 *NextOutReg(int &cursor) const;
    const TOtherRegV4 *NextOtherReg(int &cursor) const;
    const TErrorV4 *NextError(int &cursor) const;

    const std::vector<std::unique_ptr<TPomRegV4>> &InRegs() const { return inRegs_; }
    const std::vector<std::unique_ptr<TOutRegV4>> &OutRegs() const { return outRegs_; }
    const std::vector<std::unique_ptr<TOtherRegV4>> &OtherRegs() const { return otherRegs_; }
    const std::vector<std::unique_ptr<TErrorV4>> &Errors() const { return errors_; }
    const TErrorV4 *ErrorByCode(std::int32_t code) const;

    // The error that describes a channel status, or none (callers then show "Error [0x%x]").
    const TErrorV4 *FindStatusError(std::int32_t status) const;
    // Its text, or an empty string when none matches.
    QString StatusDescription(std::int32_t status) const;

private:
    std::vector<std::unique_ptr<TPomRegV4>> inRegs_;
    std::vector<std::unique_ptr<TOutRegV4>> outRegs_;
    std::vector<std::unique_ptr<TOtherRegV4>> otherRegs_;
    std::vector<std::unique_ptr<TErrorV4>> errors_;
    std::map<std::int32_t, TErrorV4 *> errorByCode_;
};

}  // namespace mervalo
