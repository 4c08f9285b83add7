/*
 * Builds on-screen date-time texts from the interface language's QLocale. The short patterns are
 * widened to a four-digit year and to seconds, so the short form reads the same wherever it
 * appears.
 */
#include "common/LocalDates.h"

#include "common/Translate.h"

namespace mervalo {

QLocale InterfaceLocale() { return QLocale(CurrentLanguage()); }

QString ShortDatePattern(const QLocale &locale) {
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // Two-digit years read ambiguously in a log that spans decades.
    if (!pattern.contains(QStringLiteral("yyyy"))) pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return pattern;
}

QString TimePattern(const QLocale &locale) {
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm" becomes "HH:mm:ss"; a pattern containing any "s" is kept as it is.
    if (!pattern.contains(QLatin1Char('s'))) pattern.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return pattern;
}

QString LongDateTimeText(TDateTime value) {
    const QLocale locale = InterfaceLocale();
    const QDateTime dt = ToQDateTime(value);
    return locale.toString(dt.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}

QString ShortDateTimeText(TDateTime value) {
    const QLocale locale = InterfaceLocale();
    const QDateTime dt = ToQDateTime(value);
    return locale.toString(dt.date(), ShortDatePattern(locale)) + QLatin1Char(' ') +
           locale.toString(dt.time(), TimePattern(locale));
}

}  // namespace mervalo
