// The serial port, baud rate and period choices of the installation form and the settings pages.

#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "configui/PortChoices.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

// With an empty directory the scan yields only "[none]", and that text parses to -1, so "no port"
// never looks like a real port number.
TEST(PortChoices, NoSerialDeviceListsNoneWhichIsNoPortNumber) {
    ClearSettings();
    const QString dir = FreshDir(QStringLiteral("ports-none"));
    EXPECT_EQ(ScanPortItems(dir), QStringList{QStringLiteral("[none]")});
    EXPECT_EQ(PortNumberOf(QStringLiteral("[none]")), -1);
}

TEST(PortChoices, EveryMappedDeviceIsListedByItsPortNumber) {
    ClearSettings();
    const QString dir = FreshDir(QStringLiteral("ports-some"));
    // Empty files are enough for the scan to list a name. "ttyX" gets no item, so the three other
    // names give COM1 to COM3.
    for (const char *name : {"ttyS0", "ttyUSB0", "ttyACM2", "ttyX"}) {
        QFile f(QDir(dir).filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ScanPortItems(dir), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")}));
    // A port set by path (a pseudo-terminal of the simulator, say) is listed too.
    Settings::user().setValue(SerialPortSettingName(7), QStringLiteral("/tmp/devsim-link"));
    // A user setting for port 7 adds COM7 even though there is no seventh device in the directory.
    EXPECT_TRUE(ScanPortItems(dir).contains(QStringLiteral("COM7")));
    // The setting is cleared here so that port 7 cannot leak into the rows below or into later
    // tests.
    ClearSettings();
    struct Row {
        const char *text;
        int port;
    } rows[] = {{"COM3", 3}, {"com12", 12}, {"COMCOM4", 4}, {"COM", -1}, {"x3", -1}};
    for (const Row &r : rows) EXPECT_EQ(PortNumberOf(QString::fromLatin1(r.text)), r.port) << r.text;
}

TEST(PortChoices, PeriodIsTheFirstNotShorterThanAsked) {
    struct Row {
        int seconds;
        const char *text;
    } rows[] = {{0, "15 min"}, {900, "15 min"}, {1000, "30 min"}, {3600, "1  h"}, {43201, "18 h"}, {604800, "7  d"}};
    for (const Row &r : rows) {
        const int i = PeriodIndexFor(r.seconds);
        ASSERT_GE(i, 0) << r.seconds;
        EXPECT_STREQ(kPeriods[i].Text, r.text) << r.seconds;
    }
    EXPECT_EQ(PeriodIndexFor(700000), -1);
}
