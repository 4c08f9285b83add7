/*
 * Checks the gauge arithmetic: where a value lands on a scale as a fraction, pixel or arrow angle,
 * and how limit sectors are sized on a 0 to 1000 band scale with half-to-even rounding. It also
 * checks the scale ticks and how ApplyRangeToProps widens a scale around a channel range, and how
 * recorded extremes follow readings. Each test builds its own TGaugeProps from Defaults, so no
 * test depends on another.
 */
#include "visualisation/GaugeMath.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace mervalo;

// Expected is the fraction of the scale from From to To at which Value lands.
struct FractionCase {
    double Value, From, To, Expected;
};

class ValueFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(ValueFraction, LandsOnTheBandAndStaysOnIt) {
    const auto c = GetParam();
    EXPECT_DOUBLE_EQ(ValueToFraction(c.Value, c.From, c.To), c.Expected);
}

// 0 on -10..110 lies 10 of 120 along; -5 and 250 clamp to 0 and 1; an empty scale and NaN give 0;
// on a reversed scale 25 gives (25-100)/(0-100) = 0.75.
INSTANTIATE_TEST_SUITE_P(GaugeMath, ValueFraction,
                         ::testing::Values(FractionCase{50, 0, 100, 0.5}, FractionCase{0, -10, 110, 10.0 / 120},
                                           FractionCase{-5, 0, 100, 0}, FractionCase{250, 0, 100, 1},
                                           FractionCase{5, 5, 5, 0},  // empty scale
                                           FractionCase{std::numeric_limits<double>::quiet_NaN(), 0, 100, 0},
                                           FractionCase{25, 100, 0, 0.75}));  // reversed scale

TEST(GaugeMath, PixelPositionRunsFromStartToEnd) {
    // 10 + 0.25·(110-10) = 35, and 200 + 0.25·(0-200) = 150.
    EXPECT_DOUBLE_EQ(ValueToPixel(25, 0, 100, 10, 110), 35);
    // A vertical band runs upwards: the scale start is the bottom pixel.
    EXPECT_DOUBLE_EQ(ValueToPixel(25, 0, 100, 200, 0), 150);
}

struct SectorWidthCase {
    double Percent;
    int Expected;
};

class LimitSectors : public ::testing::TestWithParam<SectorWidthCase> {};

TEST_P(LimitSectors, WidthOnTheThousandScale) {
    EXPECT_EQ(LimitSectorWidth(GetParam().Percent), GetParam().Expected);
}

// The expected widths follow 1000·p/(100+2p): 10 gives 83.3, which rounds to 83, and 350 gives
// 437.5, which rounds to 438; a negative percent gives no width.
INSTANTIATE_TEST_SUITE_P(GaugeMath, LimitSectors,
                         ::testing::Values(SectorWidthCase{0, 0}, SectorWidthCase{10, 83}, SectorWidthCase{50, 250},
                                           SectorWidthCase{100, 333},
                                           SectorWidthCase{350, 438},  // 437.5: half to the even neighbour
                                           SectorWidthCase{-10, 0}));

// A 10 % margin widens 0..100 by 10 on each side to -10..110, and the limits then sit at
// 1000·10/120 ≈ 83 and 1000 - 83 = 917 on the band scale.
TEST(GaugeMath, RangeWithTenPercentLimitSectors) {
    TGaugeProps g = TGaugeProps::Defaults(otVMeter);
    ApplyRangeToProps(g, 0, 100, 10);
    EXPECT_DOUBLE_EQ(g.ScaleFrom, -10);
    EXPECT_DOUBLE_EQ(g.ScaleTo, 110);
    EXPECT_DOUBLE_EQ(g.LowerLimit, 0);
    EXPECT_DOUBLE_EQ(g.UpperLimit, 100);
    EXPECT_EQ(g.Sectors[0].From, 0);
    EXPECT_EQ(g.Sectors[0].To, 83);
    EXPECT_EQ(g.Sectors[1].From, 83);
    EXPECT_EQ(g.Sectors[1].To, 917);
    EXPECT_EQ(g.Sectors[2].From, 917);
    EXPECT_EQ(g.Sectors[2].To, 1000);
    // The sectors end where the limits sit on the widened scale (within one step of 1000).
    EXPECT_NEAR(ValueToFraction(g.LowerLimit, g.ScaleFrom, g.ScaleTo) * 1000, g.Sectors[0].To, 1);
    EXPECT_NEAR(ValueToFraction(g.UpperLimit, g.ScaleFrom, g.ScaleTo) * 1000, g.Sectors[2].From, 1);
    // Colours are not the range's business.
    EXPECT_EQ(g.Sectors[0].Color, 0xFF8000);
}

// With 0 % the scale is exactly the channel range: both outer sectors are empty and the middle one
// spans the whole band.
TEST(GaugeMath, RangeWithoutLimitSectorsIsTheChannelRange) {
    TGaugeProps g = TGaugeProps::Defaults(otHBar);
    ApplyRangeToProps(g, -20, 60, 0);
    EXPECT_DOUBLE_EQ(g.ScaleFrom, -20);
    EXPECT_DOUBLE_EQ(g.ScaleTo, 60);
    EXPECT_TRUE(SectorSpan(g.Sectors[0]).Empty());
    EXPECT_TRUE(SectorSpan(g.Sectors[2]).Empty());
    EXPECT_DOUBLE_EQ(SectorSpan(g.Sectors[1]).From, 0);
    EXPECT_DOUBLE_EQ(SectorSpan(g.Sectors[1]).To, 1);
}

TEST(GaugeMath, SectorBoundsRoundHalvesToEven) {
    struct Case { double percent; int s; };
    // 25 %: (1000 - 1000/1.5)/2 = 166.67 -> 167; 50 %: 250 exactly; 0: empty limit sectors.
    for (const Case c : {Case{0, 0}, Case{25, 167}, Case{50, 250}, Case{100, 333}}) {
        TGaugeProps g = TGaugeProps::Defaults(otVMeter);
        ApplyRangeToProps(g, -50, 50, c.percent);
        EXPECT_EQ(g.Sectors[0].To, c.s) << c.percent;
        EXPECT_EQ(g.Sectors[2].From, 1000 - c.s) << c.percent;
    }
    EXPECT_EQ(RoundHalfEven(82.5), 82);
    EXPECT_EQ(RoundHalfEven(83.5), 84);
    // -0.5 lies halfway between -1 and 0, and 0 is the even one.
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
}

// Bounds in the wrong order are swapped, divided by 1000 and clamped: {800, 200} becomes 0.2..0.8,
// and {-50, 1500} becomes 0..1.
TEST(GaugeMath, SectorSpanIsOrderedAndClamped) {
    const TBandSpan a = SectorSpan({800, 200, 0});
    EXPECT_DOUBLE_EQ(a.From, 0.2);
    EXPECT_DOUBLE_EQ(a.To, 0.8);
    const TBandSpan b = SectorSpan({-50, 1500, 0});
    EXPECT_DOUBLE_EQ(b.From, 0);
    EXPECT_DOUBLE_EQ(b.To, 1);
}

TEST(GaugeMath, TicksOfStepsAndSubsteps) {
    // Five steps of two substeps make 10 intervals and 11 ticks, with a major tick at each even
    // index.
    const auto ticks = ScaleTicks(0, 100, 5, 2);
    ASSERT_EQ(ticks.size(), 11u);
    int majors = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].Major, i % 2 == 0) << i;
        EXPECT_DOUBLE_EQ(ticks[i].Value, 10.0 * double(i));
        majors += ticks[i].Major;
    }
    EXPECT_EQ(majors, 6);
    EXPECT_DOUBLE_EQ(ticks.back().Fraction, 1);

    // 10 steps of 5 substeps make 51 ticks, each 120/50 = 2.4 apart, so index 5 is the major tick
    // at -10 + 12 = 2.
    const auto wide = ScaleTicks(-10, 110, 10, 5);
    ASSERT_EQ(wide.size(), 51u);
    EXPECT_TRUE(wide[5].Major);
    EXPECT_DOUBLE_EQ(wide[5].Value, 2);

    // Nonsense counts still give a usable scale: both ends.
    const auto none = ScaleTicks(0, 1, 0, 0);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(none[0].Major && none[1].Major);

    // No span (minimum = maximum): the ticks stay, one of them is labelled.
    const auto flat = ScaleTicks(0, 0, 5, 2);
    ASSERT_EQ(flat.size(), 11u);
    EXPECT_EQ(std::count_if(flat.begin(), flat.end(), [](const TScaleTick &t) { return t.Major; }), 1);
    EXPECT_TRUE(flat[0].Major);
}

struct ArrowCase {
    TObjType Kind;
    double Value, Expected;
};

class Arrow : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(Arrow, AngleCentredOnTwelveOClock) {
    const auto c = GetParam();
    EXPECT_DOUBLE_EQ(ArrowAngle(c.Value, 0, 100, MeterSweep(c.Kind)), c.Expected);
}

// Angles are in degrees, with 90 straight up: the start sits at 90 + sweep/2 and the end at 90 -
// sweep/2, and values outside 0..100 clamp to the ends.
INSTANTIATE_TEST_SUITE_P(GaugeMath, Arrow,
                         ::testing::Values(ArrowCase{ot180Meter, 0, 180}, ArrowCase{ot180Meter, 50, 90},
                                           ArrowCase{ot180Meter, 100, 0}, ArrowCase{ot120Meter, 0, 150},
                                           ArrowCase{ot120Meter, 100, 30}, ArrowCase{ot270Meter, 0, 225},
                                           ArrowCase{ot270Meter, 100, -45}, ArrowCase{ot270Meter, 200, -45},
                                           ArrowCase{ot270Meter, -1, 225}));

TEST(GaugeMath, RecordedExtremesFollowValuesUntilReset) {
    TGaugeProps g = TGaugeProps::Defaults(otHBar);
    g.Value = 40;
    // A reset sets both extremes to the current Value, here 40, so the first readings that follow
    // move them from there.
    ResetMinMax(g);
    RecordValue(g, 55);
    RecordValue(g, 12);
    RecordValue(g, 30);
    EXPECT_DOUBLE_EQ(g.Value, 30);
    EXPECT_DOUBLE_EQ(g.MinValue, 12);
    EXPECT_DOUBLE_EQ(g.MaxValue, 55);
    RecordValue(g, std::numeric_limits<double>::quiet_NaN());  // an invalid reading keeps them
    EXPECT_DOUBLE_EQ(g.MinValue, 12);
    EXPECT_DOUBLE_EQ(g.MaxValue, 55);
    RecordValue(g, 30);
    ResetMinMax(g);
    EXPECT_DOUBLE_EQ(g.MinValue, 30);
    EXPECT_DOUBLE_EQ(g.MaxValue, 30);
}
