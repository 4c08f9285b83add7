/*
 * Implements the chart cursors over a series and the ascending list of its point times that the
 * caller keeps. NearestPointIndex is the shared lookup: ReadCursor uses it for the hover hint and
 * MeasureSpan for the values at the two pinned times. TPinnedCursors and TCursorSeries only hold
 * which times and which series are in use.
 */
#include "reports/ReportCursor.h"

#include "common/DateTime.h"
#include "model/ValueFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervalo {

int NearestPointIndex(const std::vector<double> &times, double x) {
    if (std::isnan(x) || times.size() < 2) return -1;
    if (x < times.front() || x > times.back()) return -1;
    int lo = 0, hi = static_cast<int>(times.size()) - 1;
    // The loop keeps times[lo] <= x <= times[hi]; with times {0, 10, 20} and x 15, mid 1 moves lo
    // to 1, the gap is one, and the equal distances 5 and 5 choose hi, index 2, while x 14 chooses
    // index 1.
    for (;;) {
        const int mid = lo + (hi - lo) / 2;
        const double t = times[static_cast<std::size_t>(mid)];
        if (t == x) return mid;
        if (t > x) hi = mid;
        else lo = mid;
        if (hi - lo <= 1) {
            const double dHi = std::fabs(times[static_cast<std::size_t>(hi)] - x);
            const double dLo = std::fabs(x - times[static_cast<std::size_t>(lo)]);
            return dHi <= dLo ? hi : lo;
        }
    }
}

std::vector<double> PointTimes(const TChartSeries &series) {
    std::vector<double> times;
    times.reserve(series.Points.size());
    for (const TChartPoint &p : series.Points) times.push_back(p.X);
    return times;
}

void TCursorSeries::Next(int seriesCount) {
    ++index_;
    // The channel series have indices 0 to seriesCount - 2; with 4 series, marker included, the
    // index runs 0, 1, 2 and back to 0, and with one series or none it stays 0.
    if (index_ > seriesCount - 2) index_ = 0;
}

QString CursorNumber(double value) {
    QString text = QString::asprintf("%g", value);
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

TCursorReading ReadCursor(const TChartSeries &series, const std::vector<double> &times, double mouseTime) {
    TCursorReading r;
    r.Point = NearestPointIndex(times, mouseTime);
    QString value = QStringLiteral("---");
    if (r.Point >= 0) {
        const TChartPoint &p = series.Points[static_cast<std::size_t>(r.Point)];
        r.Null = p.Gap;
        r.Value = p.Y;
        if (!p.Gap) value = CursorNumber(p.Y);
    }
    r.HintText = FormatDateTime(QString::fromLatin1(DateFormats::IsoSeconds), mouseTime) + QLatin1Char('\r') + value;
    // Which line the cross follows: with a group's lines in one colour scheme, the colour alone
    // does not say.
    if (!series.Title.isEmpty()) r.HintText.prepend(series.Title + QLatin1Char('\r'));
    return r;
}

void TPinnedCursors::Pin(double time) {
    // A pin with A unset or with both set starts a new pair at A and drops B.
    if (!a_ || b_) {
        a_ = time;
        b_.reset();
    } else {
        b_ = time;
    }
}

void TPinnedCursors::Clear() {
    a_.reset();
    b_.reset();
}

TCursorSpan MeasureSpan(const TChartSeries &series, const std::vector<double> &times, double a, double b) {
    TCursorSpan s;
    s.TimeDiff = b - a;
    const int ia = NearestPointIndex(times, a), ib = NearestPointIndex(times, b);
    const auto valueAt = [&series](int i) -> const TChartPoint * {
        if (i < 0) return nullptr;
        const TChartPoint &p = series.Points[static_cast<std::size_t>(i)];
        return p.Gap ? nullptr : &p;
    };
    if (const TChartPoint *pa = valueAt(ia), *pb = valueAt(ib); pa && pb) {
        s.HasDiff = true;
        s.ValueDiff = pb->Y - pa->Y;
    }
    // The statistics ignore the cursor order and count each non-gap point in the closed interval,
    // starting from the first time not below the earlier cursor.
    const double from = std::min(a, b), to = std::max(a, b);
    double sum = 0;
    s.Min = std::numeric_limits<double>::infinity();
    s.Max = -std::numeric_limits<double>::infinity();
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    for (auto it = first; it != times.end() && *it <= to; ++it) {
        const TChartPoint &p = series.Points[static_cast<std::size_t>(it - times.begin())];
        if (p.Gap) continue;
        ++s.Count;
        sum += p.Y;
        s.Min = std::min(s.Min, p.Y);
        s.Max = std::max(s.Max, p.Y);
    }
    // With no points Min and Max go back to 0 from the infinities, and Mean stays 0.
    if (s.Count == 0) s.Min = s.Max = 0;
    else s.Mean = sum / s.Count;
    return s;
}

}  // namespace mervalo
