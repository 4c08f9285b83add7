#include "common/LocalDates.h"
#include "common/Translate.h"

#include <gtest/gtest.h>

using namespace mervalo;

namespace {

const QString kCatalogs = QStringLiteral(MERVALO_BIN_DIR "/locale");

class LocalDates : public ::testing::Test {
protected:
    void TearDown() override {
        SelectLanguage(QStringLiteral("en"), kCatalogs);
        QLocale::setDefault(system_);
    }
    const QLocale system_;
};

}  // namespace

// The long and short forms follow the chosen language (not the system's), month and weekday
// names included, with a four-digit year and the seconds in the short form.
TEST_F(LocalDates, LongAndShortFormsFollowTheInterfaceLanguage) {
    const TDateTime t = EncodeDateTime(2024, 5, 3, 14, 5, 9);
    const struct {
        const char *Lang;
        const char *Long;   // part of the long form
        const char *Short;  // part of the short form
    } cases[] = {
        {"hu", "2024. május 3.", "2024"},       {"de", "3. Mai 2024", "03.05.2024 14:05:09"},
        {"ro", "3 mai 2024", "03.05.2024 14:05:09"}, {"fr", "3 mai 2024", "03/05/2024 14:05:09"},
        {"es", "3 de mayo de 2024", "2024"},     {"pl", "3 maja 2024", "2024 14:05:09"},
        {"en", "May 3, 2024", "5/3/2024"},
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto &c : cases) {
        ASSERT_TRUE(SelectLanguage(QLatin1String(c.Lang), kCatalogs)) << c.Lang;
        const QString longText = LongDateTimeText(t), shortText = ShortDateTimeText(t);
        EXPECT_TRUE(longText.contains(QString::fromUtf8(c.Long))) << c.Lang << ": " << longText.toStdString();
        EXPECT_TRUE(longText.contains(QStringLiteral("14:05")) || longText.contains(QStringLiteral("2:05")))
            << c.Lang << ": " << longText.toStdString();
        EXPECT_TRUE(shortText.contains(QString::fromUtf8(c.Short))) << c.Lang << ": " << shortText.toStdString();
        EXPECT_TRUE(shortText.contains(QStringLiteral(":05:09"))) << c.Lang << ": " << shortText.toStdString();
        EXPECT_FALSE(shortText.contains(QStringLiteral("May"))) << c.Lang;
    }
}
