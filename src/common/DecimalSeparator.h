#pragma once
// The decimal separator of every number the terminal shows or writes (tables, gauges, reports,
// cursors, exports). It is chosen once at start from the interface language's convention, or
// from the user setting "DecimalSeparator" ("." or ","), and stays the same for the whole
// session: the same value must never be shown two ways, and an export must not depend on what
// was clicked before it.

#include <QChar>
#include <QLocale>
#include <QString>

namespace mervalo {

inline constexpr const char *kDecimalSeparatorSetting = "DecimalSeparator";

// The convention of an interface language code ("de", "pl_PL", ...): "," for de, es, fr, hu,
// pl and ro; "." for English and any other code.
QChar DecimalSeparatorForLanguage(const QString &languageCode);

// Start-up: the user setting when it holds "." or ",", otherwise the language's convention.
// Sets the separator and returns it.
QChar ChooseDecimalSeparator(const QString &languageCode);

// The separator chosen at start ("." until then). Any thread.
QChar DecimalSeparator();

// Start-up and tests only; nothing changes the separator during a session.
void SetDecimalSeparator(QChar separator);

// A locale that writes and reads numbers with the chosen separator and without digit grouping,
// for entry fields that would otherwise follow the system's locale (spin boxes).
QLocale NumberLocale();

// A typed number with either separator as the chosen one writes it (blanks kept).
QString WithDecimalSeparator(QString text);

}  // namespace mervalo
