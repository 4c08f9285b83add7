/*
 * Turns a report slot's value and status word into its text. ClassifyStatus reduces the status to
 * one class, and FormatCellText picks the number, the limit mark or the error text from that class
 * and the option bits. FormatCell and QuotedField add the double quotes that files need.
 */
#include "reports/ReportCells.h"

#include "common/Translate.h"
#include "livetable/CurrCells.h"
#include "model/InUnitV4.h"
#include "model/ValueFormat.h"

namespace mervalo {

namespace {
constexpr std::uint32_t kIgnoredBits = 0x0C000000u;  // bits 26 and 27
constexpr std::uint32_t kNoValue = 0x80000000u;
constexpr std::uint32_t kBelowMin = 0x10000000u;
constexpr std::uint32_t kAboveMax = 0x20000000u;
}  // namespace

// The order sets precedence: a missing value beats a device code, and a device code beats the
// limit bits, so a status of 5 with the below-MIN bit set classifies as 5.
std::uint32_t ClassifyStatus(std::int32_t status) {
    const std::uint32_t s = static_cast<std::uint32_t>(status) & ~kIgnoredBits;
    if (s & kNoValue) return kNoValue;
    if (s & 0xFFFFu) return s & 0xFFFFu;
    return s & (kBelowMin | kAboveMax);
}

QString StatusErrorText(const TInUnitV4 *channel, std::int32_t status) {
    if (channel) {
        const QString described = channel->StatusDescription(status);
        if (!described.isEmpty()) return described;
    }
    switch (status) {
    case 255:
    case -1: return QStringLiteral("???");
    case -4: return QStringLiteral("! > MAX");
    case -3: return QStringLiteral("! < MIN");
    case -2: return QStringLiteral("ERROR");
    default: return Translate("[Unknown error]");
    }
}

TCellText FormatCellText(const TInUnitV4 *channel, double value, std::int32_t status, std::uint32_t options) {
    const std::uint32_t cls = ClassifyStatus(status);
    TCellText cell;
    if (cls == 0 || cls == kBelowMin || cls == kAboveMax) {
        // Without a channel the divisor 100 sets the decimals.
        cell.Text = FormatFixed(value, DivisorToDecimals(channel ? channel->PointValue : 100));
        if (cls == 0) return cell;
        // A limit violation keeps its number but is marked; with kNoLimitMarks the number stays
        // unmarked and unquoted.
        cell.Result = -1;
        if (!(options & ReportOptions::kNoLimitMarks)) {
            cell.Text += cls == kBelowMin ? QStringLiteral(" [<!]") : QStringLiteral(" [>!]");
            cell.Quoted = true;
        }
        return cell;
    }
    // Any other class is an error cell with result -1, written as "NaN" or as a quoted error text.
    cell.Result = -1;
    if (options & ReportOptions::kNaNForErrors) {
        cell.Text = QStringLiteral("NaN");
    } else {
        cell.Text = cls == kNoValue ? QStringLiteral("???") : StatusErrorText(channel, status);
        // A device code that carries a limit or gap bit besides is still described by its type.
        if (cls != kNoValue && cls != static_cast<std::uint32_t>(status) && channel &&
            cell.Text == Translate("[Unknown error]")) {
            const QString described = channel->StatusDescription(static_cast<std::int32_t>(cls));
            if (!described.isEmpty()) cell.Text = described;
        }
        cell.Quoted = true;
    }
    return cell;
}

int FormatCell(const TInUnitV4 *channel, double value, std::int32_t status, std::uint32_t options, bool quote,
               QString &text) {
    TCellText cell = FormatCellText(channel, value, status, options);
    text = quote && cell.Quoted ? QuotedField(cell.Text) : cell.Text;
    return cell.Result;
}

QString QuotedField(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

}  // namespace mervalo
