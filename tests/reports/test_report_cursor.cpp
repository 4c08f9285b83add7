// The measuring cursors' logic: the nearest point, the series the cursor follows, and what
// lies between two pinned cursors.

#include "common/DateTime.h"
#include "model/ValueFormat.h"
#include "reports/ReportCursor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace mervalo;

namespace {

TChartSeries Series(std::initializer_list<TChartPoint> points) {
    TChartSeries s;
    s.Points.assign(points.begin(), points.end());
    return s;
}

}  // namespace

TEST(NearestPoint, BisectsToTheNearestTimeAndPrefersTheLaterOneAtEqualDistance) {
    const std::vector<double> t{1, 2, 4, 8, 9, 10};
    const struct {
        double X;
        int Expected;
    } cases[] = {
        {1, 0},    {10, 5},  {4, 2},   // exact times, the ends included
        {3, 2},                        // halfway between 2 and 4: the later point
        {8.5, 4},                      // halfway between 8 and 9
        {2.9, 1},  {3.1, 2}, {5.9, 2}, {6.1, 3},
        {0.99, -1}, {10.01, -1},       // outside the series
        {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto &c : cases) EXPECT_EQ(NearestPointIndex(t, c.X), c.Expected) << c.X;
    EXPECT_EQ(NearestPointIndex({5}, 5), -1);  // a single point never counts
    EXPECT_EQ(NearestPointIndex({}, 5), -1);
    EXPECT_EQ(NearestPointIndex({1, 2}, 1.5), 1);
}

TEST(CursorSeries, ThreeClicksOverThreeChannelSeriesComeBackToTheFirst) {
    TCursorSeries c;
    const int seriesCount = 4;  // the marker series and three channels
    c.Next(seriesCount);
    EXPECT_EQ(c.Index(), 1);
    c.Next(seriesCount);
    EXPECT_EQ(c.Index(), 2);
    EXPECT_EQ(c.ChartSeries(), 3);
    c.Next(seriesCount);
    EXPECT_EQ(c.Index(), 0);
    c.Next(2);  // a single channel series keeps it there
    EXPECT_EQ(c.Index(), 0);
}

TEST(CursorReading, HintShowsTheTimeAndTheNearestValueOrDashes) {
    SetDecimalSeparator(u'.');
    const TDateTime t0 = EncodeDateTime(2025, 3, 1, 10, 0, 0), minute = 1.0 / 1440;
    const TChartSeries s = Series({{t0, 1.25}, {t0 + minute, 0, true}, {t0 + 2 * minute, 3.5}});
    const std::vector<double> times = PointTimes(s);

    TCursorReading r = ReadCursor(s, times, t0 + 1.8 * minute);
    EXPECT_EQ(r.Point, 2);
    EXPECT_EQ(r.HintText, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), t0 + 1.8 * minute) +
                              QStringLiteral("\r3.5"));
    r = ReadCursor(s, times, t0 + 1.1 * minute);  // nearest is the gap
    EXPECT_TRUE(r.Null);
    EXPECT_TRUE(r.HintText.endsWith(QStringLiteral("\r---")));
    r = ReadCursor(s, times, t0 - minute);  // before the series
    EXPECT_EQ(r.Point, -1);
    EXPECT_TRUE(r.HintText.endsWith(QStringLiteral("\r---")));

    // A channel's series is named first.
    TChartSeries named = s;
    named.Title = QStringLiteral("Boiler pressure [bar]");
    EXPECT_EQ(ReadCursor(named, times, t0 + 1.8 * minute).HintText,
              QStringLiteral("Boiler pressure [bar]\r") + FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), t0 + 1.8 * minute) +
                  QStringLiteral("\r3.5"));
}

TEST(PinnedCursors, SecondPinSetsBAndAThirdStartsOverAtA) {
    TPinnedCursors p;
    p.Pin(1);
    EXPECT_EQ(p.A(), 1.0);
    EXPECT_FALSE(p.B());
    p.Pin(3);
    EXPECT_TRUE(p.BothSet());
    EXPECT_EQ(p.B(), 3.0);
    p.Pin(5);
    EXPECT_EQ(p.A(), 5.0);
    EXPECT_FALSE(p.B());
}

TEST(CursorSpan, DifferencesAndMinMeanMaxBetweenTheCursorsSkipGaps) {
    const TChartSeries s =
        Series({{1, 10}, {2, 20}, {3, 0, true}, {4, 40}, {5, 5}, {6, 60}});
    const std::vector<double> times = PointTimes(s);
    TCursorSpan span = MeasureSpan(s, times, 1.9, 5.2);  // nearest points 2 (20) and 5 (5)
    EXPECT_DOUBLE_EQ(span.TimeDiff, 5.2 - 1.9);
    ASSERT_TRUE(span.HasDiff);
    EXPECT_DOUBLE_EQ(span.ValueDiff, 5 - 20);
    EXPECT_EQ(span.Count, 3);  // 20, 40, 5: the gap does not count
    EXPECT_DOUBLE_EQ(span.Min, 5);
    EXPECT_DOUBLE_EQ(span.Max, 40);
    EXPECT_DOUBLE_EQ(span.Mean, 65.0 / 3);

    // B before A: the same points, the differences turned round.
    const TCursorSpan back = MeasureSpan(s, times, 5.2, 1.9);
    EXPECT_DOUBLE_EQ(back.ValueDiff, 15);
    EXPECT_DOUBLE_EQ(back.TimeDiff, 1.9 - 5.2);
    EXPECT_EQ(back.Count, 3);

    // A cursor on the gap gives no value difference; a span without points has no statistics.
    EXPECT_FALSE(MeasureSpan(s, times, 3, 6).HasDiff);
    const TCursorSpan empty = MeasureSpan(s, times, 2.1, 2.4);
    EXPECT_EQ(empty.Count, 0);
    EXPECT_TRUE(empty.HasDiff);
}
