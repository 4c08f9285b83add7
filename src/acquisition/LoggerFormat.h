#pragma once
// The data logger's register and memory encodings: version word, clock words, the packed time
// of a sample record, record geometry, the interval word and the read-out chunk plan. Pure
// functions, so the reader's arithmetic is checked without a line.

#include "common/DateTime.h"

#include <cstdint>

namespace mervalo::logger {

inline constexpr std::uint8_t kAddress = 255;

namespace Reg {
inline constexpr std::uint16_t Command = 0x8000;
inline constexpr std::uint16_t Param1 = 0x8001;
inline constexpr std::uint16_t Date = 0x8004;
inline constexpr std::uint16_t Time = 0x8005;
inline constexpr std::uint16_t Seconds = 0x8006;
inline constexpr std::uint16_t Page = 0x8007;
inline constexpr std::uint16_t MemoryState = 0x8008;
inline constexpr std::uint16_t Version = 0x800C;
inline constexpr std::uint16_t Window = 0x8100;
}  // namespace Reg

namespace Cmd {
inline constexpr std::uint16_t Clear = 0x0100;
inline constexpr std::uint16_t SlotMark = 0x0200;
inline constexpr std::uint16_t HandOver = 0x0500;
inline constexpr std::uint16_t PrepareReadOut = 0x0600;
inline constexpr std::uint16_t SetInterval = 0x0700;
inline constexpr std::uint16_t SetParam = 0x0800;
inline constexpr std::uint16_t AddRegister = 0x0900;
inline constexpr std::uint16_t RemoveRegister = 0x0A00;
inline constexpr std::uint16_t AddValueCopy = 0x0B00;
inline constexpr std::uint16_t RemoveValueCopy = 0x0C00;
inline constexpr std::uint16_t AddStatusCopy = 0x0D00;
inline constexpr std::uint16_t RemoveStatusCopy = 0x0E00;
}  // namespace Cmd

inline constexpr std::uint16_t kConfigParam = 20;
inline constexpr std::uint8_t kTableEntry = 17;
inline constexpr std::uint8_t kTableEnd = 0xFF;
inline constexpr std::uint8_t kRecordMark = '?';
inline constexpr int kHeaderBytes = 4;
inline constexpr int kMemoryUnit = 131072;
inline constexpr int kPageBytes = 256;

struct TVersion {
    int Major = -1;
    int Minor = -1;
    int MemorySize = -1;  // bytes
};
// False unless the high byte is 0 (major version 1, the only one this reader knows).
bool DecodeVersion(std::uint16_t word, TVersion &out);

// The clock words: false when the date or the time does not encode. The date's year is the
// given year with its two lowest bits replaced.
bool DecodeClock(const std::uint16_t words[3], int currentYear, TDateTime &out);
void EncodeClock(TDateTime time, std::uint16_t words[3]);

struct TGeometry {
    int BitmapBytes = 0;
    int RecordSize = 0;
};
TGeometry RecordGeometry(int entries);

// The packed time of a record (bytes 1..3). A date that does not encode gives previous; a date
// whose time does not encode gives that date at 00:00. A year that would lie ahead of the
// current one is taken four years back (the logger keeps only two bits of it).
TDateTime DecodeRecordTime(const std::uint8_t packed[3], int currentYear, TDateTime previous);

// The interval word of command 0x0700 for a measurement time in seconds: hours * 256 +
// minutes, at least 1 minute.
std::uint16_t IntervalWord(int seconds);

// The next read-out request: the page to select, the first window register and the register
// count, for the bytes read so far and the bytes used.
struct TChunk {
    std::uint16_t Page = 0;
    std::uint16_t FirstRegister = 0;
    int Registers = 0;
};
TChunk NextChunk(int readOffset, int usedBytes, int chunkRegisters);

// Seconds of recording the free memory still holds with n recorded registers.
std::int64_t RemainingSeconds(int memorySize, int usedBytes, int intervalSeconds, int n);

}  // namespace mervalo::logger
