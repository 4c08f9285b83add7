// The simulated line as a master meets it, frame by frame: the register banks of the field
// devices, addressing through register 32, the devices waiting at 255, collisions and faults.

#include "DevsimFixtures.h"

#include "DeviceLine.h"
#include "Signals.h"

#include <gtest/gtest.h>
#include <set>

using namespace mervalo;
using namespace mervalo::devsim;
using namespace mervalo::devsim::test;

namespace {

const TDateTime kStart = EncodeDateTime(2025, 6, 11, 11, 9, 0);

// Seals the request, hands it to the line and strips the CRC from any answer. An empty result
// means either no answer or a bad CRC, and the latter also fails the test.
Bytes Ask(TDeviceLine &line, const Bytes &unsealed) {
    const TLineAnswer a = line.Handle(Sealed(unsealed));
    if (a.Frame.empty()) return {};
    Bytes body = Unsealed(a.Frame);
    EXPECT_FALSE(body.empty()) << "answer with a bad CRC";
    return body;
}

// A one-register read answers in 5 bytes: slave, function, byte count 2, and the word. Anything
// else returns 0xDEAD, so comparisons that follow fail visibly.
std::uint16_t ReadOne(TDeviceLine &line, std::uint8_t slave, std::uint16_t reg) {
    const Bytes a = Ask(line, {slave, 3, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 1});
    EXPECT_EQ(a.size(), 5u) << "no value from " << int(slave) << ":" << reg;
    return a.size() == 5 ? WordAt(a, 3) : 0xDEAD;
}

struct FrameCase {
    const char *name;
    Bytes request;   // without CRC
    Bytes expected;  // without CRC; empty: no answer
};

class LineFrames : public ::testing::TestWithParam<FrameCase> {};

// Each case runs on a fresh line with a device at address 1 (code 98) and one at address 2 (code
// 100).
TEST_P(LineFrames, AnswersAsADeviceWould) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1), Meter(2, 100)}, true);
    EXPECT_EQ(Ask(line, GetParam().request), GetParam().expected);
}

// Exception answers set bit 0x80 on the function, with the standard Modbus codes 1 (unknown
// function), 2 (bad register) and 3 (bad value). ReadOf126 exceeds the 125-register read limit.
// The point register holds 1 for a Divisor of 10. A write of a multiple-register run must carry
// byte count 4 for two registers.
INSTANTIATE_TEST_SUITE_P(
    Requests, LineFrames,
    ::testing::Values(
        FrameCase{"AddressAndCode", {1, 3, 0, 32, 0, 2}, {1, 3, 4, 0, 1, 0, 98}},
        FrameCase{"OtherDeviceCode", {2, 3, 0, 33, 0, 1}, {2, 3, 2, 0, 100}},
        FrameCase{"SpareRegistersHoldZero", {1, 3, 0, 50, 0, 2}, {1, 3, 4, 0, 0, 0, 0}},
        FrameCase{"PointRegisterHoldsTheExponent", {1, 3, 0, 20, 0, 1}, {1, 3, 2, 0, 1}},
        FrameCase{"ReadPastTheBank", {1, 3, 0, 63, 0, 2}, {1, 0x83, 2}},
        FrameCase{"ReadFarOutside", {1, 3, 0x12, 0x34, 0, 1}, {1, 0x83, 2}},
        FrameCase{"ReadOfNothing", {1, 3, 0, 0, 0, 0}, {1, 0x83, 3}},
        FrameCase{"ReadOf126", {1, 3, 0, 0, 0, 126}, {1, 0x83, 3}},
        FrameCase{"WriteSpareEchoes", {1, 6, 0, 40, 0x12, 0x34}, {1, 6, 0, 40, 0x12, 0x34}},
        FrameCase{"CodeIsReadOnly", {1, 6, 0, 33, 0, 5}, {1, 0x86, 2}},
        FrameCase{"ValueIsReadOnly", {1, 6, 0, 3, 0, 5}, {1, 0x86, 2}},
        FrameCase{"StatusIsReadOnly", {1, 6, 0, 8, 0, 0}, {1, 0x86, 2}},
        FrameCase{"AddressZeroRefused", {1, 6, 0, 32, 0, 0}, {1, 0x86, 3}},
        FrameCase{"AddressAbove255Refused", {1, 6, 0, 32, 1, 0}, {1, 0x86, 3}},
        FrameCase{"WriteMultipleAnswersTheRange", {1, 0x10, 0, 40, 0, 2, 4, 0, 1, 0, 2}, {1, 0x10, 0, 40, 0, 2}},
        FrameCase{"WriteMultipleWrongByteCount", {1, 0x10, 0, 40, 0, 2, 2, 0, 1}, {1, 0x90, 3}},
        FrameCase{"WriteMultipleOverTheCode", {1, 0x10, 0, 32, 0, 2, 4, 0, 5, 0, 5}, {1, 0x90, 2}},
        FrameCase{"UnknownFunction", {1, 4, 0, 0, 0, 1}, {1, 0x84, 1}},
        FrameCase{"NobodyAtTheAddress", {9, 3, 0, 33, 0, 1}, {}},
        FrameCase{"BroadcastGetsNoAnswer", {0, 6, 0, 40, 0, 1}, {}},
        FrameCase{"NoNewDeviceAt255", {255, 3, 0, 33, 0, 1}, {}},
        FrameCase{"LoggerWindowAt255", {255, 3, 0x80, 0x0C, 0, 1}, {255, 3, 2, 0, 0x21}},
        FrameCase{"LoggerUnknownRegister", {255, 3, 0x80, 0x0A, 0, 1}, {255, 0x83, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// A frame with a bad CRC gets no answer and is counted, and the next good frame is answered.
TEST(Line, IgnoresFramesWithABadCrc) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1)}, false);
    Bytes req = ReadRequest(1, 33, 1);
    req.back() ^= 1;
    EXPECT_TRUE(line.Handle(req).Frame.empty());
    EXPECT_EQ(line.Counters().BadFrames, 1);
    EXPECT_FALSE(line.Handle(ReadRequest(1, 33, 1)).Frame.empty());
}

// The refused write covered register 32, so the device stays at address 1 and nothing answers at
// 5.
TEST(Line, RefusedMultipleWriteChangesNothing) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1)}, false);
    Ask(line, {1, 0x10, 0, 32, 0, 2, 4, 0, 5, 0, 5});
    EXPECT_EQ(ReadOne(line, 1, 32), 1);
    EXPECT_TRUE(Ask(line, {5, 3, 0, 33, 0, 1}).empty());
}

// A twin line on the same clock answers identically, so the registers depend only on the clock and
// the specs. Stepping 7 s through an hour gives 515 reads. Flow is decoded high word first and
// divided by 100; t1 and level are divided by 10, with t1 read as signed.
TEST(Line, ValuesFollowTheClockAndStayInsideTheLimits) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1)}, false), twin(clock, {Meter(1)}, false);
    std::set<std::uint16_t> seen;
    for (int s = 0; s < 3600; s += 7) {
        clock.Set(kStart + s / 86400.0);
        const Bytes a = Ask(line, {1, 3, 0, 0, 0, 5});
        ASSERT_EQ(a.size(), 13u);
        EXPECT_EQ(a, Ask(twin, {1, 3, 0, 0, 0, 5})) << "same instant, same registers";
        const double t1 = static_cast<std::int16_t>(WordAt(a, 3)) / 10.0;
        const double flow = ((WordAt(a, 7) << 16) | WordAt(a, 9)) / 100.0;
        const double level = WordAt(a, 11) / 10.0;
        EXPECT_TRUE(t1 >= -20 && t1 <= 40) << t1;
        EXPECT_TRUE(flow >= 0 && flow <= 1000) << flow;
        EXPECT_TRUE(level >= 0 && level <= 200) << level;
        seen.insert(WordAt(a, 3));
    }
    EXPECT_GT(seen.size(), 50u) << "the temperature hardly moves";
}

TEST(Line, StatusBitsOfEachChannelShowForOneMinuteAnHour) {
    // Reading 30 s into each minute keeps every sample well inside its minute.
    TManualClock clock(EncodeDateTime(2025, 6, 11, 11, 0, 30));
    TDeviceLine line(clock, {Meter(1)}, false);
    int minutesWith[2] = {0, 0};
    for (int m = 0; m < 60; ++m) {
        clock.Set(EncodeDateTime(2025, 6, 11, 11, m, 30));
        const std::uint16_t status = ReadOne(line, 1, 8);
        // Mask 0x3 contributes only bit 0 and mask 0xC only bit 2, so nothing outside 0x5 may be
        // set.
        EXPECT_EQ(status & ~0x5, 0) << "only the lowest bit of each channel's mask";
        minutesWith[0] += (status & 0x1) != 0;
        minutesWith[1] += (status & 0x4) != 0;
    }
    EXPECT_EQ(minutesWith[0], 1);
    EXPECT_EQ(minutesWith[1], 1);
}

TEST(Line, WrittenPointExponentRescalesTheValue) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1)}, false);
    // The clock does not move between the two reads, so writing exponent 2 turns tenths into
    // hundredths; the tolerance of 5 allows for rounding.
    const int tenths = ReadOne(line, 1, 4);
    Ask(line, {1, 6, 0, 20, 0, 2});
    const int hundredths = ReadOne(line, 1, 4);
    EXPECT_NEAR(hundredths, tenths * 10, 5);
}

TEST(Line, DeviceMovesToTheAddressWrittenIntoRegister32) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1), Meter(2, 100)}, false);
    // The answer still comes from the old address, as the master checks.
    EXPECT_EQ(Ask(line, {1, 6, 0, 32, 0, 7}), (Bytes{1, 6, 0, 32, 0, 7}));
    EXPECT_TRUE(Ask(line, {1, 3, 0, 33, 0, 1}).empty());
    EXPECT_EQ(ReadOne(line, 7, 33), 98);
    EXPECT_EQ(ReadOne(line, 7, 32), 7);
    EXPECT_EQ(ReadOne(line, 2, 33), 100);
}

TEST(Line, WaitingDevicesAppearAt255OneAfterAnother) {
    TManualClock clock(kStart);
    // Newcomers queue at 255 one at a time. Writing register 32 there moves the front one and lets
    // the next take 255. After both have moved, nothing answers at 255 and the queue is empty.
    TDeviceLine line(clock, {Meter(1)}, true, {Meter(0, 100), Meter(0, 107)});
    EXPECT_EQ(ReadOne(line, 255, 32), 255);
    EXPECT_EQ(ReadOne(line, 255, 33), 100);
    EXPECT_EQ(ReadOne(line, 255, 0x800C), 0x21) << "the logger keeps its own registers";
    Ask(line, {255, 6, 0, 32, 0, 2});
    EXPECT_EQ(ReadOne(line, 2, 33), 100);
    EXPECT_EQ(ReadOne(line, 255, 33), 107);
    Ask(line, {255, 6, 0, 32, 0, 3});
    EXPECT_EQ(ReadOne(line, 3, 33), 107);
    EXPECT_TRUE(Ask(line, {255, 3, 0, 33, 0, 1}).empty());
    EXPECT_EQ(line.WaitingNewcomers(), 0);
}

TEST(Line, BroadcastAddressWriteMovesEveryDeviceAndTheirAnswersCollide) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1), Meter(2, 100), Meter(3, 104)}, true);
    // A broadcast gets no answer, yet all three field devices move to 254; their simultaneous
    // answers form one frame whose CRC fails, counted as a collision.
    EXPECT_TRUE(line.Handle(WriteRequest(0, 32, 254)).Frame.empty());
    EXPECT_TRUE(Ask(line, {1, 3, 0, 33, 0, 1}).empty());
    const TLineAnswer a = line.Handle(ReadRequest(254, 33, 1));
    ASSERT_FALSE(a.Frame.empty());
    EXPECT_TRUE(Unsealed(a.Frame).empty()) << "overlapping answers reach the master garbled";
    EXPECT_EQ(line.Counters().Collisions, 1);
    EXPECT_EQ(line.Logger()->StatusByte(), LoggerStatus::Attended) << "the logger keeps its address";
}

TEST(Line, IdentifiesItselfWithLetterTagKindAndCode) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(5, 0x1234)}, true);
    // Function 0x11 answers 3 + 48 bytes. From the byte count on: the count at 0, the letter 'M'
    // at 1, the code as a word at 3, the kind at 5, the address as a word at 9, and "MERVO " at 11
    // to 16. The logger's kind is at 2 + 5 in its answer.
    const Bytes a = Ask(line, {5, 0x11});
    ASSERT_EQ(a.size(), 3u + 48u);
    const Bytes data(a.begin() + 2, a.end());  // byte count first, as the master keeps it
    EXPECT_EQ(data[0], 48);
    EXPECT_EQ(data[1], 'M');
    EXPECT_EQ(WordAt(data, 3), 0x1234);
    EXPECT_EQ(data[5], DeviceKind::FieldDevice);
    EXPECT_EQ(WordAt(data, 9), 5);
    EXPECT_EQ(std::string(data.begin() + 11, data.begin() + 17), "MERVO ");
    const Bytes logger = Ask(line, {255, 0x11});
    ASSERT_EQ(logger.size(), 51u);
    EXPECT_EQ(logger[2 + 5], DeviceKind::DataLogger);
}

struct FaultCase {
    const char *name;
    TFaultOptions faults;
    std::vector<std::uint8_t> slaves;
    // One character per request, in order.
    std::string outcomes;  // per request: a answer, - none, x bad CRC
};

class LineFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFaults, SpoilTheChosenAnswers) {
    TManualClock clock(kStart);
    TDeviceLine line(clock, {Meter(1), Meter(2, 100)}, false, {}, GetParam().faults);
    std::string got;
    for (std::uint8_t s : GetParam().slaves) {
        const TLineAnswer a = line.Handle(ReadRequest(s, 33, 1));
        got += a.Frame.empty() ? '-' : Unsealed(a.Frame).empty() ? 'x' : 'a';
        if (!a.Frame.empty() && s == 2) {
            // Answers from slave 2 carry the configured delay unless faults are limited to address
            // 1.
            EXPECT_EQ(a.DelayMs, GetParam().faults.Address == 1 ? 0 : GetParam().faults.DelayMs);
        }
    }
    EXPECT_EQ(got, GetParam().outcomes);
}

// Options are given as {DropEvery, CorruptEvery, DelayMs, Address}, with -1 meaning any address.
// Only answered requests count toward the period: in SilenceIsNotCounted the requests to 9 go
// unanswered, so the 1s are counted 1 (a), 2 (dropped), 3 (a).
INSTANTIATE_TEST_SUITE_P(
    Options, LineFaults,
    ::testing::Values(FaultCase{"None", {}, {1, 2, 1, 2}, "aaaa"},
                      FaultCase{"DropEverySecond", {2, 0, 0, -1}, {1, 1, 1, 1, 2}, "a-a-a"},
                      FaultCase{"CorruptEveryThird", {0, 3, 0, -1}, {1, 2, 1, 2, 1, 2}, "aaxaax"},
                      FaultCase{"DropWinsOverCorrupt", {1, 1, 0, -1}, {1, 2}, "--"},
                      FaultCase{"OnlyOneAddress", {1, 0, 0, 1}, {1, 2, 1, 2}, "-a-a"},
                      FaultCase{"Delay", {0, 0, 40, -1}, {2, 2}, "aa"},
                      FaultCase{"SilenceIsNotCounted", {2, 0, 0, -1}, {9, 1, 9, 1, 1}, "-a--a"}),
    [](const auto &info) { return std::string(info.param.name); });

struct LengthCase {
    Bytes head;
    int length;
};

// 0 means more bytes are needed and -1 an unsupported function. Functions 3 and 6 are 8 bytes;
// 0x10 needs its byte count at index 6, giving 7 + 4 + 2 = 13; 0x11 is slave, function and CRC, 4
// bytes.
TEST(RtuFrame, RequestLengthFromTheFirstBytes) {
    const LengthCase cases[] = {{{1}, 0},          {{1, 3}, 8},       {{1, 6, 0}, 8},
                                {{1, 0x10, 0, 0, 0, 2}, 0}, {{1, 0x10, 0, 0, 0, 2, 4}, 13}, {{1, 0x11}, 4},
                                {{1, 0x2B, 0x0E}, -1}};
    for (const LengthCase &c : cases)
        EXPECT_EQ(RequestLength(c.head.data(), c.head.size()), c.length) << int(c.head.size()) << " bytes";
}

TEST(RtuFrame, CrcOfKnownFrames) {
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(Crc16(abc.data(), abc.size()), 0x5749);
    Bytes read{1, 3, 0, 0, 0, 10};
    EXPECT_EQ(Crc16(read.data(), read.size()), 0xCDC5);
    // Seal appends the CRC low byte first, so 0xCDC5 becomes C5 then CD.
    Seal(read);
    EXPECT_EQ(read[6], 0xC5);
    EXPECT_EQ(read[7], 0xCD);
    EXPECT_TRUE(CrcMatches(read));
}

TEST(Signals, EncodesRawValuesIntoRegisters) {
    struct Case {
        std::int64_t raw;
        int count;
        std::vector<std::uint16_t> words;
    };
    // Two's complement split into big-endian words, high word first: 65538 is 0x0001 0x0002, and
    // -0x10000 fills the upper three words with 0xFFFF.
    const Case cases[] = {{-2, 1, {0xFFFE}},
                          {65538, 2, {0x0001, 0x0002}},
                          {-1, 2, {0xFFFF, 0xFFFF}},
                          {0x123456789ALL, 3, {0x0012, 0x3456, 0x789A}},
                          {-0x10000LL, 4, {0xFFFF, 0xFFFF, 0xFFFF, 0x0000}}};
    for (const Case &c : cases) EXPECT_EQ(EncodeRegisters(c.raw, c.count), c.words) << c.raw;
}

TEST(Signals, RawValuesAreScaledAndClampedToTheType) {
    TChannelSpec s16;
    TChannelSpec u16;
    u16.RegType = 0x10001;
    TChannelSpec power;
    power.RegType = 0x20002;
    power.RegCount = 2;
    power.Multiplier = 0.01;
    // The value is multiplied by the divisor, 12.34 × 10 = 123.4 giving 123, and clamped to the
    // register type: -50000 becomes -32768, and unsigned 16-bit clamps to 0..65535. The
    // two-register power value divides by its Multiplier, -123.45 / 0.01 = -12345.
    EXPECT_EQ(RawValue(s16, 12.34, 10), 123);
    EXPECT_EQ(RawValue(s16, -5000, 10), -32768);
    EXPECT_EQ(RawValue(u16, -1, 1), 0);
    EXPECT_EQ(RawValue(u16, 70000, 1), 65535);
    EXPECT_EQ(RawValue(power, -123.45, 1), -12345);
}

}  // namespace
