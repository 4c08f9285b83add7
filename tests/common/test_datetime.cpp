/*
 * Checks the day-count date type: encoding calendar parts into a double, decoding them back,
 * converting to QDateTime and time points, stepping months, and formatting and parsing pattern and
 * US texts. The last test feeds extreme doubles, infinities and NaN and expects a valid calendar
 * date in years 1 to 9999 every time.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mervalo;

TEST(DateTime, DayCountMatchesKnownDates) {
    // Day 0 is 30 December 1899, and whole days count from it. The fraction is the time of day, so
    // noon on 1 January 2000 is 36526 + 0.5, and the day before day 0 is -1.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1.0);
}

TEST(DateTime, EncodeRefusesInvalidParts) {
    // v is preset to 42 to show that the failing Try calls leave their output untouched.
    TDateTime v = 42;
    // 2023 is not a leap year while 2024 is, so the same day fails here and succeeds below.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(10, 60, 0, 0, v));
    EXPECT_DOUBLE_EQ(v, 42);
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
}

TEST(DateTime, RoundTripsThroughPartsAndQDateTimeToTheMillisecond) {
    // The last millisecond before midnight shows decoding never rounds into the next day.
    const TDateTime v = EncodeDateTime(2026, 12, 13, 23, 59, 59, 999);
    const DateParts d = DecodeDate(v);
    const TimeParts t = DecodeTime(v);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 13);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.msec, 999);
    const QDateTime q = ToQDateTime(v);
    EXPECT_EQ(q, QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 999)));
    EXPECT_NEAR(FromQDateTime(q), v, 1e-9);
    // 10:01:50 to 10:01:55 is 5 seconds, so 5000 milliseconds.
    EXPECT_EQ(MillisecondsBetween(EncodeDateTime(2026, 1, 1, 10, 1, 50), EncodeDateTime(2026, 1, 1, 10, 1, 55)), 5000);
    EXPECT_NEAR(FromTimePoint(ToTimePoint(v)), v, 1e-9);
}

TEST(DateTime, IncMonthClampsTheDay) {
    // 31 January plus one month has no 31 February; 2024 February has 29 days, so the day is
    // clamped to 29.
    const DateParts d = DecodeDate(IncMonth(EncodeDate(2024, 1, 31), 1));
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
}

struct FormatCase {
    const char *pattern;
    const char *expected;
};

class DateTimeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateTimeFormat, FormatsThePatternsOfTheProgram) {
    // The fixed moment is 5 June 2007 15:04:05.007, so single-digit fields show where patterns pad
    // with zeros and where they do not.
    const TDateTime v = EncodeDateTime(2007, 6, 5, 15, 4, 5, 7);
    EXPECT_EQ(FormatDateTime(QString::fromLatin1(GetParam().pattern), v).toStdString(), GetParam().expected);
}

// The cases show that m right after h means minutes, nn always means minutes, MM means month and
// quoted text is copied. They also show that am/pm switches to the 12-hour clock with an uppercase
// marker.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DateTimeFormat,
    ::testing::Values(FormatCase{"yyyy-mm-dd hh:nn:ss", "2007-06-05 15:04:05"},
                      FormatCase{"yyyy.MM.dd hh:mm:ss", "2007.06.05 15:04:05"},
                      FormatCase{"yymmdd_hhnn", "070605_1504"},
                      FormatCase{"d mmmm yyyy (dddd)  h:mm", "5 June 2007 (Tuesday)  15:04"},
                      FormatCase{"dd.mm.yyyy", "05.06.2007"}, FormatCase{"hh:nn:ss.zzz", "15:04:05.007"},
                      FormatCase{"h:nn am/pm", "3:04 PM"}, FormatCase{"mmm d", "Jun 5"},
                      FormatCase{"\"at\" hh", "at 15"}));

TEST(DateTime, UsTextsOfTheDefinitionDocuments) {
    EXPECT_EQ(FormatUsDateTime(EncodeDateTime(2007, 6, 15, 15, 4, 5)), QStringLiteral("6/15/2007 3:04:05 PM"));
    EXPECT_EQ(FormatUsDateTime(EncodeDate(2007, 6, 15)), QStringLiteral("6/15/2007"));
    // Half past midnight prints as 12:30 AM, and a value with no time part prints only the date.
    EXPECT_EQ(FormatUsDateTime(EncodeDateTime(2007, 6, 15, 0, 30, 0)), QStringLiteral("6/15/2007 12:30:00 AM"));

    // 12 AM is midnight and 12 PM is noon; 24-hour times are accepted without a marker. The month
    // comes first, so 15/6 fails, as do 13 PM, an empty text and ISO order.
    struct {
        const char *text;
        bool ok;
        TDateTime expected;
    } rows[] = {
        {"6/15/2007 3:04:05 PM", true, EncodeDateTime(2007, 6, 15, 15, 4, 5)},
        {"6/15/2007 3:04 PM", true, EncodeDateTime(2007, 6, 15, 15, 4, 0)},
        {"6/15/2007", true, EncodeDate(2007, 6, 15)},
        {"6/15/2007 12:00:00 AM", true, EncodeDate(2007, 6, 15)},
        {"6/15/2007 12:10:00 PM", true, EncodeDateTime(2007, 6, 15, 12, 10, 0)},
        {"6/15/2007 23:10:00", true, EncodeDateTime(2007, 6, 15, 23, 10, 0)},
        {"15/6/2007", false, 0},
        {"6/15/2007 13:00 PM", false, 0},
        {"", false, 0},
        {"2007-06-15", false, 0},
    };
    for (const auto &row : rows) {
        TDateTime v = -7;
        EXPECT_EQ(ParseUsDateTime(QString::fromLatin1(row.text), v), row.ok) << row.text;
        if (row.ok) {
            EXPECT_NEAR(v, row.expected, 1e-9) << row.text;
        }
    }
}

TEST(DateTime, EveryDoubleDecodesIntoTheCalendarsYears) {
    const double inf = std::numeric_limits<double>::infinity();
    const TDateTime first = EncodeDate(1, 1, 1), last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
    // Valid says whether the value is in the calendar's range. Out-of-range values still decode:
    // below the range to year 1, above it to year 9999, and NaN to day 0.
    struct Row {
        double Value;
        bool Valid;
        int Year;  // what the date shows
    } rows[] = {
        {0, true, 1899},
        {first, true, 1},
        {first - 0.5, true, 1},  // noon of 1 January 1 (the fraction's magnitude is the time)
        {last, true, 9999},
        {std::nextafter(EncodeDate(9999, 12, 31) + 1, 0.0), true, 9999},  // rounds up to midnight: still the last day
        {first - 1, false, 1},
        {EncodeDate(9999, 12, 31) + 1, false, 9999},
        {1e300, false, 9999},
        {-1e300, false, 1},
        {std::numeric_limits<double>::max(), false, 9999},
        {std::numeric_limits<double>::lowest(), false, 1},
        {inf, false, 9999},
        {-inf, false, 1},
        {std::numeric_limits<double>::quiet_NaN(), false, 1899},
        {9.3e18, false, 9999},  // beyond what a 64-bit day count holds
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Value);
        EXPECT_EQ(IsValidDateTime(row.Value), row.Valid);
        const DateParts d = DecodeDate(row.Value);
        const TimeParts t = DecodeTime(row.Value);
        EXPECT_EQ(d.year, row.Year);
        EXPECT_TRUE(QDate::isValid(d.year, d.month, d.day));
        // Every decode yields a time within range and a 19-character text, however extreme the
        // input.
        EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.msec >= 0 && t.msec < 1000);
        const QString text = FormatDateTime(QString::fromLatin1(DateFormats::IsoSeconds), row.Value);
        EXPECT_EQ(text.size(), 19) << text.toStdString();
        EXPECT_TRUE(ToQDateTime(row.Value).isValid());
    }
    // NaN gives 0 milliseconds, while huge and infinite spans keep their sign.
    EXPECT_EQ(MillisecondsBetween(0, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT(MillisecondsBetween(0, 1e300), 0);
    EXPECT_LT(MillisecondsBetween(0, -inf), 0);
}
