/*
 * Picks the session's decimal separator once, from the user setting or else the language code, and
 * keeps it in an atomic that any thread may read. It also offers helpers that build locales and
 * rewrite typed text to follow that separator. ChooseDecimalSeparator is meant to run at start;
 * until it does, every reader sees ".".
 */
#include "common/DecimalSeparator.h"

#include "common/Settings.h"

#include <QStringList>
#include <atomic>

namespace mervalo {

namespace {

// Relaxed ordering is enough for one character: a reader sees either the old or the new separator
// whole.
std::atomic<char16_t> gSeparator{u'.'};

}  // namespace

// Cutting at the first "_", then "-", then "." keeps only the language, so "pl_PL.UTF-8" gives
// "pl" and "DE" gives "de"; an empty code matches no entry and gives ".".
QChar DecimalSeparatorForLanguage(const QString &languageCode) {
    // "pl", "pl_PL", "pl-PL" and "pl.UTF-8" all name Polish.
    const QString language = languageCode.section(QLatin1Char('_'), 0, 0)
                                 .section(QLatin1Char('-'), 0, 0)
                                 .section(QLatin1Char('.'), 0, 0)
                                 .trimmed()
                                 .toLower();
    static const QStringList commaLanguages = {QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
                                               QStringLiteral("hu"), QStringLiteral("pl"), QStringLiteral("ro")};
    return commaLanguages.contains(language) ? QLatin1Char(',') : QLatin1Char('.');
}

QChar ChooseDecimalSeparator(const QString &languageCode) {
    const QString chosen =
        Settings::user().value(QString::fromLatin1(kDecimalSeparatorSetting)).toString().trimmed();
    // Trimming lets " , " count as ","; any other text, an empty one included, falls back to the
    // language's convention.
    const QChar separator = chosen == QLatin1String(".") || chosen == QLatin1String(",")
                                ? chosen.front()
                                : DecimalSeparatorForLanguage(languageCode);
    SetDecimalSeparator(separator);
    return separator;
}

QChar DecimalSeparator() { return QChar(gSeparator.load(std::memory_order_relaxed)); }

void SetDecimalSeparator(QChar separator) { gSeparator.store(separator.unicode(), std::memory_order_relaxed); }

QLocale NumberLocale() {
    // Only the separator matters: digits and the minus sign are the same in both.
    QLocale locale = DecimalSeparator() == QLatin1Char(',') ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// Every occurrence of the other separator is replaced: with "," chosen, "1.5" becomes "1,5" and
// "1,000.5" becomes "1,000,5".
QString WithDecimalSeparator(QString text) {
    const QChar other = DecimalSeparator() == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    text.replace(other, DecimalSeparator());
    return text;
}

}  // namespace mervalo
