/*
 * Tests language selection. A chosen catalog translates plain texts, month names, plural forms and
 * texts bound to a context, and gives back the source text where it has no entry. Selecting a
 * language also switches Qt's own catalog, and the language can be read from the system-scope
 * settings. Further cases check the shipped catalogs of every language for the address-reset
 * warning, corrected English wording and singular counts.
 */
#include "common/DateTime.h"
#include "common/Settings.h"
#include "common/Translate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <gtest/gtest.h>

using namespace mervalo;

class Translation : public ::testing::Test {
protected:
    // Restores English after each test so the selection does not leak into later tests.
    void TearDown() override { SelectLanguage(QStringLiteral("en"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)); }
};

TEST_F(Translation, CatalogTranslatesTextsDatesAndPlurals) {
    ASSERT_TRUE(SelectLanguage(QStringLiteral("pl"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)));
    EXPECT_EQ(Translate("Connection closed by server."), QStringLiteral("Połączenie zamknięte przez serwer."));
    // A text the catalog lacks comes back unchanged.
    EXPECT_EQ(Translate("Not in the catalog"), QStringLiteral("Not in the catalog"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("d mmmm"), EncodeDate(2024, 5, 3)), QStringLiteral("3 Maj"));
    // Polish takes different forms for 3 and 5; the chosen form is returned with %1 still
    // unfilled.
    EXPECT_EQ(TranslatePlural("%1 channel", "%1 channels", 3), QStringLiteral("%1 kanały"));
    EXPECT_EQ(TranslatePlural("%1 channel", "%1 channels", 5), QStringLiteral("%1 kanałów"));
}

TEST_F(Translation, ContextKeepsTwoMeaningsOfOneTextApart) {
    ASSERT_TRUE(SelectLanguage(QStringLiteral("pl"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)));
    EXPECT_EQ(TranslateContext("tank style", "Horizontal"), QStringLiteral("Poziomy"));
    EXPECT_EQ(TranslateContext("orientation", "Horizontal"), QStringLiteral("Poziomo"));
    // Entries stored under a context are not found by a plain Translate, nor under another
    // context.
    EXPECT_EQ(Translate("Horizontal"), QStringLiteral("Horizontal"));  // no entry without a context
    EXPECT_EQ(TranslateContext("other", "Horizontal"), QStringLiteral("Horizontal"));
}

TEST_F(Translation, QtsOwnTextsFollowTheLanguage) {
    // Standard buttons of Qt's dialogs take their captions from Qt's catalog of the language.
    const QString qtCatalogs = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The test depends on Qt's Polish catalog being present in Qt's translations path.
    ASSERT_TRUE(QFileInfo::exists(qtCatalogs + QStringLiteral("/qtbase_pl.qm"))) << "scripts/setup installs qt6-translations-l10n";
    ASSERT_TRUE(SelectLanguage(QStringLiteral("pl"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));
    // "xx" has no catalog, and selecting it drops Qt's Polish texts too, so the caption is English
    // again.
    SelectLanguage(QStringLiteral("xx"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(Translation, LanguageWithoutCatalogStaysEnglish) {
    // SelectLanguage reports false when no catalog exists, and every lookup then returns its
    // source text, the singular for a count of 1.
    EXPECT_FALSE(SelectLanguage(QStringLiteral("xx"), QString::fromUtf8(MERVALO_TEST_LOCALE_DIR)));
    EXPECT_EQ(Translate("Connection closed by server."), QStringLiteral("Connection closed by server."));
    EXPECT_EQ(TranslatePlural("%1 channel", "%1 channels", 1), QStringLiteral("%1 channel"));
    EXPECT_EQ(TranslateContext("tank style", "Horizontal"), QStringLiteral("Horizontal"));
}

TEST_F(Translation, LanguageComesFromTheSystemScopeSetting) {
    {
        // Each QSettings lives in its own block, so the change is written out when it is
        // destroyed, before SelectLanguageFromSettings reads it.
        QSettings s = Settings::system();
        s.setValue(QStringLiteral("lang"), QStringLiteral("de"));
    }
    SelectLanguageFromSettings();
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("de"));
    {
        QSettings s = Settings::system();
        s.remove(QStringLiteral("lang"));
    }
    SelectLanguageFromSettings();
    // With the key removed, the selection falls back to English.
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("en"));
}

// The address-reset warning points at the button that exists, in the words of that button, in
// every language; English reads in the English catalog's words, not the source's.
TEST_F(Translation, TheResetWarningNamesTheScanButtonInEveryLanguage) {
    const char *warning =
        "Attention !\n\r%1 will reset the addresses of all devices in the network.\n\rAre You sure ?\n\r\n\r"
        "Attention !\n\rIf You had installed devices system before, You can use option "
        "\"Searching units in the configurated network\"";
    // Each shipped catalog must name the caption its own catalog gives "Scan network", and must
    // not keep the source's wording.
    for (const char *lang : {"en", "de", "es", "fr", "hu", "pl", "ro"}) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(SelectLanguage(QString::fromLatin1(lang), QStringLiteral(MERVALO_BIN_DIR "/locale")));
        const QString text = Translate(warning);
        EXPECT_TRUE(text.contains(Translate("Scan network"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("configurated"))) << text.toStdString();
    }
    ASSERT_TRUE(SelectLanguage(QStringLiteral("en"), QStringLiteral(MERVALO_BIN_DIR "/locale")));
    // The English catalog replaces the source's spelling and wording, so English output is not the
    // source text.
    EXPECT_EQ(Translate("Incorect password"), QStringLiteral("Incorrect password"));
    EXPECT_EQ(Translate("Type's definitions loaded"), QStringLiteral("Type definitions loaded"));
    EXPECT_EQ(Translate("Are you sure that You want to delete this unit?"), QStringLiteral("Do you want to remove this unit?"));
    // The wide spacing in the source text collapses to single spaces in the English catalog.
    EXPECT_EQ(TranslatePlural("System found:       %d       device.", "System found:       %d       devices.", 1),
              QStringLiteral("System found: %d device."));
}

// Counts read right in every language: one device is not "1 ... Geräte".
TEST_F(Translation, ACountOfOneTakesTheSingularInEveryLanguage) {
    struct Case {
        const char *lang;
        const char *one;  // "System found" for 1
    };
    for (const Case &c : {Case{"de", "Im System gefunden: %d Gerät."}, Case{"es", "Encontrado en el sistema: %d dispositivo."},
                          Case{"pl", "Znaleziono w systemie: %d urządzenie."}, Case{"ro", "Găsit în sistem: %d dispozitiv."}}) {
        SCOPED_TRACE(c.lang);
        ASSERT_TRUE(SelectLanguage(QString::fromLatin1(c.lang), QStringLiteral(MERVALO_BIN_DIR "/locale")));
        // A count of 1 must pick the singular form in each language.
        EXPECT_EQ(TranslatePlural("System found:       %d       device.", "System found:       %d       devices.", 1),
                  QString::fromUtf8(c.one));
        // The forms for 1 and 5 must differ, so each catalog carries more than one plural form for
        // this text.
        EXPECT_NE(TranslatePlural("%1 local configuration change laid over the main definitions.",
                                  "%1 local configuration changes laid over the main definitions.", 1),
                  TranslatePlural("%1 local configuration change laid over the main definitions.",
                                  "%1 local configuration changes laid over the main definitions.", 5));
    }
}
