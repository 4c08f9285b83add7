#pragma once
// How a report slot becomes text: a value with the channel's decimals, a limit violation with
// its mark, a device error with the device type's description. The report frame, the export and
// the printout all go through here, so the three show a slot the same way.

#include <QString>
#include <cstdint>

namespace mervalo {

class TInUnitV4;

// Bits of the report options of the parameters.
namespace ReportOptions {
inline constexpr std::uint32_t kNoLimitMarks = 1;   // a limit violation is written as the plain value
inline constexpr std::uint32_t kNaNForErrors = 2;   // "NaN" instead of error texts
inline constexpr std::uint32_t kSplitDateTime = 4;  // date and time in separate fields of a file
}  // namespace ReportOptions

// The class of a status word: 0 plain, 0x80000000 no value, a device error code (low 16 bits),
// or 0x10000000 / 0x20000000 for below MIN / above MAX. Bits 26 and 27 do not count.
std::uint32_t ClassifyStatus(std::int32_t status);

// The device type's description of the status; "???", "! > MAX", "! < MIN", "ERROR" for the
// system codes, "[Unknown error]" otherwise.
QString StatusErrorText(const TInUnitV4 *channel, std::int32_t status);

struct TCellText {
    QString Text;  // without quotes
    int Result = 0;       // 0 plain value, -1 a marked cell
    bool Quoted = false;  // not a plain number: written in double quotes into files
};

TCellText FormatCellText(const TInUnitV4 *channel, double value, std::int32_t status, std::uint32_t options);

// The text of a value with its status; quote wraps texts that are not plain numbers in double
// quotes (a quote inside is doubled, so the field reads back as it was). Result 0 for a plain
// value, -1 for a cell to be marked.
int FormatCell(const TInUnitV4 *channel, double value, std::int32_t status, std::uint32_t options, bool quote,
               QString &text);

// "text" with every double quote inside doubled.
QString QuotedField(const QString &text);

}  // namespace mervalo
