#pragma once
// The day-count date-time used on the wire, in files and in the model: an IEEE 754 double
// counting days since 30 December 1899, the fraction being the time of day. Conversions here
// are the only ones in the program; nothing else does day arithmetic by hand.

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>

namespace mervalo {

using TDateTime = double;

// 30 December 1899 as a Julian day number.
inline constexpr qint64 kDayCountEpochJulianDay = 2415019;
inline constexpr double kMsPerDay = 86400000.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Encodes; false (and the out value untouched) when a part is out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime &out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &out);
// Throws std::invalid_argument on an invalid part.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

// True when the value names an instant in the years 1 to 9999 (finite, in range).
bool IsValidDateTime(TDateTime value);

// Defined for every double: values outside the years 1 to 9999 give the nearest end of that
// range, and a value that is not a number gives the zero date.
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);

// Local wall-clock time, no time zone arithmetic: the day count is what the clock shows.
TDateTime FromQDateTime(const QDateTime &dt);
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDate(QDate date);
TDateTime Now();
TDateTime Today();

// Whole days of the value (its date part).
TDateTime DateOf(TDateTime value);
// Adds months, clamping the day to the length of the target month.
TDateTime IncMonth(TDateTime value, int months);

// Milliseconds between two day counts, rounded to the nearest millisecond.
qint64 MillisecondsBetween(TDateTime from, TDateTime to);
TDateTime AddMilliseconds(TDateTime value, qint64 ms);

// The start of the raster slot that holds the value: slots begin at the base time of every
// day and then every interval (seconds, 1 to a day). The day's last slot is cut short by the
// next day's base time. Whole milliseconds, so a value exactly on a boundary opens its slot.
TDateTime RasterSlotStart(TDateTime value, int intervalSeconds, TDateTime baseTime);
// The start of the slot after the one that begins at slotStart.
TDateTime NextRasterSlot(TDateTime slotStart, int intervalSeconds, TDateTime baseTime);

// std::chrono bridge (system clock, local wall time as with FromQDateTime).
TDateTime FromTimePoint(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point ToTimePoint(TDateTime value);

// Formats with the classic day-count patterns, letters case-insensitive:
//   yy yyyy  m mm mmm mmmm  d dd ddd dddd  h hh  n nn  s ss  z zzz  am/pm  "quoted" 'quoted'
// An "m" right after an h/hh (or right before an s) is minutes, so both
// "yyyy-mm-dd hh:nn:ss" and "yyyy.MM.dd hh:mm:ss" give the same text.
// Month and day names are English and go through the translation layer.
QString FormatDateTime(const QString &pattern, TDateTime value);

// The patterns the program uses; keep call sites on these names.
namespace DateFormats {
inline const char *const IsoSeconds = "yyyy-mm-dd hh:nn:ss";
inline const char *const FileStamp = "yymmdd_hhnn";
}  // namespace DateFormats

// US English (locale 1033) date-time texts of the definition documents:
// "6/15/2007 3:04:05 PM", a midnight written as the date alone.
QString FormatUsDateTime(TDateTime value);
// Reads "M/d/yyyy", "M/d/yyyy h:mm AM", "M/d/yyyy h:mm:ss PM" (and 24-hour forms without AM/PM).
bool ParseUsDateTime(const QString &text, TDateTime &out);

}  // namespace mervalo
