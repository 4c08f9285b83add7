// The settings page's values without widgets: port texts, time truncation, the time-out rule
// and the report option bits, as they reach the parameters and the store.

#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "configui/SettingsTree.h"
#include "model/ModelPorts.h"
#include "model/Params.h"
#include "support/TestEnvironment.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Every save returns 0 and does nothing, except WriteParam, which records name and value. A
// repeated name keeps its last value.
class ParamRecorder : public TConfigStore {
public:
    int SaveUnit(const TUnitV4 &) override { return 0; }
    int SaveInUnit(const TInUnitV4 &) override { return 0; }
    int SaveOutUnit(const TOutUnitV4 &) override { return 0; }
    int SaveAlarmUnits(const TUnitV4 &) override { return 0; }
    int SaveGroup(const TGroup &) override { return 0; }
    int DeleteGroup(std::int32_t) override { return 0; }
    int AddGroupMember(std::int32_t, std::int32_t) override { return 0; }
    int DeleteGroupMember(std::int32_t, std::int32_t) override { return 0; }
    int WriteParam(const QString &name, std::int32_t value) override {
        params[name] = value;
        return 0;
    }
    QMap<QString, std::int32_t> params;
};

class SettingsTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // InitTexts builds the categories and rows first; LoadValues then fills the values from
        // params.
        tree.InitTexts(cats);
        params.Port = 2;
        params.BaudRate = 9600;
        params.Timeout = 500;
        params.MeasTime = 900;
        params.MeasBaseTime = 0;
        params.RepOptions = 0;
        tree.LoadValues(cats, params);
    }
    QString &Value(TsettingsRow r) { return cats[std::size_t(r.Category)].Settings[std::size_t(r.Row)].Value; }

    // The port choices are "none" followed by one entry per device, so Port 2 shows as the second
    // device, "COM2 (/dev/ttyUSB0)".
    TsettingsTree tree{QStringList{QStringLiteral("none")} + SerialPortChoices({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}),
                       BaudChoices()};
    TarrayRootLevel cats;
    TParams params;
};

}  // namespace

TEST(SettingsPorts, PortNumberIsTheNumberAfterTheFirstCom) {
    // Unlike PortNumberOf, this parse is case-sensitive and gives 0 on failure. Digits must follow
    // "COM" directly ("COM 4" gives 0), a prefix before it is allowed ("xCOM12" gives 12), and the
    // first "COM" wins ("COM7COM8" gives 7).
    const std::pair<const char *, int> cases[] = {{"none", 0},       {"COM3 (/dev/ttyUSB0)", 3}, {"com3", 0}, {"COM", 0},
                                                  {"xCOM12", 12},    {"COM 4", 0},              {"COM7COM8", 7}};
    for (const auto &[text, port] : cases) EXPECT_EQ(PortFromText(QString::fromLatin1(text)), port) << text;
}

TEST(SettingsPorts, ChoicesNameEachDeviceOrSayNone) {
    // No devices give "[none]"; with 70 devices the list is capped at 64 entries.
    EXPECT_EQ(SerialPortChoices({}), QStringList{QStringLiteral("[none]")});
    EXPECT_EQ(SerialPortChoices({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}),
              (QStringList{QStringLiteral("COM1 (/dev/ttyS0)"), QStringLiteral("COM2 (/dev/ttyUSB0)")}));
    QStringList many;
    for (int i = 0; i < 70; ++i) many << QStringLiteral("/dev/ttyS%1").arg(i);
    EXPECT_EQ(SerialPortChoices(many).size(), 64);
}

// The port shows the device the installation opens: a user setting "SerialPort<n>" (a
// simulator's pseudo-terminal) before the n-th device, also for a port beyond the devices.
TEST(SettingsPorts, ChoicesShowTheDeviceTheSettingNames) {
    // User settings are cleared before and after, so the SerialPort settings affect no other test.
    test::ClearSettings();
    Settings::user().setValue(SerialPortSettingName(1), QStringLiteral("/tmp/demo-line"));
    Settings::user().setValue(SerialPortSettingName(4), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(SerialPortChoices({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}),
              (QStringList{QStringLiteral("COM1 (/tmp/demo-line)"), QStringLiteral("COM2 (/dev/ttyUSB0)"),
                           QStringLiteral("COM4 (/dev/pts/7)")}));
    // Even with no devices, ports set by a user setting are listed.
    EXPECT_EQ(SerialPortChoices({}), (QStringList{QStringLiteral("COM1 (/tmp/demo-line)"), QStringLiteral("COM4 (/dev/pts/7)")}));
    test::ClearSettings();
}

TEST(SettingsTimes, SecondsShowAsTimeOfDayAndOutOfRangeAsQuarterHour) {
    // Seconds within one day show as hh:mm:ss, while 86400 and negative values fall back to 900 s,
    // "00:15:00".
    EXPECT_EQ(SecondsToTimeText(3661), QStringLiteral("01:01:01"));
    EXPECT_EQ(SecondsToTimeText(86399), QStringLiteral("23:59:59"));
    EXPECT_EQ(SecondsToTimeText(86400), QStringLiteral("00:15:00"));
    EXPECT_EQ(SecondsToTimeText(-5), QStringLiteral("00:15:00"));
}

TEST_F(SettingsTreeTest, LoadShowsPortChoiceAndCheckedReportOptions) {
    EXPECT_EQ(Value(kPortRow), QStringLiteral("COM2 (/dev/ttyUSB0)"));
    params.Port = 0;
    // RepOptions 5 sets bits 0 and 2, so choices 0 and 2 are checked. The export row shows their
    // texts joined by a comma.
    params.RepOptions = 5;
    tree.LoadValues(cats, params);
    EXPECT_EQ(Value(kPortRow), QStringLiteral("none"));
    EXPECT_EQ(Value(kMeasureRow), QStringLiteral("00:15:00"));
    const auto &choices = cats[2].Settings[0].Choices;
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_TRUE(choices[0].Flags & kChoiceSelected);
    EXPECT_FALSE(choices[1].Flags & kChoiceSelected);
    EXPECT_TRUE(choices[2].Flags & kChoiceSelected);
    EXPECT_EQ(Value(kExportRow), QStringLiteral("Exclude Min/Max info,Separate date and time"));
}

TEST_F(SettingsTreeTest, ApplyTruncatesTimesUnlessHighSpeedLogging) {
    struct Case {
        const char *measure;
        const char *base;
        bool hsl;
        int measureSeconds;
        int baseSeconds;
    };
    // Without high-speed logging, times are cut to whole minutes: 02:15:59 becomes 8100 and
    // 00:00:59 becomes 0. The measure time is raised to at least 60, so 30 gives 60. With it, the
    // measure time keeps its seconds (5445) and the base time is 0.
    const Case cases[] = {{"00:00:30", "02:15:59", false, 60, 8100},
                          {"00:00:30", "00:00:00", true, 30, 0},
                          {"01:30:45", "00:00:59", false, 5400, 0},
                          {"01:30:45", "00:00:00", true, 5445, 0}};
    for (const Case &c : cases) {
        Value(kMeasureRow) = QString::fromLatin1(c.measure);
        Value(kBaseTimeRow) = QString::fromLatin1(c.base);
        tree.ApplyValues(cats, params, c.hsl);
        EXPECT_EQ(params.MeasTime, c.measureSeconds) << c.measure << " hsl " << c.hsl;
        EXPECT_EQ(params.MeasBaseTime, c.baseSeconds) << c.base;
    }
}

TEST_F(SettingsTreeTest, ApplyRefusesShortTimeoutAndBadNumbersAndStoresTheOldOnes) {
    Value(kPortRow) = QStringLiteral("none");
    // A 50 ms time-out is refused and keeps 500, and "fast" is not a number, so BaudRate keeps
    // 9600. "none" still sets the port to 0.
    Value(kTimeoutRow) = QStringLiteral("50");
    Value(kBaudRow) = QStringLiteral("fast");
    tree.ApplyValues(cats, params, false);
    EXPECT_EQ(params.Port, 0);
    EXPECT_EQ(params.Timeout, 500);
    EXPECT_EQ(params.BaudRate, 9600);
    // 100 ms is the smallest time-out accepted.
    Value(kTimeoutRow) = QStringLiteral("100");
    Value(kBaudRow) = QStringLiteral("19200");
    tree.ApplyValues(cats, params, false);
    EXPECT_EQ(params.Timeout, 100);
    EXPECT_EQ(params.BaudRate, 19200);

    ParamRecorder store;
    // Store writes every parameter by name and returns 0. MesureBaseTime is written although it is
    // 0, and a null store gives -1.
    ASSERT_EQ(TsettingsTree::Store(params, &store), 0);
    EXPECT_EQ(store.params.value(QStringLiteral("COMPort"), -1), 0);
    EXPECT_EQ(store.params.value(QStringLiteral("TimeOut")), 100);
    EXPECT_EQ(store.params.value(QStringLiteral("BaudRate")), 19200);
    EXPECT_EQ(store.params.value(QStringLiteral("MesureTime")), 900);
    EXPECT_TRUE(store.params.contains(QStringLiteral("MesureBaseTime")));
    EXPECT_EQ(TsettingsTree::Store(params, nullptr), -1);
}

TEST_F(SettingsTreeTest, CheckedExportOptionsBecomeReportOptionBits) {
    auto &choices = cats[2].Settings[0].Choices;
    // Checking choice i sets bit 1 << i: choices 1 and 2 give 2 + 4 = 6, which is then written as
    // RepOptions.
    choices[1].Flags |= kChoiceSelected;
    choices[2].Flags |= kChoiceSelected;
    tree.ApplyValues(cats, params, false);
    EXPECT_EQ(params.RepOptions, 6);
    ParamRecorder store;
    TsettingsTree::Store(params, &store);
    EXPECT_EQ(store.params.value(QStringLiteral("RepOptions")), 6);
}
