// The data logger's encodings, the output series' word rules, the logger configuration flags
// and the serial port mapping: arithmetic that needs no line.

#include "acquisition/LoggerFormat.h"
#include "acquisition/OutSeriesWrite.h"
#include "acquisition/RegConfiguration.h"
#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "model/ModelFixtures.h"
#include "model/UnitListV4.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

// The expectations read the version word as major minus one in the high byte, minor in the upper
// nibble of the low byte and memory in 128 KiB blocks in its lower nibble: 0x0023 gives 1, 2 and 3
// × 131072 bytes, while 0x0121 is major 2 and refused.
TEST(LoggerFormat, VersionWithMajorTwoIsNoLogger) {
    logger::TVersion v;
    EXPECT_FALSE(logger::DecodeVersion(0x0121, v)) << "high byte 1 means major version 2";
    ASSERT_TRUE(logger::DecodeVersion(0x0023, v));
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 2);
    EXPECT_EQ(v.MemorySize, 3 * 131072);
}

// The sizes match a record of the '?' marker, three time bytes, one bitmap bit per entry rounded
// up to whole bytes, and two bytes per entry: nine entries give 1 + 3 + 2 + 18 = 24, one entry 1 +
// 3 + 1 + 2 = 7.
TEST(LoggerFormat, NineEntriesGiveTwoBitmapBytesAndTwentyFourByteRecords) {
    EXPECT_EQ(logger::RecordGeometry(9).BitmapBytes, 2);
    EXPECT_EQ(logger::RecordGeometry(9).RecordSize, 24);
    EXPECT_EQ(logger::RecordGeometry(8).BitmapBytes, 1);
    EXPECT_EQ(logger::RecordGeometry(1).RecordSize, 7);
}

// The same packed bytes give 2025 against the current year 2025 but 2021 against 2024, so the year
// is resolved from the year passed in and never lands after it.
TEST(LoggerFormat, PackedRecordTime) {
    const std::uint8_t packed[3] = {0x16, 0x5A, 0xC9};
    EXPECT_EQ(logger::DecodeRecordTime(packed, 2025, 0), EncodeDateTime(2025, 6, 11, 11, 9, 0));
    // Two year bits ahead of the current year's belong to the years before it.
    EXPECT_EQ(logger::DecodeRecordTime(packed, 2024, 0), EncodeDateTime(2021, 6, 11, 11, 9, 0));

    // A day of 0 makes the decoder fall back to the previous time passed in, while an hour beyond
    // 23 keeps the decoded date and falls back to its midnight.
    const TDateTime previous = EncodeDateTime(2025, 6, 11, 11, 8, 0);
    const std::uint8_t badDay[3] = {0x16, 0x00, 0xC9};  // day 0
    EXPECT_EQ(logger::DecodeRecordTime(badDay, 2025, previous), previous);
    const std::uint8_t badHour[3] = {0x16, 0x5E, 0xC9};  // hour 27
    EXPECT_EQ(logger::DecodeRecordTime(badHour, 2025, previous), EncodeDate(2025, 6, 11));
}

// Worked for 11 June 2025, 11:09:42: the first word holds 2025 & 3 = 1 in its top nibble, then
// month 6, then day 11 in the low byte; the second holds hour and minute; the third holds the
// seconds in its high byte.
TEST(LoggerFormat, ClockWordsRoundTripAndInvalidClockIsRefused) {
    std::uint16_t w[3];
    const TDateTime t = EncodeDateTime(2025, 6, 11, 11, 9, 42);
    logger::EncodeClock(t, w);
    EXPECT_EQ(w[0], (1 << 12) | (6 << 8) | 11);
    EXPECT_EQ(w[1], (11 << 8) | 9);
    EXPECT_EQ(w[2], 42 << 8);
    TDateTime back = 0;
    ASSERT_TRUE(logger::DecodeClock(w, 2025, back));
    EXPECT_EQ(back, t);
    // Hour 24 and day 30 of month 2 are each refused with false rather than rolled over into a
    // later time.
    const std::uint16_t badHour[3] = {w[0], static_cast<std::uint16_t>(24 << 8), 0};
    EXPECT_FALSE(logger::DecodeClock(badHour, 2025, back));
    const std::uint16_t badDay[3] = {static_cast<std::uint16_t>((1 << 12) | (2 << 8) | 30), w[1], 0};
    EXPECT_FALSE(logger::DecodeClock(badDay, 2025, back));
}

// Hours go in the high byte and minutes in the low, never less than one minute: 5400 s is 1 h 30
// min, so 0x01 and 0x1E, while 0 s and 30 s both give 1.
TEST(LoggerFormat, IntervalWord) {
    struct Case {
        int seconds;
        std::uint16_t word;
    };
    for (const Case c : {Case{30, 1}, Case{0, 1}, Case{60, 1}, Case{900, 15}, Case{3600, 0x0100}, Case{5400, 0x011E}})
        EXPECT_EQ(logger::IntervalWord(c.seconds), c.word) << c.seconds;
}

// A chunk is at most 32 registers (64 bytes) and a page holds four chunks, 128 registers from
// 0x8100; 600 bytes are two pages of 256 plus 88 bytes, which take a chunk of 32 registers and one
// of 12, ten requests in all.
TEST(LoggerFormat, ReadOutTakesFourChunksAPageAndStopsAtTheUsedBytes) {
    // Walk a read-out of 600 bytes as the reader does.
    std::vector<std::pair<int, int>> requests;  // page, first register
    int offset = 0, count = 0;
    while (offset < 600) {
        const logger::TChunk c = logger::NextChunk(offset, 600, 32);
        requests.emplace_back(c.Page, c.FirstRegister);
        ASSERT_LE(c.Registers, 32);
        offset += 2 * c.Registers;
        ++count;
    }
    EXPECT_EQ(offset, 600);
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[3], std::make_pair(0, 0x8100 + 96));
    EXPECT_EQ(requests[4], std::make_pair(1, 0x8100)) << "the fifth chunk starts the second page";
    EXPECT_EQ(count, 10) << "two full pages and 88 bytes in 32, 12 register chunks";
    // An odd tail still reads one register.
    EXPECT_EQ(logger::NextChunk(10, 11, 32).Registers, 1);
}

// With no channels nothing is recorded and no time remains; with eight, (131072 − 4000) / 22 gives
// 5776 slots, times 60 s gives 346560 s.
TEST(LoggerFormat, RemainingTime) {
    EXPECT_EQ(logger::RemainingSeconds(131072, 4000, 60, 0), 0);
    // 8 channels: 16 + 1 + 5 = 22 bytes a slot.
    EXPECT_EQ(logger::RemainingSeconds(131072, 4000, 60, 8), 346560);
}

// TargetWords fits the source words to the target count: too few are padded with zeros in front,
// too many keep only their last words.
TEST(OutputSeries, TargetWordsPadInFrontOrKeepTheLastWords) {
    EXPECT_EQ(TOutSeriesWrite::TargetWords({7}, 2), (std::vector<std::uint16_t>{0, 7}));
    EXPECT_EQ(TOutSeriesWrite::TargetWords({1, 2, 3}, 2), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(TOutSeriesWrite::TargetWords({1, 2}, 2), (std::vector<std::uint16_t>{1, 2}));
}

// Each row pins an error value and device code to the status bits; a negative error gives none,
// and the same error 0x0100 gives 0x8000 for code 98 but nothing for code 80.
TEST(OutputSeries, StatusBitsFollowTheDeviceTypeRules) {
    struct Case {
        std::int32_t error, devCode;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {0, 98, 0},          {-1, 98, 0},         {0x0100, 98, 0x8000}, {0x0001, 156, 0x4000},
        {0x0101, 122, 0x8000}, {0x0080, 80, 0x8000}, {0x8000, 80, 0x8000}, {0x0040, 80, 0x4000},
        {0x4000, 80, 0x4000}, {0x0100, 80, 0},      {0x0080, 100, 0x4000}, {0x0004, 80, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TOutSeriesWrite::StatusBits(c.error, c.devCode), c.bits) << c.error << " " << c.devCode;
    EXPECT_EQ(TOutSeriesWrite::StatusWord(0xFFFF, -1, 0x8000), 0) << "a negative mask clears the word";
    // Of 0xABCD only 0xC0 survives, the low-byte bits outside the mask 0x0F, with the status bits
    // 0x4000 put above them.
    EXPECT_EQ(TOutSeriesWrite::StatusWord(0xABCD, 0x0F, 0x4000), 0x40C0);
}

// Build compares each input register's wanted address with the one the logger holds: a new
// register is only added, an unchanged one needs nothing, and a moved unit's register is removed
// at its old address and added at the new.
TEST(LoggerConfiguration, AddressChangeRemovesTheOldRegisterAndAddsTheNew) {
    TTypeListV4 types;
    TTypeV4 *type = AddType(types, 1, 2, 0);
    TUnitListV4 units(nullptr, &types);
    TUnitV4 *unit = units.AddUnit(type, 5, 1);
    TUnitV4 *gone = units.AddUnit(type, 6, 2);
    gone->MarkDeleted();

    TRegConfigurationList list;
    list.Build(units);
    ASSERT_EQ(list.Units().size(), 1u) << "deleted units are not configured";
    for (const TRegInUnit &in : list.Units()[0]->Inputs) {
        ASSERT_EQ(in.Regs.size(), 1u);
        EXPECT_TRUE(in.Regs[0].Add);
        EXPECT_FALSE(in.Regs[0].Remove);
        EXPECT_EQ(in.Regs[0].WantedAddress, 5);
    }
    // What the logger was told.
    for (TRegInUnit &in : list.Units()[0]->Inputs) {
        // Marking the wanted values as configured is what makes the next Build find nothing to
        // add.
        TRegInRegs &r = in.Regs[0];
        r.ConfiguredAddress = r.WantedAddress;
        r.ConfiguredRegister = r.WantedRegister;
        r.ConfiguredCount = r.WantedCount;
    }
    list.Build(units);
    EXPECT_FALSE(list.Units()[0]->Inputs[0].Regs[0].Add) << "nothing changed";
    EXPECT_EQ(list.ConfiguredInputs(), 2);

    unit->MBAddress = 9;
    list.Build(units);
    ASSERT_EQ(list.Units().size(), 1u);
    const TRegInRegs &r = list.Units()[0]->Inputs[0].Regs[0];
    EXPECT_TRUE(r.Remove);
    EXPECT_TRUE(r.Add);
    EXPECT_EQ(r.ConfiguredAddress, 5);
    EXPECT_EQ(r.WantedAddress, 9);
}

// Until the output names a source channel nothing is copied; once it does, Add is set and the
// wanted values include the source address 3, the target address 4, the divisor 100 and the point
// register 7.
TEST(LoggerConfiguration, OutputCopyWantsItsSourceAndTarget) {
    TTypeListV4 types;
    TTypeV4 *type = AddType(types, 1, 1, 1);
    TUnitListV4 units(nullptr, &types);
    TUnitV4 *source = units.AddUnit(type, 3, 1);
    TUnitV4 *target = units.AddUnit(type, 4, 2);
    TOutUnitV4 *out = target->OutUnits()[0].get();
    source->InUnits()[0]->PointValue = 100;

    TRegConfigurationList list;
    list.Build(units);
    EXPECT_FALSE(list.Units()[1]->Outputs[0].Regs.Add) << "an output without a source is not copied";

    out->InUnitId = source->InUnits()[0]->ChannelId();
    out->PointReg = 7;
    list.Build(units);
    const TRegOutRegs &r = list.Units()[1]->Outputs[0].Regs;
    EXPECT_TRUE(r.Add);
    EXPECT_EQ(r.Wanted, (TRegOutValues{3, 0, 4, 100, 0, 2, 4, 7})) << "no status register: the decimals count";
}

// SerialDevices keeps ttyS, then ttyUSB, then ttyACM names, each kind in numeric order (ttyS2
// before ttyS10), and drops ttySomething and tty0; port numbers count from 1 into that list, so 0
// and 6 give no path.
TEST(SerialPorts, PortNumbersFollowTheDeviceKindsAndAnOverrideWins) {
    const QString dev = FreshDir(QStringLiteral("serial-dev"));
    for (const char *name : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "ttyUSB0", "ttySomething", "tty0"})
        QFile(dev + QLatin1Char('/') + QString::fromLatin1(name)).open(QIODevice::WriteOnly);
    const QStringList expected{dev + QStringLiteral("/ttyS2"), dev + QStringLiteral("/ttyS10"), dev + QStringLiteral("/ttyUSB0"),
                               dev + QStringLiteral("/ttyUSB1"), dev + QStringLiteral("/ttyACM0")};
    EXPECT_EQ(SerialDevices(dev), expected);
    EXPECT_EQ(SerialPortPath(1, dev), expected[0]);
    EXPECT_EQ(SerialPortPath(5, dev), expected[4]);
    EXPECT_TRUE(SerialPortPath(6, dev).isEmpty());
    EXPECT_TRUE(SerialPortPath(0, dev).isEmpty());

    // A SerialPortN setting replaces the path for that number only; it is removed again so later
    // tests see the plain mapping.
    Settings::user().setValue(QStringLiteral("SerialPort2"), QStringLiteral("/tmp/pty-link"));
    EXPECT_EQ(SerialPortPath(2, dev), QStringLiteral("/tmp/pty-link"));
    EXPECT_EQ(SerialPortPath(3, dev), expected[2]) << "other numbers keep the mapping";
    Settings::user().remove(QStringLiteral("SerialPort2"));
}
