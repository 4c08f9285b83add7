#pragma once
// The one call every shown text goes through. Source texts are English message ids; the
// catalog of the language chosen at start-up (system-scope setting "lang") translates them.
// A language without a catalog, or a text missing from it, stays English.
//
// The texts are collected from the code by xgettext (scripts/translations), which finds them
// only as string literals inside these calls: write Translate("Text"), never
// Translate(variable), unless the literal itself is marked with TranslateLater.

#include <QString>

namespace mervalo {

// Selects the language: looks for <catalogRoot>/<lang>/LC_MESSAGES/mervalo.mo.
// Returns false (and keeps English) when there is no catalog for the code. With a catalog,
// Qt's own texts (standard dialogs, edit menus) follow too where Qt ships that language.
bool SelectLanguage(const QString &lang, const QString &catalogRoot);
// Reads "lang" from the system scope (default "en") and selects it from the program's
// catalogs (CatalogRoot(): beside it in the build tree, else the installed share/locale).
bool SelectLanguageFromSettings();
QString CurrentLanguage();
// The folder the catalogs are looked for in (the last one selected from, else the default
// beside the program), as an absolute path.
QString CatalogFolder();

QString Translate(const char *englishText);
QString Translate(const QString &englishText);
// Plural forms: n picks singular or plural as the language's rules say.
QString TranslatePlural(const char *singular, const char *plural, long n);
// For an English text that means two things: the context (a few words, never shown) keeps
// the two apart in the catalogs, e.g. TranslateContext("tank style", "Horizontal").
QString TranslateContext(const char *context, const char *englishText);

// Marks a literal kept in a table for the catalogs; the code translates it later, when it is
// shown, with Translate(tableEntry).
constexpr const char *TranslateLater(const char *englishText) { return englishText; }

}  // namespace mervalo
