/*
 * Checks how the decimal separator is chosen: from the interface language code, or from a stored
 * user setting that overrides it when it holds a dot or a comma. Each test clears the settings
 * before and after, and resets the shared separator to a dot, so one test's choice does not reach
 * the next.
 */
#include "common/DecimalSeparator.h"
#include "common/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace mervalo;

namespace {

class DecimalSeparatorChoice : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    void TearDown() override {
        test::ClearSettings();
        SetDecimalSeparator(u'.');
    }
    static void SetUserChoice(const QString &value) {
        QSettings s = Settings::user();
        s.setValue(QString::fromLatin1(kDecimalSeparatorSetting), value);
    }
};

}  // namespace

// Region suffixes and upper case still pick by language, and empty or unknown codes give a dot.
TEST_F(DecimalSeparatorChoice, TheInterfaceLanguageDecidesByItsConvention) {
    const struct {
        const char *Code;
        char Separator;
    } cases[] = {{"en", '.'}, {"de", ','}, {"es", ','}, {"fr", ','}, {"hu", ','}, {"pl", ','}, {"ro", ','},
                 {"pl_PL", ','}, {"de-AT", ','}, {"FR", ','}, {"en_GB", '.'}, {"", '.'}, {"xx", '.'}};
    for (const auto &c : cases) {
        EXPECT_EQ(ChooseDecimalSeparator(QString::fromLatin1(c.Code)), QLatin1Char(c.Separator)) << c.Code;
        // Choosing also sets the value DecimalSeparator returns afterwards.
        EXPECT_EQ(DecimalSeparator(), QLatin1Char(c.Separator)) << c.Code;
    }
}

TEST_F(DecimalSeparatorChoice, TheUserSettingOverridesTheLanguageAndNonsenseIsIgnored) {
    SetUserChoice(QStringLiteral(","));
    EXPECT_EQ(ChooseDecimalSeparator(QStringLiteral("en")), QLatin1Char(','));
    SetUserChoice(QStringLiteral("."));
    EXPECT_EQ(ChooseDecimalSeparator(QStringLiteral("de")), QLatin1Char('.'));
    // A semicolon, like an empty setting below, is ignored, and the language decides.
    SetUserChoice(QStringLiteral(";"));
    EXPECT_EQ(ChooseDecimalSeparator(QStringLiteral("de")), QLatin1Char(','));
    SetUserChoice(QString());
    EXPECT_EQ(ChooseDecimalSeparator(QStringLiteral("en")), QLatin1Char('.'));
}
