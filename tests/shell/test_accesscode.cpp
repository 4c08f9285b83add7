/*
 * Checks access-code verification: the shipped code matches only exactly and case-sensitively, a
 * salted hash stored under "AccessCode" in system settings replaces it, and stored text of the
 * wrong shape never matches. Settings are cleared before and after each test, so a hash stored by
 * one test cannot change another.
 */
#include "shell/AccessCode.h"

#include "common/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace mervalo {
namespace {

class AccessCodeTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    void TearDown() override { test::ClearSettings(); }
};

TEST_F(AccessCodeTest, ShippedCodeMatchesExactlyAndCaseSensitively) {
    EXPECT_TRUE(VerifyAccessCode(QStringLiteral("mervalo engineer")));
    EXPECT_FALSE(VerifyAccessCode(QStringLiteral("Mervalo engineer")));
    EXPECT_FALSE(VerifyAccessCode(QStringLiteral("mervalo engineer ")));
    // An empty input is rejected as well.
    EXPECT_FALSE(VerifyAccessCode(QString()));
}

TEST_F(AccessCodeTest, SettingReplacesTheCodeAndHoldsNoClearText) {
    const QString hash = HashAccessCode(QStringLiteral("plant override"));
    EXPECT_FALSE(hash.contains(QStringLiteral("plant")));
    // A fresh salt each time: the same code never gives the same stored text twice.
    EXPECT_NE(hash, HashAccessCode(QStringLiteral("plant override")));
    {
        QSettings s = Settings::system();
        s.setValue(QStringLiteral("AccessCode"), hash);
        // sync() writes the value out before VerifyAccessCode reads the settings.
        s.sync();
    }
    EXPECT_TRUE(VerifyAccessCode(QStringLiteral("plant override")));
    EXPECT_FALSE(VerifyAccessCode(QStringLiteral("mervalo engineer")));
}

TEST_F(AccessCodeTest, MalformedStoredHashesNeverMatch) {
    const QString good = HashAccessCode(QStringLiteral("x"));
    // The list covers an empty string, one field, an unknown scheme, a count of 0, a non-numeric
    // count, and a real hash whose last '$' field has been replaced.
    const QStringList bad = {QString(), QStringLiteral("x"), QStringLiteral("md5$1$YQ==$YQ=="),
                             QStringLiteral("pbkdf2-sha256$0$YQ==$YQ=="), QStringLiteral("pbkdf2-sha256$abc$YQ==$YQ=="),
                             good.section(QLatin1Char('$'), 0, 2) + QStringLiteral("$YQ==")};
    for (const QString &stored : bad) EXPECT_FALSE(MatchesAccessCodeHash(QStringLiteral("x"), stored)) << stored.toStdString();
    EXPECT_TRUE(MatchesAccessCodeHash(QStringLiteral("x"), good));
}

}  // namespace
}  // namespace mervalo
