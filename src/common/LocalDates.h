#pragma once
// Dates and times on screen as the interface language writes them, from its QLocale: one long
// form (month and weekday names, for sentences) and one short form (digits, a four-digit year,
// the time with seconds), the same wherever they appear. Files and exports keep ISO
// (DateTime.h).

#include "common/DateTime.h"

#include <QLocale>
#include <QString>

namespace mervalo {

// The locale of the language chosen at start (CurrentLanguage()).
QLocale InterfaceLocale();

// "2024. május 3., péntek 14:05" (hu), "Friday, May 3, 2024 2:05 PM" (en).
QString LongDateTimeText(TDateTime value);
// "2024. 05. 03. 14:05:09" (hu), "03.05.2024 14:05:09" (de), "5/3/2024 2:05:09 PM" (en).
QString ShortDateTimeText(TDateTime value);

// The short form's parts as QDateTime patterns of the locale given.
QString ShortDatePattern(const QLocale &locale);
QString TimePattern(const QLocale &locale);  // with seconds

}  // namespace mervalo
