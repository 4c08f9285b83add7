/*
 * Converts day-count date-times, where whole days carry the date and the fraction carries the time
 * of day, to and from calendar parts, Qt types and std::chrono, and formats and parses them. Split
 * is the one path from a value to days and milliseconds: it clamps to the years 1 to 9999 and
 * reads negatives by the classic rule. DecodeDate, DecodeTime and ToQDateTime all go through
 * Split. The encoders mirror that rule by subtracting the time from a negative date. The raster
 * helpers cut each day, counted from a base time, into slots of a given number of seconds.
 */
#include "common/DateTime.h"

#include "common/Translate.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace mervalo {

namespace {

// The names are stored untranslated; Translate picks the current language at format time.
const char *const kMonthNames[12] = {
    TranslateLater("January"), TranslateLater("February"), TranslateLater("March"),     TranslateLater("April"),
    TranslateLater("May"),     TranslateLater("June"),     TranslateLater("July"),      TranslateLater("August"),
    TranslateLater("September"), TranslateLater("October"), TranslateLater("November"), TranslateLater("December")};
const char *const kDayNames[7] = {TranslateLater("Sunday"),   TranslateLater("Monday"), TranslateLater("Tuesday"),
                                  TranslateLater("Wednesday"), TranslateLater("Thursday"), TranslateLater("Friday"),
                                  TranslateLater("Saturday")};

// Day counts of 1 January 1 and 31 December 9999.
constexpr qint64 kFirstDay = -693593;
constexpr qint64 kLastDay = 2958465;
constexpr qint64 kMsPerDayInt = 86400000;

// Splits a day count into whole days and milliseconds of the day. Negative values keep
// the classic meaning: the integer part is the day, the fraction's magnitude the time.
// Outside the calendar's years the result is the nearest end of them: no conversion below
// ever sees a day it cannot hold.
void Split(TDateTime value, qint64 &days, qint64 &msOfDay) {
    // NaN counts as day 0 at midnight.
    if (std::isnan(value)) value = 0;
    // The comparison is negated, so positive infinity lands here too.
    if (!(value < kLastDay + 1)) {
        days = kLastDay;
        msOfDay = kMsPerDayInt - 1;
        return;
    }
    if (!(value > kFirstDay - 1)) {
        days = kFirstDay;
        msOfDay = 0;
        return;
    }
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    // For -1.25, whole is -1, frac is 0.25 and ms is 21600000, which is day -1 at 06:00.
    qint64 ms = std::llround(frac * kMsPerDay);
    days = static_cast<qint64>(whole);
    // Rounding can reach a full day, as with a fraction of 0.9999999999; the carry goes one day
    // further from zero, at 00:00.
    if (ms >= kMsPerDayInt) {
        ms -= kMsPerDayInt;
        days += value < 0 ? -1 : 1;
        // A carry past either end is clamped again: the last day keeps 23:59:59.999, and the first
        // day gets midnight.
        if (days > kLastDay || days < kFirstDay) {
            days = std::clamp(days, kFirstDay, kLastDay);
            ms = days == kLastDay ? kMsPerDayInt - 1 : 0;
        }
    }
    msOfDay = ms;
}

// Pad(7, 2) gives "07"; a wider number is not cut.
QString Pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime &out) {
    // Years outside 1 to 9999 fail even when QDate could hold them.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) return false;
    out = static_cast<double>(QDate(year, month, day).toJulianDay() - kDayCountEpochJulianDay);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // 12:00:00.000 is 43200000 ms, which is half a day, or 0.5.
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) throw std::invalid_argument("invalid date");
    return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime v = 0;
    if (!TryEncodeTime(hour, minute, second, msec, v)) throw std::invalid_argument("invalid time");
    return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    TDateTime d = EncodeDate(year, month, day);
    TDateTime t = EncodeTime(hour, minute, second, msec);
    // A negative date subtracts its time, so the fraction's magnitude is still the time: date -2
    // at 06:00 gives -2.25.
    return d >= 0 ? d + t : d - t;
}

// These are the same bounds Split clamps to; NaN fails both comparisons and is invalid.
bool IsValidDateTime(TDateTime value) { return value < kLastDay + 1 && value > kFirstDay - 1; }

DateParts DecodeDate(TDateTime value) {
    qint64 days = 0, ms = 0;
    Split(value, days, ms);
    QDate d = QDate::fromJulianDay(days + kDayCountEpochJulianDay);
    return {d.year(), d.month(), d.day()};
}

TimeParts DecodeTime(TDateTime value) {
    qint64 days = 0, ms = 0;
    Split(value, days, ms);
    TimeParts t;
    // ms runs from 0 to 86399999, so the hour is at most 23.
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.msec = static_cast<int>(ms % 1000);
    return t;
}

TDateTime FromQDate(QDate date) {
    return static_cast<double>(date.toJulianDay() - kDayCountEpochJulianDay);
}

TDateTime FromQDateTime(const QDateTime &dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    TDateTime days = FromQDate(d);
    // The time comes from the clock fields as they stand, with no zone conversion.
    TDateTime tod = t.msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + tod : days - tod;
}

QDateTime ToQDateTime(TDateTime value) {
    qint64 days = 0, ms = 0;
    Split(value, days, ms);
    return QDateTime(QDate::fromJulianDay(days + kDayCountEpochJulianDay),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime Now() { return FromQDateTime(QDateTime::currentDateTime()); }
TDateTime Today() { return FromQDate(QDate::currentDate()); }

// trunc moves toward zero, which matches negative values whose integer part is the day.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime IncMonth(TDateTime value, int months) {
    QDateTime dt = ToQDateTime(value);
    // addMonths clamps the day to the target month's last day, so the 31st plus one month lands on
    // the last day of a shorter month.
    return FromQDateTime(QDateTime(dt.date().addMonths(months), dt.time()));
}

qint64 MillisecondsBetween(TDateTime from, TDateTime to) {
    // Held to what a 64-bit count takes (a span of absurd instants is long, not undefined).
    const double ms = (to - from) * kMsPerDay;
    if (std::isnan(ms)) return 0;
    // ±9.2e18 lies inside the qint64 range, so llround cannot overflow.
    return std::llround(std::clamp(ms, -9.2e18, 9.2e18));
}

TDateTime AddMilliseconds(TDateTime value, qint64 ms) { return value + static_cast<double>(ms) / kMsPerDay; }

TDateTime RasterSlotStart(TDateTime value, int intervalSeconds, TDateTime baseTime) {
    constexpr qint64 kMsPerDayInt = 86400000;
    const TDateTime t = value - baseTime;
    // floor, not trunc, puts values before the base time into the previous day's slots.
    double day = std::floor(t);
    qint64 intoDay = std::llround((t - day) * kMsPerDay);
    // A value that rounds to the start of the next day is carried into that day.
    if (intoDay >= kMsPerDayInt) {
        day += 1;
        intoDay -= kMsPerDayInt;
    }
    // An interval below 1 second acts as 1 second.
    const qint64 step = qint64(std::max(intervalSeconds, 1)) * 1000;
    // With an interval of 900 s and 00:20:00 past the base (1200000 ms), the slot starts at 900000
    // ms, which is 00:15:00.
    const qint64 slotMs = intoDay / step * step;
    return day + double(slotMs) / kMsPerDay + baseTime;
}

TDateTime NextRasterSlot(TDateTime slotStart, int intervalSeconds, TDateTime baseTime) {
    const TDateTime next = AddMilliseconds(slotStart, qint64(std::max(intervalSeconds, 1)) * 1000);
    // The day's last slot ends at the next day's base time.
    const TDateTime dayEnd = std::floor(slotStart - baseTime + 0.5 / kMsPerDay) + 1 + baseTime;
    // With 7-minute slots from a midnight base, the last slot starts at 23:55 and ends at the day
    // end, 00:00, not at 00:02.
    return MillisecondsBetween(dayEnd, next) > 0 ? dayEnd : next;
}

TDateTime FromTimePoint(std::chrono::system_clock::time_point tp) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    // The value passes through a local QDateTime, so it holds local wall-clock time.
    return FromQDateTime(QDateTime::fromMSecsSinceEpoch(ms));
}

std::chrono::system_clock::time_point ToTimePoint(TDateTime value) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ToQDateTime(value).toMSecsSinceEpoch()));
}

QString FormatDateTime(const QString &pattern, TDateTime value) {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    // Qt numbers the days from Monday 1 to Sunday 7; % 7 makes Sunday 0 so it can index kDayNames.
    const int dow = QDate(d.year, d.month, d.day).dayOfWeek() % 7;  // 0 = Sunday
    // An am/pm anywhere in the pattern switches every hour token to the 12-hour clock.
    const bool twelveHour = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive);

    QString out;
    const int n = static_cast<int>(pattern.size());
    bool lastWasHour = false;
    auto runLength = [&](int i) {
        const QChar c = pattern[i].toLower();
        int j = i;
        while (j < n && pattern[j].toLower() == c) ++j;
        return j - i;
    };
    auto nextTokenIsSeconds = [&](int from) {
        for (int j = from; j < n; ++j) {
            const QChar c = pattern[j].toLower();
            if (c == QLatin1Char('s')) return true;
            if (c.isLetter()) return false;
        }
        return false;
    };

    for (int i = 0; i < n;) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the
        // pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && pattern[j] != c) ++j;
            out += pattern.mid(i + 1, j - i - 1);
            i = j < n ? j + 1 : j;
            continue;
        }
        // am/pm is matched before single letters, so its m is not read as a month.
        if (pattern.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        const int len = runLength(i);
        if (lc == QLatin1Char('y')) {
            // One or two y give two digits; three or more give four.
            out += len <= 2 ? Pad(d.year % 100, 2) : Pad(d.year, 4);
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            // m means minutes after an hour token or before seconds, but three or more m always
            // mean a month name; "hh:mm" gives minutes, while "mm/dd" gives the month.
            const bool minutes = (lastWasHour || nextTokenIsSeconds(i + len)) && len <= 2;
            if (minutes)
                out += len == 1 ? QString::number(t.minute) : Pad(t.minute, 2);
            else if (len == 1)
                out += QString::number(d.month);
            else if (len == 2)
                out += Pad(d.month, 2);
            else if (len == 3)
                out += Translate(kMonthNames[d.month - 1]).left(3);
            else
                out += Translate(kMonthNames[d.month - 1]);
            lastWasHour = false;
        } else if (lc == QLatin1Char('d')) {
            if (len == 1)
                out += QString::number(d.day);
            else if (len == 2)
                out += Pad(d.day, 2);
            else if (len == 3)
                out += Translate(kDayNames[dow]).left(3);
            else
                out += Translate(kDayNames[dow]);
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            int h = t.hour;
            if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
            out += len == 1 ? QString::number(h) : Pad(h, 2);
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            out += len == 1 ? QString::number(t.minute) : Pad(t.minute, 2);
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            out += len == 1 ? QString::number(t.second) : Pad(t.second, 2);
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            // z gives the milliseconds, padded to three digits only for three or more z.
            out += len >= 3 ? Pad(t.msec, 3) : QString::number(t.msec);
            lastWasHour = false;
        } else {
            // Any other run of characters, including letters with no meaning, is copied as it
            // stands.
            out += pattern.mid(i, len);
            i += len;
            continue;  // separators keep lastWasHour, so "hh:mm" reads minutes
        }
        i += len;
    }
    return out;
}

QString FormatUsDateTime(TDateTime value) {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    QString text = QStringLiteral("%1/%2/%3").arg(d.month).arg(d.day).arg(d.year);
    // At midnight only month/day/year is shown.
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.msec == 0) return text;
    // Hours 0 and 12 both print as 12.
    const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return text + QStringLiteral(" %1:%2:%3 %4")
                      .arg(h12)
                      .arg(t.minute, 2, 10, QLatin1Char('0'))
                      .arg(t.second, 2, 10, QLatin1Char('0'))
                      .arg(t.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool ParseUsDateTime(const QString &text, TDateTime &out) {
    // Accepts m/d/y with an optional h:mm[:ss] and an optional AM/PM marker, with dots allowed;
    // the year takes up to four digits, so "21" is year 21.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{1,4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?(?:\s*([AaPp])\.?[Mm]\.?)?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    TDateTime date = 0;
    // The captures come in month, day, year order, and TryEncodeDate takes them as year, month,
    // day.
    if (!TryEncodeDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt(), date)) return false;
    TDateTime time = 0;
    if (m.capturedLength(4) > 0) {
        int hour = m.captured(4).toInt();
        const int minute = m.captured(5).toInt();
        const int second = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
        if (m.capturedLength(7) > 0) {
            // With a marker, the hour must be 1 to 12; 12 AM becomes 0 and 12 PM stays 12.
            if (hour < 1 || hour > 12) return false;
            const bool pm = m.captured(7).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
            hour = hour % 12 + (pm ? 12 : 0);
        }
        if (!TryEncodeTime(hour, minute, second, 0, time)) return false;
    }
    // The same sign rule as EncodeDateTime applies: a negative date subtracts its time.
    out = date >= 0 ? date + time : date - time;
    return true;
}

}  // namespace mervalo
