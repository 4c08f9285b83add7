#pragma once
// The measuring cursors of the report chart as plain logic, so the report page's mouse handling
// stays thin: which series the hover cursor follows, the point of a series nearest to a time,
// and the two pinned cursors with what lies between them per series.
//
// GUI thread; the series come from the chart data model (series 0 is the marker series).

#include "chart/ChartData.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mervalo {

// Index of the point whose time is nearest to x, by bisection over times in ascending order;
// at equal distance the later point. -1 for NaN, fewer than two points, or x outside the
// first and last time.
int NearestPointIndex(const std::vector<double> &times, double x);

// The times of a series' points (gaps included: a gap reads as a null point).
std::vector<double> PointTimes(const TChartSeries &series);

// Which channel series the hover cursor follows: a click moves it to the next one and wraps
// after the last.
class TCursorSeries {
public:
    int Index() const { return index_; }           // 0 = first channel series
    int ChartSeries() const { return index_ + 1; }  // its index among the chart's series
    void Reset() { index_ = 0; }
    // seriesCount counts the marker series too.
    void Next(int seriesCount);

private:
    int index_ = 0;
};

// What the hover cursor shows for a mouse time over one series.
struct TCursorReading {
    int Point = -1;      // nearest point, -1 when none
    bool Null = false;   // the nearest point is a gap
    double Value = 0;
    QString HintText;    // "<series title>\ryyyy-mm-dd hh:nn:ss\r<value %g or --->" (no title line without one)
};
// times: PointTimes(series), kept by the caller while the chart stays.
TCursorReading ReadCursor(const TChartSeries &series, const std::vector<double> &times, double mouseTime);

// Two cursors pinned at times: the first pin sets A, the second B, a third starts again at A.
class TPinnedCursors {
public:
    void Pin(double time);
    void Clear();
    std::optional<double> A() const { return a_; }
    std::optional<double> B() const { return b_; }
    bool BothSet() const { return a_.has_value() && b_.has_value(); }

private:
    std::optional<double> a_, b_;
};

// One series between two cursors: the time difference B - A (days), the value at B minus the
// value at A (their nearest points; none when either is a gap), and min / mean / max of the points from the earlier
// to the later cursor time, ends included.
struct TCursorSpan {
    double TimeDiff = 0;
    bool HasDiff = false;
    double ValueDiff = 0;
    int Count = 0;  // points between the cursors
    double Min = 0, Mean = 0, Max = 0;
};
// times: PointTimes(series), as for ReadCursor.
TCursorSpan MeasureSpan(const TChartSeries &series, const std::vector<double> &times, double a, double b);

// A value as the cursors show it: "%g" with the program's decimal separator.
QString CursorNumber(double value);

}  // namespace mervalo
