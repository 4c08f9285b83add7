#pragma once
// A chart as data: line series of points over date-time X values, with gaps, per-point colours
// and line widths, plus the two axes. The chart generator fills it on its owner's thread (the
// refresh thread or the report thread); a chart view (the QCustomPlot adapter) reads it on the
// GUI thread from a timer:
//
//   TChartChanges c = data.ChangesSince(mark_);
//   if (c.Reset) rebuild every graph from c.Series;
//   else for each delta: with d.Replace empty the graph, else drop its points before
//   d.FirstX; then add d.Appended, and drop points from the front while the graph holds
//   more than c.Mark.Totals[d.Series] - d.Trimmed (points of one time, such as a break
//   marker, are not told apart by d.FirstX);
//   apply c.State (axes, widths, visibility), mark_ = c.Mark.
//
// Live points thus travel once each; a whole chart is re-sent only after new series were made
// or the chart was cleared, and one series alone after values inside it changed (the break
// markers' stretching), so a chart built from a day of history crosses threads once. Reading holds the lock only for the copy.
// While State.AutoRepaint is false the chart is being rebuilt and should not be repainted.

#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace mervalo {

class TChartGen;

// Colour values are 0x00BBGGRR.
struct TChartPoint {
    double X = 0;  // date-time (days since 30 Dec 1899)
    double Y = 0;
    bool Gap = false;  // no point: the line breaks here
    std::uint32_t Colour = 0;
};

struct TChartSeries {
    std::int32_t ChannelId = -1;  // -1: the marker series, or a slot without a channel
    QString Title;
    std::uint32_t Colour = 0;
    bool InLegend = false;
    int LineWidth = 1;
    std::deque<TChartPoint> Points;
    std::int64_t Trimmed = 0;  // points deleted from the front since the series was created
    std::uint64_t Rewrites = 0;  // times points inside it were changed in place
    // Smallest and largest valid value added since the series was made (Low > High: none).
    double Low = 1.0;
    double High = 0.0;
};

struct TChartAxis {
    bool Automatic = true;
    double Min = 0;
    double Max = 0;
    double Increment = 0;  // desired tick step; days on the time axis
    QString LabelFormat;   // number template (value axis) or date-time format (time axis)
    QString Title;
    int LabelSeparation = 0;
    bool MultiLineLabels = false;
    bool RoundFirstLabel = true;
};

struct TChartState {
    TChartAxis Bottom;  // time
    TChartAxis Left;    // values
    int LegendFontHeight = 8;
    bool AutoRepaint = true;
    // Grows by one for every "undo zoom"; the view resets its zoom when it changes.
    std::uint64_t ZoomResets = 0;
    std::vector<int> LineWidths;  // per series
    // Per series: hidden by the operator (legend click); hidden series do not scale the axis.
    std::vector<bool> Hidden;
    // Points with a value, and points that carry a device error, over every series since the
    // axes were prepared: a chart of nothing but errors says so instead of drawing nothing.
    std::int64_t ValuePoints = 0;
    std::int64_t DeviceErrors = 0;
};

struct TChartMark {
    std::uint64_t Layout = 0;
    std::uint64_t Version = 0;
    std::vector<std::int64_t> Totals;  // per series: Trimmed + points seen
    std::vector<std::uint64_t> Rewrites;  // per series
    std::vector<std::int64_t> Trims;      // per series: its Trimmed
};

struct TChartSeriesDelta {
    int Series = 0;
    std::int64_t Trimmed = 0;  // the series' Trimmed now
    double FirstX = 0;         // X of its first point now (when it has one)
    bool Replace = false;      // Appended holds the whole series: drop what the reader has
    std::vector<TChartPoint> Appended;
};

struct TChartChanges {
    TChartMark Mark;
    bool Unchanged = false;            // nothing happened since the mark
    bool Reset = false;                // Series holds the whole chart
    std::vector<TChartSeries> Series;  // with Reset
    std::vector<TChartSeriesDelta> Deltas;  // without Reset, series with news only
    TChartState State;
};

class TChartData {
public:
    TChartChanges ChangesSince(const TChartMark &seen) const;
    // Copies, for tests and printing.
    std::vector<TChartSeries> SeriesCopy() const;
    TChartState StateCopy() const;
    int SeriesCount() const;

private:
    friend class TChartGen;
    // Writers (TChartGen) hold mutex_; Touch after appending, Rewrite after changing points of a
    // series in place, Relayout after anything else.
    void Touch() { ++version_; }
    void Rewrite(TChartSeries &s) {
        ++s.Rewrites;
        ++version_;
    }
    void Relayout() {
        ++version_;
        ++layout_;
    }

    mutable std::mutex mutex_;
    std::vector<TChartSeries> series_;
    TChartState state_;
    std::uint64_t layout_ = 1;
    std::uint64_t version_ = 1;
};

}  // namespace mervalo
