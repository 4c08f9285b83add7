// The data logger at 255: its register map, clock, commands, the memory it fills while it
// records alone, and the read-out through memory pages.

#include "DevsimFixtures.h"

#include "DeviceLine.h"

#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::devsim;
using namespace mervalo::devsim::test;

namespace {

// Fixture with meters at addresses 1 and 2 on one line, and `log` bound to the logger the line
// exposes. Members initialize in declaration order: clock before line (the line is built on it),
// line before the reference into it.
class Logger : public ::testing::Test {
protected:
    Logger() : line(clock, {Meter(1), Meter(2, 100)}, true), log(*line.Logger()) {}

    // Reads a single register and expects no exception. A refused read leaves the vector empty, so
    // 0xDEAD comes back instead of indexing past the end, and the caller's comparison then fails
    // visibly.
    std::uint16_t Reg(int reg) {
        std::vector<std::uint16_t> w;
        EXPECT_EQ(log.Read(reg, 1, w), 0) << std::hex << reg;
        return w.empty() ? 0xDEAD : w[0];
    }
    // All three parameter words go in one block write starting at Param1, before the command word,
    // so the command finds them in place. The return value is the exception code of the command
    // write, where 0 means accepted.
    std::uint8_t Command(std::uint16_t command, std::uint16_t p1 = 0, std::uint16_t p2 = 0, std::uint16_t p3 = 0) {
        EXPECT_EQ(log.Write(LoggerReg::Param1, {p1, p2, p3}), 0);
        return log.Write(LoggerReg::Command, {command});
    }
    // The status is the high byte of StateHigh. The low byte of that register belongs to the used
    // count in UsedRead.
    std::uint8_t StatusRead() { return static_cast<std::uint8_t>(Reg(LoggerReg::StateHigh) >> 8); }
    // The used byte count is 24 bits: the low byte of StateHigh gives bits 16 to 23 and the next
    // register the low 16. For example, words 0x2001 and 0x0034 give 0x010034, which is 65588.
    int UsedRead() {
        std::vector<std::uint16_t> w;
        log.Read(LoggerReg::StateHigh, 2, w);
        return ((w[0] & 0xFF) << 16) | w[1];
    }
    // One Advance is a single Tick at the later instant, however long the step. The recording
    // tests still expect one record for every slot passed, so Advance(180) yields three.
    void Advance(double seconds) {
        clock.AdvanceSeconds(seconds);
        line.Tick();
    }
    // Gives the value the device holds in that register at a chosen instant. Comparing it at a
    // slot's instant with what the logger stored checks the recorded sample; a failed lookup
    // leaves 0.
    std::uint16_t DeviceAt(int address, int reg, TDateTime at) {
        std::uint16_t v = 0;
        EXPECT_TRUE(line.DeviceAt(address)->RegisterAt(reg, at, v));
        return v;
    }

    // The clock tests below expect 11:09 with 30 seconds from this start.
    TManualClock clock{EncodeDateTime(2025, 6, 11, 11, 9, 30)};
    TDeviceLine line;
    TDataLogger &log;
};

// Each case reads or writes `count` registers from `first` and expects a Modbus exception code: 0
// for none, 2 for an illegal data address, 3 for an illegal data value.
TEST_F(Logger, RegisterMapReadsWritesAndRefusals) {
    struct Case {
        int first, count;
        bool write;
        std::uint8_t exception;
    };
    // The window reads: 0x8100 and 0x8103 with 125 registers pass (the latter ends at 0x817F),
    // while 0x8104 would reach 0x8180 and is refused, so the window is 128 registers. A zero-count
    // read is a bad value, not a bad address. Writes succeed only on the three parameter words;
    // state, version and 0x8006 onward refuse them.
    const Case cases[] = {
        {0x8000, 10, false, 0}, {0x800A, 1, false, 2},  {0x800C, 1, false, 0},      {0x800B, 2, false, 2},
        {0x8100, 125, false, 0}, {0x8103, 125, false, 0}, {0x8104, 125, false, 2}, {0x8180, 1, false, 2}, {0x80FF, 2, false, 2},     {0x8008, 0, false, 3},
        {0x8001, 3, true, 0},   {0x8008, 1, true, 2},   {0x800C, 1, true, 2},      {0x8006, 3, true, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::uint16_t> w(static_cast<std::size_t>(c.count), 0);
        const std::uint8_t ex = c.write ? log.Write(c.first, w) : log.Read(c.first, c.count, w);
        EXPECT_EQ(ex, c.exception) << std::hex << c.first << " x" << std::dec << c.count << (c.write ? " write" : " read");
    }
    EXPECT_EQ(Reg(LoggerReg::Version), 0x0021) << "version 1.2 with 128 KB";
    // Pages 0 to 511 are accepted. With 256 bytes a page, that addresses 131072 bytes.
    EXPECT_EQ(log.Write(LoggerReg::Page, {511}), 0);
    EXPECT_EQ(log.Write(LoggerReg::Page, {512}), Exception::IllegalValue) << "past the memory";
}

// With a 120-second bias, the 11:09:30 clock reads as 11:11. Writing 11:09 yields 11:11 again, so
// the bias is applied on top of every setting, not only at start.
TEST_F(Logger, ClockWithABiasRunsAheadFromTheStartAndAfterEverySetting) {
    log.SetClockBias(120);
    EXPECT_EQ(Reg(LoggerReg::Time), (11 << 8) | 11);
    ASSERT_EQ(log.Write(LoggerReg::Time, {(11 << 8) | 9}), 0);  // set to the simulated time
    EXPECT_EQ(Reg(LoggerReg::Time), (11 << 8) | 11) << "two minutes ahead again";
    EXPECT_EQ(Reg(LoggerReg::Seconds), 30 << 8);
}

// Date packs a year nibble in the top four bits (1 here for 2025, 0 for 2024), the month in bits 8
// to 11 and the day in the low byte. Time holds the hour high and the minute low. Seconds sit in
// the high byte.
TEST_F(Logger, ClockReadsAndSetsInItsPackedWords) {
    EXPECT_EQ(Reg(LoggerReg::Date), (1 << 12) | (6 << 8) | 11);
    EXPECT_EQ(Reg(LoggerReg::Time), (11 << 8) | 9);
    EXPECT_EQ(Reg(LoggerReg::Seconds), 30 << 8);

    ASSERT_EQ(log.Write(LoggerReg::Date, {(0 << 12) | (2 << 8) | 29}), 0);  // 2024, a leap year
    ASSERT_EQ(log.Write(LoggerReg::Time, {(23 << 8) | 5}), 0);
    ASSERT_EQ(log.Write(LoggerReg::Seconds, {7 << 8}), 0);
    EXPECT_EQ(Reg(LoggerReg::Date), (0 << 12) | (2 << 8) | 29);
    EXPECT_EQ(Reg(LoggerReg::Time), (23 << 8) | 5);
    EXPECT_EQ(Reg(LoggerReg::Seconds), 7 << 8);
    // After 60 simulated seconds, the set time 23:05 moves to 23:06: the logger keeps its own time
    // and runs it forward with the clock.
    Advance(60);
    EXPECT_EQ(Reg(LoggerReg::Time), (23 << 8) | 6) << "its clock runs on";

    // Refused in turn: month 13, 31 June, 29 February in year nibble 1 (2025 is not a leap year),
    // day 0, hour 24, minute 60 and second 60.
    const std::pair<int, std::uint16_t> bad[] = {
        {LoggerReg::Date, (1 << 12) | (13 << 8) | 1}, {LoggerReg::Date, (1 << 12) | (6 << 8) | 31},
        {LoggerReg::Date, (1 << 12) | (2 << 8) | 29}, {LoggerReg::Date, (1 << 12) | (6 << 8) | 0},
        {LoggerReg::Time, 24 << 8},                   {LoggerReg::Time, 60},
        {LoggerReg::Seconds, 60 << 8}};
    for (const auto &[reg, word] : bad) EXPECT_EQ(log.Write(reg, {word}), Exception::IllegalValue) << std::hex << word;
    EXPECT_EQ(Reg(LoggerReg::Time), (23 << 8) | 6) << "a refused word changes nothing";
}

// The second time is the last minute of a leap year, where day, hour and minute fields are at
// their largest.
TEST_F(Logger, PacksRecordTimes) {
    std::uint8_t b[3];
    PackRecordTime(EncodeDateTime(2025, 6, 11, 11, 9, 0), b);
    EXPECT_EQ((Bytes{b[0], b[1], b[2]}), (Bytes{0x16, 0x5A, 0xC9}));
    PackRecordTime(EncodeDateTime(2024, 12, 31, 23, 59, 0), b);
    EXPECT_EQ((Bytes{b[0], b[1], b[2]}), (Bytes{0x0C, 0xFD, 0xFB}));
}

TEST_F(Logger, RecordsAloneAtItsIntervalOnceHandedOver) {
    // Four list entries, the last at an address with no device. An interval word of 0x0001 is one
    // minute: the high byte counts hours and the low byte minutes, as the 90-minute case at the
    // end shows.
    for (auto [a, r] : {std::pair{1, 0}, {1, 2}, {2, 0}, {9, 0}}) ASSERT_EQ(Command(LoggerCmd::AddRegister, a, r), 0);
    ASSERT_EQ(Command(LoggerCmd::SetInterval, 0x0001), 0);
    // The slot mark keeps the logger attended, so 300 seconds record nothing.
    ASSERT_EQ(Command(LoggerCmd::SlotMark), 0);
    Advance(300);
    EXPECT_EQ(UsedRead(), 0) << "nothing while the terminal is there";

    // Resets the clock to 11:09:30 so the hand-over time word, 11:09, matches the simulated time.
    clock.Set(EncodeDateTime(2025, 6, 11, 11, 9, 30));
    ASSERT_EQ(Command(LoggerCmd::HandOver, (11 << 8) | 9), 0);
    EXPECT_EQ(StatusRead(), LoggerStatus::Alone);
    Advance(180);  // 11:12:30: slots 11:10, 11:11 and 11:12

    // Table: header, then 4 bytes for each entry, then an end byte. Record: a marker byte, 3 time
    // bytes, one bitmap byte, and 2 bytes for each of the 4 registers, which makes 13.
    const int table = kHeaderBytes + 4 * 4 + 1, record = 4 + 1 + 2 * 4;
    ASSERT_EQ(UsedRead(), table + 3 * record);
    const Bytes &m = log.Memory();
    // Each entry is 0x11, the address and the register's high and low bytes; 0xFF ends the list.
    EXPECT_EQ(Bytes(m.begin() + 4, m.begin() + table),
              (Bytes{0x11, 1, 0, 0, 0x11, 1, 0, 2, 0x11, 2, 0, 0, 0x11, 9, 0, 0, 0xFF}));
    for (int k = 0; k < 3; ++k) {
        const TDateTime at = EncodeDateTime(2025, 6, 11, 11, 10 + k, 0);
        const std::size_t r = static_cast<std::size_t>(table + k * record);
        std::uint8_t packed[3];
        PackRecordTime(at, packed);
        EXPECT_EQ(m[r], '?');
        EXPECT_EQ((Bytes{m[r + 1], m[r + 2], m[r + 3]}), (Bytes{packed[0], packed[1], packed[2]}));
        // Bitmap bits follow list order from the top bit. The three sampled entries set 0xE0, the
        // device-less fourth stays clear, and its value word is 0.
        EXPECT_EQ(m[r + 4], 0xE0) << "address 9 has no device";
        EXPECT_EQ(WordAt(m, r + 5), DeviceAt(1, 0, at));
        EXPECT_EQ(WordAt(m, r + 7), DeviceAt(1, 2, at));
        EXPECT_EQ(WordAt(m, r + 9), DeviceAt(2, 0, at));
        EXPECT_EQ(WordAt(m, r + 11), 0);
    }

    // A slot mark after hand-over returns the logger to attended, so ten more minutes add nothing.
    ASSERT_EQ(Command(LoggerCmd::SlotMark), 0);
    Advance(600);
    EXPECT_EQ(UsedRead(), table + 3 * record) << "a slot mark means the terminal is back";
}

TEST_F(Logger, NineRegistersTakeTwoBitmapBytes) {
    for (int r = 0; r < 9; ++r) Command(LoggerCmd::AddRegister, 1, static_cast<std::uint16_t>(r));
    Command(LoggerCmd::SetInterval, 0x0001);
    Command(LoggerCmd::HandOver, (11 << 8) | 9);
    Advance(60);
    // With nine entries, the bitmap takes two bytes, so one record is 4 + 2 + 9 × 2 = 24 bytes.
    EXPECT_EQ(UsedRead(), kHeaderBytes + 9 * 4 + 1 + 24);
}

// The clock is already at 00:00:30 on the 12th while the hand-over word says 23:59. One Tick with
// no advance records the 00:00 slot, dated on the new day.
TEST_F(Logger, HandOverJustBeforeMidnightRecordsTheFirstSlotOfTheDay) {
    clock.Set(EncodeDateTime(2025, 6, 12, 0, 0, 30));
    Command(LoggerCmd::AddRegister, 1, 0);
    Command(LoggerCmd::SetInterval, 0x0001);
    Command(LoggerCmd::HandOver, (23 << 8) | 59);
    line.Tick();
    // One entry gives a 5-byte table; one register gives a 7-byte record.
    ASSERT_EQ(UsedRead(), kHeaderBytes + 5 + 7);
    std::uint8_t packed[3];
    PackRecordTime(EncodeDateTime(2025, 6, 12, 0, 0, 0), packed);
    EXPECT_EQ(log.Memory()[kHeaderBytes + 5 + 1], packed[0]);
    EXPECT_EQ(log.Memory()[kHeaderBytes + 5 + 2], packed[1]);
    EXPECT_EQ(log.Memory()[kHeaderBytes + 5 + 3], packed[2]);
}

TEST_F(Logger, MemoryReadsOutThroughPagesAfterThePrepareCommand) {
    for (int r = 0; r < 5; ++r) Command(LoggerCmd::AddRegister, 1, static_cast<std::uint16_t>(r));
    Command(LoggerCmd::SetInterval, 0x0001);
    Command(LoggerCmd::HandOver, (11 << 8) | 9);
    Advance(60 * 40);
    // Once read-out is prepared, the test asks only that the status is even and neither 0x20 nor
    // 0x21. The used count stays fixed through ten more minutes.
    ASSERT_EQ(Command(LoggerCmd::PrepareReadOut), 0);
    const std::uint8_t status = StatusRead();
    EXPECT_TRUE(status % 2 == 0 && status != 0x20 && status != 0x21) << int(status);
    const int used = UsedRead();
    ASSERT_GT(used, 600);
    Advance(600);
    EXPECT_EQ(UsedRead(), used) << "no recording during the read-out";

    // Chunks of up to 32 registers, never across a page; past the used bytes reads 0xFF.
    Bytes image;
    // Reads eight bytes past the used count to see what lies beyond it. Each chunk is min(32, (256
    // − d) / 2) registers, so it ends at or before the page edge: from offset 192 it reads 32
    // registers and the next starts at page 1, offset 0.
    for (int offset = 0; offset < used + 8;) {
        const int page = offset / 256, d = offset % 256;
        const int count = std::min(32, (256 - d) / 2);
        ASSERT_EQ(log.Write(LoggerReg::Page, {static_cast<std::uint16_t>(page)}), 0);
        std::vector<std::uint16_t> w;
        ASSERT_EQ(log.Read(LoggerReg::Window + d / 2, count, w), 0);
        for (std::uint16_t x : w) {
            image.push_back(static_cast<std::uint8_t>(x >> 8));
            image.push_back(static_cast<std::uint8_t>(x & 0xFF));
        }
        offset += 2 * count;
    }
    EXPECT_TRUE(std::equal(log.Memory().begin(), log.Memory().begin() + used, image.begin()));
    // The first byte past the recorded data reads 0xFF.
    EXPECT_EQ(image[static_cast<std::size_t>(used)], 0xFF);
}

TEST_F(Logger, ClearIsBusyOnceAndTheNewListWaitsForIt) {
    Command(LoggerCmd::AddRegister, 1, 0);
    Command(LoggerCmd::AddRegister, 2, 0);
    Command(LoggerCmd::SetInterval, 0x0001);
    Command(LoggerCmd::HandOver, (11 << 8) | 9);
    Advance(60);
    Command(LoggerCmd::RemoveRegister, 2, 0);
    Advance(60);
    // After removing 2/0, the second record is still 9 bytes and the table still has two entries
    // (9 bytes). The memory keeps the list it started with until a clear.
    EXPECT_EQ(UsedRead(), kHeaderBytes + 9 + 2 * 9) << "records keep the table in memory";

    // Clear reports Clearing on exactly the first status read, then Attended with nothing used.
    ASSERT_EQ(Command(LoggerCmd::Clear), 0);
    EXPECT_EQ(StatusRead(), LoggerStatus::Clearing);
    EXPECT_EQ(StatusRead(), LoggerStatus::Attended);
    EXPECT_EQ(UsedRead(), 0);
    Command(LoggerCmd::HandOver, (11 << 8) | 11);
    Advance(60);
    // The new recording starts a fresh table with the one remaining entry. Byte kHeaderBytes + 1
    // is that entry's address, 1.
    EXPECT_EQ(UsedRead(), kHeaderBytes + 5 + 7);
    EXPECT_EQ(log.Memory()[kHeaderBytes + 1], 1);
}

TEST_F(Logger, StopsRecordingWhenTheMemoryIsFull) {
    for (int r = 0; r < 60; ++r) Command(LoggerCmd::AddRegister, 1, static_cast<std::uint16_t>(r));
    Command(LoggerCmd::SetInterval, 0x0001);
    Command(LoggerCmd::HandOver, (11 << 8) | 9);
    Advance(60.0 * 60 * 24 * 2);
    EXPECT_EQ(StatusRead(), LoggerStatus::AloneFull);
    // Sixty registers make a record of 4 marker and time bytes, 8 bitmap bytes and 120 value
    // bytes, 132 in all. Recording stops at the last whole record that fits after the table.
    const int table = kHeaderBytes + 60 * 4 + 1, record = 4 + 8 + 120;
    EXPECT_EQ(UsedRead(), table + (log.MemorySize() - table) / record * record);
}

TEST_F(Logger, CopiesValuesAndDecimalsAtEverySlot) {
    Command(LoggerCmd::SetInterval, 0x0001);
    // The first parameter word packs 2 in the high byte and 1 in the low byte. At the slot, device
    // 2 register 40 must equal device 1 register 0, and the status copy must put 3 into device 2
    // register 41.
    ASSERT_EQ(Command(LoggerCmd::AddValueCopy, (2 << 8) | 1, 0, 40), 0);
    ASSERT_EQ(Command(LoggerCmd::AddStatusCopy, (2 << 8) | 0, 3, 41), 0);
    Command(LoggerCmd::HandOver, (11 << 8) | 9);
    Advance(60);
    const TDateTime slot = EncodeDateTime(2025, 6, 11, 11, 10, 0);
    EXPECT_EQ(DeviceAt(2, 40, slot), DeviceAt(1, 0, slot));
    EXPECT_EQ(DeviceAt(2, 41, slot), 3);

    // Once the value copy is removed, a value written by hand survives two more slots, and only
    // the status copy remains.
    ASSERT_EQ(Command(LoggerCmd::RemoveValueCopy, (2 << 8) | 1, 0, 40), 0);
    line.DeviceAt(2)->Write(40, {0x5555});
    Advance(120);
    EXPECT_EQ(DeviceAt(2, 40, slot), 0x5555);
    EXPECT_EQ(log.Copies().size(), 1u);
}

TEST_F(Logger, RefusesUnknownCommandsAndBadParameters) {
    struct Case {
        std::uint16_t command, p1, p2;
    };
    // Refused: two unknown command words, a zero interval, 60 in the minute byte, hour 24 in a
    // hand-over, and address 0 in an entry. None of them records anything.
    const Case cases[] = {{0x0F00, 0, 0},           {0x0300, 0, 0},
                          {LoggerCmd::SetInterval, 0, 0}, {LoggerCmd::SetInterval, 60, 0},
                          {LoggerCmd::HandOver, 24 << 8, 0}, {LoggerCmd::AddRegister, 0, 5}};
    for (const Case &c : cases) EXPECT_EQ(Command(c.command, c.p1, c.p2), Exception::IllegalValue) << std::hex << c.command;
    EXPECT_TRUE(log.Recorded().empty());
    EXPECT_EQ(Command(LoggerCmd::SetParam, 20), 0);
    EXPECT_EQ(log.LastParam(), 20);
    // (1 << 8) | 30 is one hour and thirty minutes, 90 minutes.
    EXPECT_EQ(Command(LoggerCmd::SetInterval, (1 << 8) | 30), 0);
    EXPECT_EQ(log.IntervalMinutes(), 90);
}

}  // namespace
