/*
 * Packs and unpacks the data logger's register words and record bytes, and works out the read-out
 * plan and the recording capacity, all as pure arithmetic with no access to the line. Dates and
 * times pass through TryEncodeDate/TryEncodeTime and DecodeDate/DecodeTime, and one local helper
 * rebuilds a record's full year from the two bits the logger keeps.
 */
#include "acquisition/LoggerFormat.h"

#include <algorithm>

namespace mervalo::logger {

namespace {

// Replaces the two lowest bits of the current year and steps back four when that lands ahead:
// current 41 with bits 2 gives 40|2 = 42 > 41, so 38.
int YearWithBits(int currentYear, int bits) {
    const int year = (currentYear & ~3) | (bits & 3);
    return year > currentYear ? year - 4 : year;
}

}  // namespace

// Bits 4-7 are the minor version and the low nibble counts memory units: 0x0013 gives minor 1 and
// 3 * 131072 = 393216 bytes.
bool DecodeVersion(std::uint16_t word, TVersion &out) {
    if ((word >> 8) != 0) return false;
    out.Major = (word >> 8) + 1;
    out.Minor = (word >> 4) & 0x0F;
    out.MemorySize = (word & 0x0F) * kMemoryUnit;
    return true;
}

bool DecodeClock(const std::uint16_t words[3], int currentYear, TDateTime &out) {
    TDateTime date = 0, time = 0;
    const int year = (currentYear & ~3) | ((words[0] >> 12) & 3);
    if (!TryEncodeDate(year, (words[0] >> 8) & 0x0F, words[0] & 0x1F, date)) return false;
    if (!TryEncodeTime(words[1] >> 8, words[1] & 0xFF, words[2] >> 8, 0, time)) return false;
    out = date + time;
    return true;
}

void EncodeClock(TDateTime time, std::uint16_t words[3]) {
    const DateParts d = DecodeDate(time);
    const TimeParts t = DecodeTime(time);
    words[0] = static_cast<std::uint16_t>(((d.year & 3) << 12) | (d.month << 8) | d.day);
    words[1] = static_cast<std::uint16_t>((t.hour << 8) | t.minute);
    words[2] = static_cast<std::uint16_t>(t.second << 8);
}

// One bitmap bit per entry, rounded up to whole bytes but never fewer than one, plus two bytes per
// entry and a 4-byte head: 10 entries give 2 bitmap bytes and 4 + 2 + 20 = 26 bytes; 0 entries
// give 1 and 5.
TGeometry RecordGeometry(int entries) {
    TGeometry g;
    g.BitmapBytes = entries > 0 ? (entries - 1) / 8 + 1 : 1;
    g.RecordSize = 4 + g.BitmapBytes + 2 * std::max(entries, 0);
    return g;
}

// Byte 0 holds the year bits (high nibble) and the month (low nibble); byte 1 holds the day in its
// top five bits and the hour's top three bits; byte 2 holds the hour's low two bits and a 6-bit
// minute.
TDateTime DecodeRecordTime(const std::uint8_t packed[3], int currentYear, TDateTime previous) {
    const int year = YearWithBits(currentYear, packed[0] >> 4);
    const int month = packed[0] & 0x0F;
    const int day = packed[1] >> 3;
    const int hour = ((packed[1] & 0x07) << 2) | (packed[2] >> 6);
    const int minute = packed[2] & 0x3F;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date)) return previous;
    if (!TryEncodeTime(hour, minute, 0, 0, time)) return date;
    return date + time;
}

// Seconds are truncated to whole minutes and hours are capped at 255: 5400 s gives 90 minutes, so
// 1 * 256 + 30 = 286. Anything under a minute gives 0 and is sent as 1.
std::uint16_t IntervalWord(int seconds) {
    const int minutes = std::max(seconds, 0) / 60;
    const int hours = std::min(minutes / 60, 255);
    const int word = hours * 256 + minutes % 60;
    return static_cast<std::uint16_t>(word == 0 ? 1 : word);
}

// The request stays inside the current 256-byte page and stops at the used bytes. For example,
// offset 500 lies 244 bytes into page 1, leaving 11 bytes, so 5 registers from Window + 122.
// Offset 300 with 64 registers and 1000 used keeps all 64 from Window + 22.
TChunk NextChunk(int readOffset, int usedBytes, int chunkRegisters) {
    TChunk c;
    const int d = readOffset % kPageBytes;
    int count = chunkRegisters;
    if (255 - d < count) count = (255 - d) / 2;
    if (readOffset + 2 * count >= usedBytes) count = (usedBytes - readOffset) / 2;
    c.Page = static_cast<std::uint16_t>(readOffset / kPageBytes);
    c.FirstRegister = static_cast<std::uint16_t>(Reg::Window + d / 2);
    c.Registers = std::max(count, 1);
    return c;
}

// Free bytes times the interval, divided by 2n + n/8 + 5 bytes per record: 130000 free bytes, 60 s
// and n = 8 give 130000 * 60 / 22 = 354545 s.
std::int64_t RemainingSeconds(int memorySize, int usedBytes, int intervalSeconds, int n) {
    if (n <= 0 || memorySize <= 0) return 0;
    const std::int64_t free = std::max<std::int64_t>(memorySize - std::max(usedBytes, 0), 0);
    return free * std::max(intervalSeconds, 0) / (2 * n + n / 8 + 5);
}

}  // namespace mervalo::logger
