/*
 * Converts between a channel's decimal divisor, its display template and its decimal count through
 * one table of powers of ten; any divisor or template not in the table falls back to the 100 row.
 * ScaleAxis widens a value range and picks a round tick step and a label template for it.
 * FormatFloat renders a number through a template, writing the decimal point as the separator
 * chosen at start.
 */
#include "model/ValueFormat.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace mervalo {

namespace {

struct FormatRow {
    std::int32_t Divisor;
    const char *Format;
    int Decimals;
};

constexpr std::array<FormatRow, 10> kRows{{
    {1, "0", 0},
    {10, "0.0", 1},
    {100, "0.00", 2},
    {1000, "0.000", 3},
    {10000, "0.0000", 4},
    {100000, "0.00000", 5},
    {1000000, "0.000000", 6},
    {10000000, "0.0000000", 7},
    {100000000, "0.00000000", 8},
    {1000000000, "0.000000000", 9},
}};

constexpr std::size_t kDefaultRow = 2;  // divisor 100

// A linear search over ten rows. Example: 1000 gives "0.000" and 3 decimals, while 50 gives the
// row for 100.
const FormatRow &RowOf(std::int32_t divisor) {
    for (const auto &row : kRows)
        if (row.Divisor == divisor)
            return row;
    return kRows[kDefaultRow];
}

bool IsPlaceholder(QChar c) { return c == u'0' || c == u'#'; }

}  // namespace

QString DivisorToFormat(std::int32_t divisor) { return QString::fromLatin1(RowOf(divisor).Format); }

int DivisorToDecimals(std::int32_t divisor) { return RowOf(divisor).Decimals; }

std::int32_t FormatToDivisor(const QString &format) {
    for (const auto &row : kRows)
        if (format == QLatin1String(row.Format))
            return row.Divisor;
    return kRows[kDefaultRow].Divisor;
}

TAxisScale ScaleAxis(double lo, double hi) {
    // The 3 % margin keeps the extreme values off the axis edges. For equal bounds it is 0, so 0.5
    // is used instead, which still leaves a non-zero span.
    double margin = std::fabs(hi - lo) * 0.03;
    if (margin == 0.0)
        margin = 0.5;
    lo -= margin;
    hi += margin;
    const double span = std::fabs(hi - lo);
    const double exponent = std::floor(std::log10(span));
    // A span of infinity or NaN (non-finite input) has no decade; treat it as 10^0 rather than
    // converting an unrepresentable value to int.
    const int e = std::isfinite(exponent) ? static_cast<int>(exponent) : 0;
    const double g = std::pow(10.0, e);

    double raw;
    // Example: lo 0 and hi 100 widen to -3 and 103, a span of 106, so e is 2 and g is 100. The
    // span falls in [g, 2g), so raw is 200, the step is 20 and the label template is "###0.###".
    // For lo = hi = 5 the span is 1 and e is 0, so the step is 0.2 and the template is "###0.0".
    if (span >= 5 * g && span < 10 * g)
        raw = 10 * g;
    else if (span >= 2 * g && span < 5 * g)
        raw = 5 * g;
    else if (span >= g && span < 2 * g)
        raw = 2 * g;
    else if (span >= g)
        raw = 1.0;
    else if (span < 0.5 * g)
        raw = 1.0;
    else
        raw = g;

    TAxisScale scale;
    scale.Min = lo;
    scale.Max = hi;
    scale.Step = std::fabs(raw / 10);

    if (e > 0) {
        scale.LabelFormat = QStringLiteral("###0.###");
    } else {
        // "###0." followed by one zero more than the decades below one.
        scale.LabelFormat = QStringLiteral("###0.") + QString(std::abs(e) + 1, u'0');
    }
    return scale;
}

QString FormatFloat(const QString &format, double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    // The span from the first to the last "0" or "#" is the numeric body. A template with no
    // placeholder falls back to 15 significant digits.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (IsPlaceholder(format[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return QString::number(value, 'g', 15);

    const QString prefix = format.left(first);
    const QString suffix = format.mid(last + 1);
    const QString body = format.mid(first, last - first + 1);
    const qsizetype point = body.indexOf(u'.');
    const QString intPart = point < 0 ? body : body.left(point);
    const QString fracPart = point < 0 ? QString() : body.mid(point + 1);

    // minInt counts the forced integer digits. maxFrac counts every fractional placeholder, and
    // minFrac is the position of the last fractional "0". Example: "0.0#" gives 1, 2 and 1.
    int minInt = 0;
    for (QChar c : intPart)
        if (c == u'0')
            ++minInt;
    int maxFrac = 0, minFrac = 0;
    for (qsizetype i = 0; i < fracPart.size(); ++i) {
        if (IsPlaceholder(fracPart[i])) {
            ++maxFrac;
            if (fracPart[i] == u'0')
                minFrac = maxFrac;
        }
    }

    QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    QString whole = digits, frac;
    if (const qsizetype dot = digits.indexOf(u'.'); dot >= 0) {
        whole = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    // Trailing zeros are dropped only down to minFrac. Example: "#.##" with 3.5 gives "3.50",
    // which becomes "3.5"; with 0.25 the lone "0" is cleared, giving the separator followed by
    // "25".
    while (frac.size() > minFrac && frac.endsWith(u'0'))
        frac.chop(1);
    if (whole == QLatin1String("0") && minInt == 0)
        whole.clear();
    if (whole.size() < minInt)
        whole = QString(minInt - whole.size(), u'0') + whole;

    // A negative value that rounds to all zeros gets no minus sign. Example: "0.0#" with -0.004
    // gives "0.00", trimmed to "0.0" with no sign.
    const bool isZero = whole.count(u'0') == whole.size() && frac.count(u'0') == frac.size();
    QString text = whole;
    if (!frac.isEmpty())
        text += DecimalSeparator() + frac;
    if (value < 0 && !isZero)
        text.prepend(u'-');
    return prefix + text + suffix;
}

}  // namespace mervalo
