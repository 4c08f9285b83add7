/*
 * Builds device types from parts: each type owns its register definitions and errors, register
 * codes map to and from their names through one table, and channel statuses are matched against
 * the error list.
 */
#include "model/TypeV4.h"

#include <array>
#include <utility>

namespace mervalo {

namespace {

struct RegTypeName {
    const char *text;
    std::int32_t code;
};

constexpr std::array<RegTypeName, 8> kRegTypes{{
    {"SINT16", RegCode::SInt16},
    {"UINT16", RegCode::UInt16},
    {"SINT32", RegCode::SInt32},
    {"UINT32", RegCode::UInt32},
    {"SINT48", RegCode::SInt48},
    {"UINT48", RegCode::UInt48},
    {"SINT64", RegCode::SInt64},
    {"UINT64", RegCode::UInt64},
}};

template <typename T>
const T *NextOf(const std::vector<std::unique_ptr<T>> &list, int &cursor)
{
    if (cursor < -1)
        cursor = -1;
    if (cursor + 1 >= static_cast<int>(list.size()))
        return nullptr;
    ++cursor;
    return list[static_cast<std::size_t>(cursor)].get();
}

}  // namespace

std::int32_t RegTypeFromText(const QString &text)
{
    for (const auto &t : kRegTypes) {
        if (text == QLatin1String(t.text))
            return t.code;
    }
    return RegCode::Unknown;
}

QString RegTypeText(std::int32_t code)
{
    for (const auto &t : kRegTypes) {
        if (t.code == code)
            return QLatin1String(t.text);
    }
    return QString();
}

void TPomRegV4::SetRegType(std::int32_t code)
{
    RegType = code;
    // The low four bits give the count, so UInt32 (0x30002) takes 2 registers and an unknown code
    // (-1) takes 1; TOutRegV4 keeps the low 16 bits instead, which gives the same counts for every
    // code in the table.
    RegCount = code < 0 ? 1 : (code & 0xF);
}

void TOutRegV4::SetRegType(std::int32_t code)
{
    RegType = code;
    RegCount = code < 0 ? 1 : (code & 0xFFFF);
}

TTypeV4::TTypeV4(std::int32_t id) : Id(id)
{
    // The built-ins go in first, so they are numbered 1 to 3, and a document error with code -1,
    // -3 or -4 replaces them in ErrorByCode but not in FindStatusError, which walks the list from
    // the start.
    AddError(-3, 0, QStringLiteral("! < MIN"));
    AddError(-4, 0, QStringLiteral("! > MAX"));
    AddError(-1, 0, QStringLiteral("???"));
}

TPomRegV4 *TTypeV4::AddInReg(std::unique_ptr<TPomRegV4> reg)
{
    inRegs_.push_back(std::move(reg));
    return inRegs_.back().get();
}

TOutRegV4 *TTypeV4::AddOutReg(std::unique_ptr<TOutRegV4> reg)
{
    outRegs_.push_back(std::move(reg));
    return outRegs_.back().get();
}

TOtherRegV4 *TTypeV4::AddOtherReg(std::unique_ptr<TOtherRegV4> reg)
{
    otherRegs_.push_back(std::move(reg));
    return otherRegs_.back().get();
}

TErrorV4 *TTypeV4::AddError(std::int32_t code, std::int32_t mask, const QString &desc)
{
    auto err = std::make_unique<TErrorV4>();
    err->Number = static_cast<std::int32_t>(errors_.size()) + 1;
    err->ErrCode = code;
    err->CodeMask = mask;
    err->Desc = desc;
    errors_.push_back(std::move(err));
    errorByCode_[code] = errors_.back().get();
    return errors_.back().get();
}

const TPomRegV4 *TTypeV4::NextInReg(int &cursor) const { return NextOf(inRegs_, cursor); }
const TOutRegV4 *TTypeV4::NextOutReg(int &cursor) const { return NextOf(outRegs_, cursor); }
const TOtherRegV4 *TTypeV4::NextOtherReg(int &cursor) const { return NextOf(otherRegs_, cursor); }
const TErrorV4 *TTypeV4::NextError(int &cursor) const { return NextOf(errors_, cursor); }

const TErrorV4 *TTypeV4::ErrorByCode(std::int32_t code) const
{
    auto it = errorByCode_.find(code);
    return it == errorByCode_.end() ? nullptr : it->second;
}

const TErrorV4 *TTypeV4::FindStatusError(std::int32_t status) const
{
    // The first error in list order whose code equals the derived key wins.
    for (const auto &err : errors_) {
        const std::int32_t m = err->CodeMask;
        std::int32_t key = status;
        // Masks 0xFF and 0xFF00 are always ORed in; any other positive mask only for a status that
        // is neither negative nor 0xFF; a mask of 0 or below leaves the status as it is. Mask
        // 0xFF00 with status 0x12 looks for 0xFF12.
        if (m == 0xFF || m == 0xFF00)
            key = m | status;
        else if (status >= 0 && status != 0xFF && m > 0)
            key = m | status;
        if (err->ErrCode == key)
            return err.get();
    }
    return nullptr;
}

QString TTypeV4::StatusDescription(std::int32_t status) const
{
    const TErrorV4 *err = FindStatusError(status);
    return err ? err->Desc : QString();
}

}  // namespace mervalo
