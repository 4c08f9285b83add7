/*
 * Answers a reader's mark with what changed: nothing, the whole chart, or per-series deltas of new
 * points and trims. Each answer is copied under the mutex and carries a new mark for the reader to
 * pass back next time.
 */
#include "chart/ChartData.h"

namespace mervalo {

TChartChanges TChartData::ChangesSince(const TChartMark &seen) const {
    TChartChanges c;
    std::lock_guard lock(mutex_);
    c.Mark.Layout = layout_;
    c.Mark.Version = version_;
    c.Mark.Totals.reserve(series_.size());
    c.Mark.Rewrites.reserve(series_.size());
    c.Mark.Trims.reserve(series_.size());
    for (const TChartSeries &s : series_) {
        c.Mark.Totals.push_back(s.Trimmed + static_cast<std::int64_t>(s.Points.size()));
        c.Mark.Rewrites.push_back(s.Rewrites);
        c.Mark.Trims.push_back(s.Trimmed);
    }
    c.State = state_;
    // Equal layout and version mean no writer touched anything; State and Mark are still filled.
    if (seen.Layout == layout_ && seen.Version == version_) {
        c.Unchanged = true;
        return c;
    }
    // A new layout, or a mark with another series count, cannot be matched series by series, so
    // the whole chart goes.
    if (seen.Layout != layout_ || seen.Totals.size() != series_.size() || seen.Rewrites.size() != series_.size() ||
        seen.Trims.size() != series_.size()) {
        c.Reset = true;
        c.Series = series_;
        return c;
    }
    for (std::size_t k = 0; k < series_.size(); ++k) {
        const TChartSeries &s = series_[k];
        const bool replace = seen.Rewrites[k] != s.Rewrites;
        // A trim alone leaves the total as it was.
        if (!replace && seen.Totals[k] == c.Mark.Totals[k] && seen.Trims[k] == s.Trimmed) continue;
        TChartSeriesDelta d;
        d.Series = static_cast<int>(k);
        d.Trimmed = s.Trimmed;
        d.Replace = replace;
        if (!s.Points.empty()) d.FirstX = s.Points.front().X;
        // A reader that fell behind a trim gets what is left.
        const std::int64_t from = replace ? 0 : std::max<std::int64_t>(0, seen.Totals[k] - s.Trimmed);
        d.Appended.assign(s.Points.begin() + static_cast<std::ptrdiff_t>(from), s.Points.end());
        c.Deltas.push_back(std::move(d));
    }
    return c;
}

std::vector<TChartSeries> TChartData::SeriesCopy() const {
    std::lock_guard lock(mutex_);
    return series_;
}

TChartState TChartData::StateCopy() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int TChartData::SeriesCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(series_.size());
}

}  // namespace mervalo
