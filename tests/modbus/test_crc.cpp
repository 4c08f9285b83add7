/*
 * Checks the library's CRC-16 routines, its frame check, its byte swap and its report-slave-ID
 * parser on frames built by hand. Framed seals a frame with the library's own calcCRC, low byte
 * first as on the line, so the checks can then flip, shorten or empty it. The report-slave-ID test
 * builds one block that the parser accepts and then changes one field at a time to show each is
 * required.
 */
#include "modbus/ModbusRTU.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Appends calcCRC's result low byte then high byte, so checkCRC is tested against the library's
// own generator.
std::vector<uint8_t> Framed(std::vector<uint8_t> f) {
    const uint16_t crc = calcCRC(f.data(), static_cast<int>(f.size()));
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

}  // namespace

TEST(Crc, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(calcCRC(abc, 3), 0x5749);
    // CRC_Count must agree with calcCRC on the same bytes.
    EXPECT_EQ(CRC_Count(abc, 3), 0x5749);
    const char *digits = "123456789";
    // 0x4B37 is the CRC-16/MODBUS check value for the ASCII digits 1 to 9.
    EXPECT_EQ(calcCRC(reinterpret_cast<const uint8_t *>(digits), 9), 0x4B37);

    const std::vector<uint8_t> f = Framed({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A});
    EXPECT_EQ(calcCRC(f.data(), 6), 0xCDC5);
    EXPECT_EQ(f[6], 0xC5);  // low byte goes first
    EXPECT_EQ(f[7], 0xCD);
    // A null pointer with a non-zero length gives back the start value 0xFFFF, so no byte is read.
    EXPECT_EQ(calcCRC(nullptr, 5), 0xFFFF);
}

TEST(Crc, CheckAcceptsOnlyIntactFramesLongerThanFourBytes) {
    std::vector<uint8_t> f = Framed({0x11, 0x03, 0x02, 0x12, 0x34});
    EXPECT_EQ(checkCRC(f.data(), static_cast<int>(f.size())), 0);
    // Each byte, the two CRC bytes included, gets its lowest bit flipped in turn, and every such
    // change must be caught.
    for (std::size_t i = 0; i < f.size(); ++i) {
        std::vector<uint8_t> bad = f;
        bad[i] ^= 0x01;
        EXPECT_EQ(checkCRC(bad.data(), static_cast<int>(bad.size())), 1) << "flipped byte " << i;
    }
    // Short frames are never valid, even with a matching CRC.
    const std::vector<uint8_t> four = Framed({0x11, 0x11});
    // The frame carries a correct CRC, so the rejection below can only come from its length of
    // four.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(checkCRC(four.data(), 4), 1);
    const std::vector<uint8_t> two = Framed({});
    EXPECT_EQ(checkCRC(two.data(), 2), 1);
    // A length of zero is rejected as well.
    EXPECT_EQ(checkCRC(f.data(), 0), 1);
}

TEST(Crc, SwapExchangesBytes) {
    EXPECT_EQ(swap(0x1234), 0x3412);
    EXPECT_EQ(Swap(0xFF00), 0x00FF);
}

// data[0] is the byte count, and 0x30 is enough while 0x2F is not. On success the parser rewrites
// the two-byte fields at 3, 7 and 36 and the four-byte field at 25 into host order in place, so
// memcpy reads back the values that were written byte by byte, for example 0x12, 0x34 as 0x1234.
TEST(ReportSlaveId, RecognisesOurDevicesAndConvertsTheirFields) {
    uint8_t data[MB_REPORT_ID_SIZE] = {};
    data[0] = 0x30;
    data[MB_ID_LETTER_OFFSET] = MB_DEVICE_ID_LETTER;
    data[3] = 0x12;
    data[4] = 0x34;
    data[MB_ID_KIND_OFFSET] = 7;
    data[7] = 0xAB;
    data[8] = 0xCD;
    std::memcpy(data + MB_ID_TAG_OFFSET, MB_DEVICE_MAKER_TAG, MB_ID_TAG_LENGTH);
    data[25] = 0x01;
    data[26] = 0x02;
    data[27] = 0x03;
    data[28] = 0x04;
    data[36] = 0x00;
    data[37] = 0x2A;

    uint8_t unknown[MB_REPORT_ID_SIZE];
    std::memcpy(unknown, data, sizeof data);
    // A rejected block gives -1 and is not converted: byte 3 still holds 0x12.
    unknown[0] = 0x2F;  // too short
    EXPECT_EQ(analizeReportSlaveID(unknown), -1);
    EXPECT_EQ(unknown[3], 0x12);  // untouched
    std::memcpy(unknown, data, sizeof data);
    unknown[MB_ID_TAG_OFFSET + 5] = 'X';
    EXPECT_EQ(analizeReportSlaveID(unknown), -1);
    std::memcpy(unknown, data, sizeof data);
    unknown[MB_ID_LETTER_OFFSET] = 'Q';
    EXPECT_EQ(analizeReportSlaveID(unknown), -1);

    // On success the parser returns the byte at MB_ID_KIND_OFFSET, here 7.
    ASSERT_EQ(analizeReportSlaveID(data), 7);
    uint16_t w = 0;
    std::memcpy(&w, data + 3, 2);
    EXPECT_EQ(w, 0x1234);
    std::memcpy(&w, data + 7, 2);
    EXPECT_EQ(w, 0xABCD);
    std::memcpy(&w, data + 36, 2);
    EXPECT_EQ(w, 0x002A);
    uint32_t d = 0;
    std::memcpy(&d, data + 25, 4);
    EXPECT_EQ(d, 0x01020304u);
}
