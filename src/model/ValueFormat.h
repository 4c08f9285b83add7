#pragma once
// Value formats shared by the channel model, tables, charts and reports: a channel's decimal
// divisor, its display template and its number of decimals, and the "nice" range and tick
// step of a chart's value axis. Numbers are written with the decimal separator chosen at start
// (common/DecimalSeparator.h), never the C locale's.

#include "common/DecimalSeparator.h"

#include <QChar>
#include <QString>
#include <cstdint>

namespace mervalo {

// Divisors outside 1, 10, ..., 1000000000 behave as 100.
QString DivisorToFormat(std::int32_t divisor);
int DivisorToDecimals(std::int32_t divisor);
// Exact comparison (case and length); anything else gives 100.
std::int32_t FormatToDivisor(const QString &format);

struct TAxisScale {
    double Min = 0;
    double Max = 0;
    double Step = 0;
    QString LabelFormat;
};

// Widens [lo, hi] by a 3 % margin and picks a tick step of 1, 2 or 5 times a power of ten. The
// label template uses "." as its decimal point, as every template does; the decimal separator
// stays as it was chosen at start.
TAxisScale ScaleAxis(double lo, double hi);

// Formats with a number template of "0" (digit always shown) and "#" (digit shown when
// significant) placeholders and "." as the decimal point, rounding half away from zero; text
// before the first and after the last placeholder is kept. The decimal point is written as
// the separator chosen at start.
QString FormatFloat(const QString &format, double value);

}  // namespace mervalo
