// The chart generator: series layout and colours, stored slices with gaps, red points and
// break markers, live points, trimming, value-axis scaling, and the incremental read a chart
// view uses.

#include "CurrentFixtures.h"
#include "chart/ChartGen.h"
#include "model/ValueFormat.h"
#include "monthdb/DBreadManBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Each test builds its chart from one Installation: a single meter unit whose four channels have
// Min 0 and Max 100, with "degC" as their unit.
class Chart : public ::testing::Test {
protected:
    // Rebuilds the chart from scratch for the given channels. Repaint stays suspended until
    // FinishChart, which is why SeriesFollowTheChannels sees AutoRepaint false. A null entry still
    // takes a slot and a series.
    void Build(std::vector<TInUnitV4 *> channels) {
        gen.ClearChart();
        gen.SuspendRepaint();
        gen.PrepareAxes();
        gen.CreateSeries(channels);
        // One slice cell per channel slot, in the same order as the series. A null slot gets
        // ChannelId -1 so that SeriesIds lines up with the channel list.
        cells.assign(channels.size(), {});
        for (std::size_t i = 0; i < channels.size(); ++i) {
            cells[i].Channel = channels[i];
            cells[i].ChannelId = channels[i] ? channels[i]->ChannelId() : -1;
        }
    }
    // One slice: values per slot (NaN: slot not present), all with the given statuses.
    void Slice(TDateTime t, std::vector<double> values, std::vector<std::uint32_t> statuses = {}) {
        // values must hold at least one entry per cell. A statuses list that is shorter leaves the
        // remaining slots at status 0.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i].Present = !std::isnan(values[i]);
            cells[i].Time = t;
            cells[i].Value = values[i];
            cells[i].Status = static_cast<std::int32_t>(i < statuses.size() ? statuses[i] : 0u);
        }
        // AppendSlice takes the index of the last cell rather than the count, so three slots pass
        // 2.
        gen.AppendSlice(cells.data(), static_cast<int>(cells.size()) - 1);
    }
    // Series 0 is always the black break-marker series, so channel slot k is series k+1.
    std::deque<TChartPoint> Points(int series) const {
        return gen.Data().SeriesCopy()[static_cast<std::size_t>(series)].Points;
    }
    // Store, queue, then commit, as the receive thread does. Queueing before CommitValue lets
    // QueueLivePoint see the value as new. Returns 0 when the point was queued and -1 when it was
    // refused.
    int Live(TInUnitV4 *c, TDateTime t, double v, std::int32_t status = 0) {
        Store(c, t, v, status);
        const int r = gen.QueueLivePoint(c, 0);
        Commit(c);
        return r;
    }

    Installation inst;
    TChartGen gen;
    std::vector<TDBSliceSlot> cells;
};

// The colour follows the slot index, not the channel: the null slot uses up the second list
// colour, so ch(2) in slot 2 gets the third colour, 0x00FF00.
TEST_F(Chart, SeriesFollowTheChannelsWithTheirColoursAndTitles) {
    Build({inst.ch(0), nullptr, inst.ch(2)});
    const auto series = gen.Data().SeriesCopy();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[0].Colour, 0u);
    EXPECT_FALSE(series[0].InLegend);
    EXPECT_EQ(series[1].Title, inst.ch(0)->Name + QStringLiteral(" [degC]"));
    EXPECT_EQ(series[1].Colour, 0x008000u);
    EXPECT_EQ(series[2].ChannelId, -1);
    EXPECT_FALSE(series[2].InLegend);
    EXPECT_EQ(series[3].Colour, 0x00FF00u);
    EXPECT_EQ(gen.SeriesIds(), (std::vector<std::int32_t>{inst.ch(0)->ChannelId(), -1, inst.ch(2)->ChannelId()}));
    EXPECT_FALSE(gen.Data().StateCopy().AutoRepaint);
}

TEST_F(Chart, EmptyChannelListLeavesOnlyTheMarkerSeries) {
    gen.ClearChart();
    // With no channels CreateSeries reports -1, and only the marker series exists.
    EXPECT_EQ(gen.CreateSeries({}), -1);
    EXPECT_EQ(gen.Data().SeriesCount(), 1);
}

TEST_F(Chart, ColoursBeyondTheListStayDistinct) {
    const std::uint32_t list[] = {0x008000, 0x02A8FE, 0x00FF00, 0x008080, 0x800080, 0xFF00FF, 0xFF0000,
                                  0x000080, 0x808080, 0x808000, 0x800000, 0xFFFF00, 0xC0C0C0};
    std::set<std::uint32_t> seen;
    // Sixty indices go well past the 13-entry list, so the generated colours beyond it must also
    // be unique and nonzero.
    for (int i = 0; i < 60; ++i) {
        if (i < 13) {
            EXPECT_EQ(SeriesColour(i), list[i]) << i;
        }
        EXPECT_TRUE(seen.insert(SeriesColour(i)).second) << i;
        EXPECT_NE(SeriesColour(i), 0u) << i;  // never the marker's black
    }
}

// Three equal values give a zero range. The axis is then widened by 0.5 each side, to 19.5..20.5,
// with a 0.2 step and one decimal in the labels.
TEST_F(Chart, PointsAtOneValueScaleToHalfAUnitEachSide) {
    Build({inst.ch(0)});
    for (int s = 0; s < 3; ++s) Slice(Sec(s), {20});
    gen.FinishChart();
    const TChartAxis left = gen.Data().StateCopy().Left;
    EXPECT_FALSE(left.Automatic);
    EXPECT_DOUBLE_EQ(left.Min, 19.5);
    EXPECT_DOUBLE_EQ(left.Max, 20.5);
    EXPECT_NEAR(left.Increment, 0.2, 1e-12);
    EXPECT_EQ(left.LabelFormat, QStringLiteral("###0.0"));
    EXPECT_TRUE(gen.Data().StateCopy().AutoRepaint);
    EXPECT_EQ(gen.LastTime(), Sec(2));
}

TEST_F(Chart, ChartWithoutPointsShowsZeroToOne) {
    Build({inst.ch(0)});
    gen.FinishChart();
    const TChartAxis left = gen.Data().StateCopy().Left;
    EXPECT_EQ(left.Min, 0);
    EXPECT_EQ(left.Max, 1);
}

// Status kNoValue and the unknown status 7 turn their points into gaps, and kAboveMax draws a red
// point. Gaps count in PointCount but not in the range: 500 and 600 are ignored, so min is 10 and
// max is 120.
TEST_F(Chart, StoredStatusesGiveGapsRedPointsAndRange) {
    Build({inst.ch(0)});
    Slice(Sec(0), {10});
    Slice(Sec(1), {500}, {MeasStatus::kNoValue});
    Slice(Sec(2), {600}, {7});
    Slice(Sec(3), {120}, {MeasStatus::kAboveMax});
    const auto p = Points(1);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FALSE(p[0].Gap);
    EXPECT_EQ(p[0].Colour, 0x008000u);
    EXPECT_TRUE(p[1].Gap);
    EXPECT_TRUE(p[2].Gap);
    EXPECT_FALSE(p[3].Gap);
    EXPECT_EQ(p[3].Colour, kChartRed);
    EXPECT_EQ(gen.MinValue(), 10);
    EXPECT_EQ(gen.MaxValue(), 120);
    EXPECT_EQ(gen.PointCount(), 4);
}

// A kGap status on slot 1 at Sec(1) puts a gap point before its value, giving four points against
// three. It also adds two marker points at Sec(1) spanning the current range widened by 10: min 10
// and max 30 give 0 and 40, and a gap follows.
TEST_F(Chart, BreakFlagAddsAGapAndAMarkerStretchedBeyondTheRange) {
    Build({inst.ch(0), inst.ch(1)});
    Slice(Sec(0), {10, 20});
    Slice(Sec(1), {12, 30}, {0, MeasStatus::kGap});
    Slice(Sec(2), {11, 25});
    const auto second = Points(2);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_TRUE(second[1].Gap);
    EXPECT_EQ(second[1].X, Sec(1));
    EXPECT_FALSE(second[2].Gap);
    EXPECT_EQ(Points(1).size(), 3u);
    auto marker = Points(0);
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_EQ(marker[0].X, Sec(1));
    EXPECT_EQ(marker[0].Y, 10 - 10);
    EXPECT_EQ(marker[1].Y, 30 + 10);
    EXPECT_TRUE(marker[2].Gap);
    gen.FinishChart();
    marker = Points(0);
    // FinishChart stretches the marker by (max - min + 1) * 4 = 84, so the marker runs from -74 to
    // 114.
    const double d = (30 - 10 + 1) * 4;
    EXPECT_EQ(marker[0].Y, 10 - d);
    EXPECT_EQ(marker[1].Y, 30 + d);
}

// With Max 100, 150 is drawn red. The NoAnswer status becomes a gap. A channel not on the chart,
// or a time older than the newest queued point, is refused with -1.
TEST_F(Chart, LivePointsAreRedOrGapsAndOnlyForChannelsOnTheChart) {
    Build({inst.ch(0)});
    EXPECT_EQ(Live(inst.ch(0), Sec(0), 50), 0);
    EXPECT_EQ(Live(inst.ch(0), Sec(1), 150), 0);  // above MAX
    EXPECT_EQ(Live(inst.ch(0), Sec(2), 700, ChannelStatus::NoAnswer), 0);
    EXPECT_EQ(Live(inst.ch(1), Sec(3), 5), -1);  // not on the chart
    EXPECT_EQ(Live(inst.ch(0), Sec(1), 5), -1);  // older than the newest live point
    // The first drain returns 0 because points were moved. The second returns -1 because the queue
    // is already empty.
    EXPECT_EQ(gen.DrainLive(), 0);
    EXPECT_EQ(gen.DrainLive(), -1);
    const auto p = Points(1);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].Colour, kChartRed);
    EXPECT_EQ(p[1].Y, 150);
    EXPECT_TRUE(p[2].Gap);
    EXPECT_EQ(gen.MaxValue(), 150);
    EXPECT_EQ(gen.LastTime(), Sec(2));
    EXPECT_EQ(Points(0).size(), 0u);
}

// MarkBreak adds nothing while no line exists. After drawing, it closes each live series with a
// gap at the newest time, Sec(1), and draws a marker there.
TEST_F(Chart, ALostConnectionBreaksEveryLiveLineAfterItsLastPointAndDrawsAMarker) {
    Build({inst.ch(0), inst.ch(1)});
    gen.MarkBreak();  // nothing drawn yet: nothing to break
    EXPECT_EQ(Points(0).size(), 0u);
    Live(inst.ch(0), Sec(0), 10);
    Live(inst.ch(1), Sec(1), 30);
    gen.DrainLive();
    gen.MarkBreak();
    Live(inst.ch(0), Sec(9), 12);  // the values come back
    gen.DrainLive();

    const auto first = Points(1);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_FALSE(first[0].Gap);
    EXPECT_TRUE(first[1].Gap);  // the line from Sec(0) does not reach Sec(9)
    EXPECT_EQ(first[1].X, Sec(1));
    EXPECT_EQ(first[2].X, Sec(9));
    EXPECT_TRUE(Points(2).back().Gap);
    const auto marker = Points(0);
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_EQ(marker[0].X, Sec(1));
    EXPECT_EQ(marker[1].X, Sec(1));
    EXPECT_LT(marker[0].Y, 10);  // across the whole value range
    EXPECT_GT(marker[1].Y, 30);
    EXPECT_TRUE(marker[2].Gap);
}

// Negative channel statuses map to fixed high-bit words, while 0 and positive statuses pass
// through unchanged.
TEST_F(Chart, LiveStatusWords) {
    EXPECT_EQ(TChartGen::LiveStatusWord(-1), 0x80000000u);
    EXPECT_EQ(TChartGen::LiveStatusWord(-5), 0x88000000u);
    EXPECT_EQ(TChartGen::LiveStatusWord(-4), 0x20000000u);
    EXPECT_EQ(TChartGen::LiveStatusWord(-3), 0x10000000u);
    EXPECT_EQ(TChartGen::LiveStatusWord(0), 0u);
    EXPECT_EQ(TChartGen::LiveStatusWord(9), 9u);
}

// The points sit at 0, 10 and 20 minutes. Span 15 starts the window at 5 min, keeping the 0-min
// point before it, so 3 points remain. Span 5 starts at 15, so 10 and 20 remain. Span 10 starts
// exactly on the 10-min point, so no earlier point is kept and 2 remain.
TEST_F(Chart, TrimKeepsOnePointBeforeTheWindow) {
    const TDateTime t0 = EncodeDateTime(2024, 3, 5, 10, 0, 0);
    const double minute = 1.0 / 1440;
    for (const auto &[span, left] : std::vector<std::pair<double, std::size_t>>{{15, 3}, {5, 2}, {10, 2}}) {
        Build({inst.ch(0)});
        Slice(t0, {1});
        Slice(t0 + 10 * minute, {2});
        Slice(t0 + 20 * minute, {3});
        gen.TrimToSpan(span * minute);
        EXPECT_EQ(Points(1).size(), left) << span;
        EXPECT_EQ(Points(1).back().Y, 3) << span;
    }
}

// LineWidths has one entry per series, marker included. Passing -1 resets every series to width 1.
TEST_F(Chart, HighlightDrawsOneSeriesThick) {
    Build({inst.ch(0), inst.ch(1)});
    gen.HighlightSeries(inst.ch(1)->ChannelId());
    EXPECT_EQ(gen.Data().StateCopy().LineWidths, (std::vector<int>{1, 1, 3}));
    gen.HighlightSeries(-1);
    EXPECT_EQ(gen.Data().StateCopy().LineWidths, (std::vector<int>{1, 1, 1}));
}

// A view that follows the chart through ChangesSince ends up with the chart's points, while
// the history is appended, its break markers are stretched, live points arrive and old ones
// are trimmed, and receives each live point once.
TEST_F(Chart, IncrementalReadFollowsAppendsAndTrims) {
    Build({inst.ch(0), inst.ch(1)});

    std::vector<std::deque<TChartPoint>> view;
    TChartMark mark;
    std::size_t appendedTotal = 0;
    // Mirrors a chart view. A Reset replaces every series. Otherwise each delta may clear its
    // series, drops points before FirstX, appends the new ones, and cuts from the front until the
    // length equals the series total less its trimmed count.
    const auto follow = [&] {
        TChartChanges c = gen.Data().ChangesSince(mark);
        mark = c.Mark;
        if (c.Unchanged) return;
        if (c.Reset) {
            view.clear();
            for (const auto &s : c.Series) view.push_back(s.Points);
            return;
        }
        for (const auto &d : c.Deltas) {
            auto &v = view[static_cast<std::size_t>(d.Series)];
            if (d.Replace) v.clear();
            while (!v.empty() && v.front().X < d.FirstX) v.pop_front();
            v.insert(v.end(), d.Appended.begin(), d.Appended.end());
            while (static_cast<std::int64_t>(v.size()) > c.Mark.Totals[static_cast<std::size_t>(d.Series)] - d.Trimmed)
                v.pop_front();
            appendedTotal += d.Appended.size();
        }
    };
    follow();
    ASSERT_EQ(view.size(), 3u);
    for (int s = 0; s < 5; ++s) {
        // The status list covers slot 0 only, so only channel 0 breaks, at s == 2. Reading on odd
        // s checks that deltas taken mid-stream add up correctly.
        Slice(Sec(s), {double(s), double(10 + s)}, {s == 2 ? MeasStatus::kGap : 0u});
        if (s % 2) follow();
    }
    follow();
    gen.FinishChart();
    follow();
    ASSERT_EQ(view[0].size(), 3u);  // the break marker, stretched in place
    EXPECT_EQ(view[0][0].Y, Points(0)[0].Y);
    EXPECT_LT(view[0][0].Y, -10);
    EXPECT_GT(view[0][1].Y, 30);
    const double span = 3.0 / 86400;
    for (int s = 5; s < 25; ++s) {
        Live(inst.ch(0), Sec(s), s);
        if (s % 2) Live(inst.ch(1), Sec(s), 10 + s);
        gen.DrainLive();
        gen.TrimToSpan(span);
        gen.RescaleValueAxis();
        gen.ShowLiveWindow(span);
        if (s % 3 == 0) follow();
    }
    follow();
    EXPECT_TRUE(gen.Data().ChangesSince(mark).Unchanged);
    const auto series = gen.Data().SeriesCopy();
    for (std::size_t k = 0; k < series.size(); ++k) {
        ASSERT_EQ(view[k].size(), series[k].Points.size()) << k;
        for (std::size_t i = 0; i < view[k].size(); ++i) EXPECT_EQ(view[k][i].X, series[k].Points[i].X);
    }
    // The expected total is 5 slices times 2 points, 1 break gap, and 3 marker points sent twice
    // because the stretch re-sends them. Live points add 20 for ch(0) and 10 for ch(1).
    EXPECT_EQ(appendedTotal, 10u + 1 + 3 + 3 + 30);  // history, the break's gap, the marker twice, live
    // A 3-second window ending at Sec(24) starts exactly on Sec(21), so channel 0 keeps Sec(21)
    // through Sec(24).
    EXPECT_EQ(series[1].Points.size(), 4u);
    const TChartAxis bottom = gen.Data().StateCopy().Bottom;
    // ShowLiveWindow pins the bottom axis to the newest time and sets its minimum to that time
    // less the span.
    EXPECT_EQ(bottom.Max, Sec(24));
    EXPECT_DOUBLE_EQ(bottom.Min, Sec(24) - span);
}

}  // namespace
