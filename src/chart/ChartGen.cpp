/*
 * Turns channel values into chart series. CreateSeries lays out a marker series and one series per
 * channel, and AppendSlice and DrainLive add points through AddPointLocked, which also widens the
 * running value range. RescaleLocked and the marker functions turn that range into axis limits and
 * break lines. Points, state and range sit under the chart's mutex, while channel ids and the
 * newest live time sit under liveMutex_, the only lock producer threads take.
 */
#include "chart/ChartGen.h"

#include "model/InUnitV4.h"
#include "model/ValueFormat.h"
#include "monthdb/DBreadManBase.h"
#include "serverlink/MeasMemStream.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mervalo {

namespace {

constexpr std::array<std::uint32_t, 13> kSeriesColours = {
    0x008000, 0x02A8FE, 0x00FF00, 0x008080, 0x800080, 0xFF00FF, 0xFF0000,
    0x000080, 0x808080, 0x808000, 0x800000, 0xFFFF00, 0xC0C0C0};

// Starting values of the range: the first valid value replaces both through min and max.
constexpr double kRangeLowStart = 2147483647.0;
constexpr double kRangeHighStart = -2147483648.0;
constexpr std::uint32_t kRedBits = 0xB000FFFFu;
// Half a millisecond in days: times equal to the millisecond count as equal.
constexpr double kTimeTolerance = 0.5 / 86400000.0;

// A status is valid only with the no-value flag clear and its low 16 bits zero; AddPointLocked
// counts any set low bit as a device error.
bool IsValidWord(std::uint32_t s) { return (s & MeasStatus::kNoValue) == 0 && (s & 0xFFFFu) == 0; }

// Each component is clamped to [0, 1] and scaled to 0..255, with red in the lowest byte as the
// 0x00BBGGRR layout asks.
std::uint32_t ColourRef(double r, double g, double b) {
    const auto c = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return c(r) | (c(g) << 8) | (c(b) << 16);
}

}  // namespace

// Negative positions count as 0. Beyond the list, HSV is turned into RGB: position 13 gives hue 15
// degrees, sector 0, chroma 0.6375, x 0.159 and m 0.1125, so red 191, green 69, blue 29.
std::uint32_t SeriesColour(int position) {
    if (position < 0) position = 0;
    if (position < static_cast<int>(kSeriesColours.size())) return kSeriesColours[static_cast<std::size_t>(position)];
    const double hue = std::fmod(15.0 + (position - 13) * 137.50776405, 360.0) / 60.0;
    const double s = 0.85, v = 0.75;
    const double chroma = v * s;
    const double x = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
    const double m = v - chroma;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    return ColourRef(r + m, g + m, b + m);
}

TChartGen::TChartGen() : liveQueue_(kLiveQueueCapacity) {}

// Relayout makes every reader rebuild from an empty chart. Hidden ids are kept; only ForgetHidden
// drops them.
void TChartGen::ClearChart() {
    {
        std::lock_guard lock(data_.mutex_);
        data_.state_.Bottom.Title = QStringLiteral(" ");
        data_.series_.clear();
        data_.state_.LineWidths.clear();
        data_.state_.Hidden.clear();
        data_.state_.AutoRepaint = true;
        data_.Relayout();
        // Under the lock: a legend click on the GUI thread rescales from these.
        minValue_ = 0;
        maxValue_ = 0;
        pointCount_ = 0;
    }
    // With the ids emptied, QueueLivePoint refuses every point until CreateSeries sets new ones.
    std::lock_guard lock(liveMutex_);
    seriesIds_.clear();
}

void TChartGen::ForgetHidden() {
    std::lock_guard lock(data_.mutex_);
    hiddenIds_.clear();
}

void TChartGen::SuspendRepaint() {
    std::lock_guard lock(data_.mutex_);
    data_.state_.AutoRepaint = false;
    data_.Touch();
}

// The crossed range lets the first valid point set both ends. lastTime_ 0 keeps MarkBreak idle
// until a point arrives, and clearing the queue drops live points meant for the previous chart.
void TChartGen::PrepareAxes() {
    {
        std::lock_guard lock(data_.mutex_);
        TChartAxis &b = data_.state_.Bottom;
        b.LabelSeparation = 20;
        b.LabelFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        b.MultiLineLabels = true;
        data_.state_.LegendFontHeight = 9;
        data_.state_.ValuePoints = 0;
        data_.state_.DeviceErrors = 0;
        data_.Touch();
        minValue_ = kRangeLowStart;
        maxValue_ = kRangeHighStart;
    }
    lastTime_ = 0;
    liveQueue_.Clear();
}

// Appends the marker series and then one series per channel position, so series k shows position k
// - 1. ids keeps -1 for empty slots, so its index stays the position that DrainLive relies on.
int TChartGen::CreateSeries(const std::vector<TInUnitV4 *> &channels) {
    std::vector<std::int32_t> ids;
    {
        std::lock_guard lock(data_.mutex_);
        TChartSeries marker;
        marker.Colour = kMarkerColour;
        data_.series_.push_back(marker);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            TChartSeries s;
            s.Colour = SeriesColour(static_cast<int>(i));
            if (TInUnitV4 *ch = channels[i]) {
                s.Title = ch->Name + QStringLiteral(" [") + ch->PhUnit + QLatin1Char(']');
                s.InLegend = true;
                s.ChannelId = ch->ChannelId();
            }
            ids.push_back(s.ChannelId);
            data_.series_.push_back(std::move(s));
        }
        data_.state_.LineWidths.assign(data_.series_.size(), 1);
        // What the operator hid stays hidden while the chart shows the same source.
        data_.state_.Hidden.assign(data_.series_.size(), false);
        // Starts at 1, so the marker series and series without a channel never start hidden.
        for (std::size_t k = 1; k < data_.series_.size(); ++k)
            data_.state_.Hidden[k] = data_.series_[k].ChannelId != -1 && hiddenIds_.count(data_.series_[k].ChannelId) > 0;
        data_.Relayout();
    }
    std::lock_guard lock(liveMutex_);
    seriesIds_ = std::move(ids);
    return channels.empty() ? -1 : 0;
}

void TChartGen::SetTimeAxis(TDateTime from, TDateTime to) {
    std::lock_guard lock(data_.mutex_);
    TChartAxis &b = data_.state_.Bottom;
    b.Automatic = false;
    b.Min = from;
    b.Max = to;
    b.Increment = 1.0 / 86400.0;
    b.RoundFirstLabel = false;
    data_.Touch();
}

void TChartGen::AddPointLocked(int series, TDateTime t, double value, std::uint32_t status) {
    TChartSeries &s = data_.series_[static_cast<std::size_t>(series)];
    // Any status bit in kRedBits draws the point red. Only valid values enter the chart range and
    // the series' own Low and High.
    const std::uint32_t colour = (status & kRedBits) ? kChartRed : s.Colour;
    const bool valid = IsValidWord(status);
    if (valid) {
        minValue_ = std::min(minValue_, value);
        maxValue_ = std::max(maxValue_, value);
        if (s.Low > s.High) {
            s.Low = s.High = value;
        } else {
            s.Low = std::min(s.Low, value);
            s.High = std::max(s.High, value);
        }
    }
    if (valid) ++data_.state_.ValuePoints;
    else if (status & 0xFFFFu) ++data_.state_.DeviceErrors;
    // A gap flag puts a gap point ahead of the value, so the line breaks before it. An invalid
    // status adds only a gap. pointCount_ counts calls, not points pushed.
    if (status & MeasStatus::kGap) s.Points.push_back({t, 0, true, colour});
    if (valid)
        s.Points.push_back({t, value, false, colour});
    else
        s.Points.push_back({t, 0, true, colour});
    ++pointCount_;
}

// Every point of the slice is stamped with the time of the first present slot, even when that slot
// has no channel.
void TChartGen::AppendSlice(const TDBSliceSlot *cells, int high) {
    if (!cells) return;
    std::lock_guard lock(data_.mutex_);
    bool first = true;
    bool anyBreak = false;
    for (int i = 0; i <= high; ++i) {
        const TDBSliceSlot &slot = cells[i];
        if (!slot.Present) continue;
        if (first) {
            lastTime_ = slot.Time;
            first = false;
        }
        if (slot.ChannelId == -1) continue;
        const int series = i + 1;
        if (series >= static_cast<int>(data_.series_.size())) continue;
        const auto status = static_cast<std::uint32_t>(slot.Status);
        if (status & MeasStatus::kGap) anyBreak = true;
        AddPointLocked(series, lastTime_, slot.Value, status);
    }
    // A break in any slot draws one vertical marker line: bottom, then top, then a gap, so the
    // next marker is not joined to it. The ends lie 10 beyond the range known so far.
    if (anyBreak && !data_.series_.empty()) {
        std::deque<TChartPoint> &m = data_.series_[0].Points;
        m.push_back({lastTime_, minValue_ - 10, false, kMarkerColour});
        m.push_back({lastTime_, maxValue_ + 10, false, kMarkerColour});
        m.push_back({lastTime_, 0, true, kMarkerColour});
    }
    data_.Touch();
}

long TChartGen::AppendSeriesFile(TmeasMemStream &reader, std::vector<TDBSliceSlot> &sliceSlots,
                                 const std::vector<int> &slotOfColumn, const std::function<bool()> &stop) {
    const int high = static_cast<int>(sliceSlots.size()) - 1;
    long slices = 0;
    // A nonzero answer from ReadRecord ends the file early; the count covers only the records
    // appended.
    for (std::int64_t r = 0; r < reader.RecordCount() && !stop(); ++r) {
        if (reader.ReadRecord(r) != 0) break;
        // A slot the record leaves empty is skipped whole by AppendSlice.
        for (TDBSliceSlot &slot : sliceSlots) slot.Present = 0;
        const auto &cells = reader.Serie().Cells();
        for (std::size_t k = 0; k < cells.size() && k < slotOfColumn.size(); ++k) {
            if (slotOfColumn[k] < 0 || !cells[k].Present) continue;
            TDBSliceSlot &slot = sliceSlots[static_cast<std::size_t>(slotOfColumn[k])];
            slot.Present = 1;
            slot.Time = cells[k].Time;
            slot.Value = cells[k].Value;
            slot.Status = cells[k].Status;
        }
        AppendSlice(sliceSlots.data(), high);
        ++slices;
    }
    return slices;
}

// The value axis is scaled from the completed range before AutoRepaint is set again. The last
// Touch lets the view repaint the finished chart.
void TChartGen::FinishChart() {
    UndoZoom();
    RescaleValueAxis();
    StretchBreakMarkers();
    std::lock_guard lock(data_.mutex_);
    data_.state_.AutoRepaint = true;
    data_.Touch();
}

void TChartGen::UndoZoom() {
    std::lock_guard lock(data_.mutex_);
    ++data_.state_.ZoomResets;
    data_.Touch();
}

// The channel's lines get width 3 and every other series 1, with the marker series held at 1; the
// widths are also stored in the state for the view.
void TChartGen::HighlightSeries(std::int32_t channelId) {
    std::lock_guard lock(data_.mutex_);
    std::vector<int> &w = data_.state_.LineWidths;
    w.assign(data_.series_.size(), 1);
    for (std::size_t k = 1; k < data_.series_.size(); ++k) {
        const int width = data_.series_[k].ChannelId == channelId ? 3 : 1;
        data_.series_[k].LineWidth = width;
        w[k] = width;
    }
    if (!data_.series_.empty()) data_.series_[0].LineWidth = 1;
    data_.Touch();
}

void TChartGen::SetSeriesHidden(std::int32_t channelId, bool hidden) {
    if (channelId == -1) return;
    std::lock_guard lock(data_.mutex_);
    std::vector<bool> &h = data_.state_.Hidden;
    // Resized so every series has an entry. Nothing is rescaled or touched when no series changed,
    // and hiddenIds_ lets CreateSeries restore the choice after a rebuild.
    h.resize(data_.series_.size(), false);
    bool changed = false;
    for (std::size_t k = 1; k < data_.series_.size(); ++k) {
        if (data_.series_[k].ChannelId != channelId || h[k] == hidden) continue;
        h[k] = hidden;
        changed = true;
    }
    if (!changed) return;
    if (hidden) hiddenIds_.insert(channelId);
    else hiddenIds_.erase(channelId);
    RescaleLocked();
    data_.Touch();
}

std::uint32_t TChartGen::LiveStatusWord(std::int32_t status) {
    switch (status) {
    case -1: return 0x80000000u;
    case -5: return 0x88000000u;
    case ChannelStatus::AboveMax: return MeasStatus::kAboveMax;
    case ChannelStatus::BelowMin: return MeasStatus::kBelowMin;
    default: return static_cast<std::uint32_t>(status);
    }
}

int TChartGen::QueueLivePoint(TInUnitV4 *channel, std::int32_t state) {
    if (!channel) return -1;
    const TInUnitStateV4 *st = channel->FindState(state);
    if (!st) return -1;
    const std::int32_t id = channel->ChannelId();
    // The item is built before the lock, so producers hold liveMutex_ only for the checks and the
    // push.
    auto item = std::make_unique<TMeasQueueItem>();
    item->ChannelId = static_cast<std::uint32_t>(id);
    item->Channel = channel;
    item->Time = st->Time;
    item->Value = st->Value;
    item->Status = static_cast<std::int32_t>(LiveStatusWord(st->Status));
    std::lock_guard lock(liveMutex_);
    if (id == -1 || std::find(seriesIds_.begin(), seriesIds_.end(), id) == seriesIds_.end()) return -1;
    // lastLiveTime_ is shared by all channels: a point older than the newest one accepted from any
    // channel is dropped.
    if (item->Time < lastLiveTime_) return -1;
    lastLiveTime_ = item->Time;
    liveQueue_.Push(std::move(item));
    return 0;
}

int TChartGen::DrainLive() {
    // The ids are copied under liveMutex_ before data_.mutex_ is taken, so the two locks are never
    // held together here.
    const std::vector<std::int32_t> ids = SeriesIds();
    bool added = false;
    std::lock_guard lock(data_.mutex_);
    while (std::unique_ptr<TMeasQueueItem> r = liveQueue_.Pop()) {
        const auto id = static_cast<std::int32_t>(r->ChannelId);
        if (id == -1) continue;
        const auto it = std::find(ids.begin(), ids.end(), id);
        if (it == ids.end()) continue;
        // The id's index is the channel position, so its series is one further on, past the marker
        // series.
        const int series = static_cast<int>(it - ids.begin()) + 1;
        if (series >= static_cast<int>(data_.series_.size())) continue;
        lastTime_ = r->Time;
        AddPointLocked(series, r->Time, r->Value, static_cast<std::uint32_t>(r->Status));
        added = true;
    }
    if (added) data_.Touch();
    return added ? 0 : -1;
}

// A point is dropped only while its successor lies at or before start. With last time 10.0, span 1
// and points at 8.5, 8.9 and 9.2, only 8.5 goes, and 8.9 carries the line to the left edge. Each
// drop counts in Trimmed, which tells readers to drop it too.
void TChartGen::TrimToSpan(double span) {
    const double start = lastTime_ - span;
    std::lock_guard lock(data_.mutex_);
    bool trimmed = false;
    for (TChartSeries &s : data_.series_) {
        while (s.Points.size() > 1 && s.Points[1].X <= start + kTimeTolerance) {
            s.Points.pop_front();
            ++s.Trimmed;
            trimmed = true;
        }
    }
    if (trimmed) data_.Touch();
}

void TChartGen::ShowLiveWindow(double span) { SetTimeAxis(lastTime_ - span, lastTime_); }

void TChartGen::RescaleValueAxis() {
    std::lock_guard lock(data_.mutex_);
    RescaleLocked();
}

// Without hidden series the running range counts, with any point as proof of data. With some
// hidden, only the Low and High of shown series holding a valid value are joined.
void TChartGen::RescaleLocked() {
    if (data_.series_.empty()) return;
    // The range of what is shown: with series hidden, only the others count, so a counter
    // can be hidden to read the temperatures beside it on the one value axis.
    double lo = minValue_, hi = maxValue_;
    bool any = pointCount_ > 0;
    const std::vector<bool> &hidden = data_.state_.Hidden;
    if (std::find(hidden.begin(), hidden.end(), true) != hidden.end()) {
        any = false;
        for (std::size_t k = 1; k < data_.series_.size(); ++k) {
            const TChartSeries &s = data_.series_[k];
            if ((k < hidden.size() && hidden[k]) || s.Low > s.High) continue;
            lo = any ? std::min(lo, s.Low) : s.Low;
            hi = any ? std::max(hi, s.High) : s.High;
            any = true;
        }
    }
    TAxisScale scale;
    if (!any) {
        // Nothing to show: [0, 1] as it is, with the step and format that range calls for.
        scale = ScaleAxis(0.0, 1.0);
        scale.Min = 0.0;
        scale.Max = 1.0;
    } else {
        scale = ScaleAxis(lo, hi);
    }
    TChartAxis &left = data_.state_.Left;
    left.LabelFormat = scale.LabelFormat;
    left.Automatic = false;
    // Limits are taken only when Max >= Min, and a zero step leaves the previous increment.
    if (scale.Max >= scale.Min) {
        left.Min = scale.Min;
        left.Max = scale.Max;
    }
    if (scale.Step != 0) left.Increment = scale.Step;
    data_.Touch();
}

void TChartGen::StretchBreakMarkers() {
    std::lock_guard lock(data_.mutex_);
    if (data_.series_.empty()) return;
    // Marker lines reach four times the range plus one past each end: with range 0..9, d is 40 and
    // the lines run from -40 to 49.
    const double d = (maxValue_ - minValue_ + 1) * 4;
    std::deque<TChartPoint> &m = data_.series_[0].Points;
    for (std::size_t i = 0; i + 1 < m.size(); i += 2) {
        m[i].Y = minValue_ - d;
        m[i + 1].Y = maxValue_ + d;
    }
    // Rewrite bumps the series' Rewrites, so ChangesSince sends the marker series whole to every
    // reader.
    data_.Rewrite(data_.series_[0]);
}

void TChartGen::MarkBreak() {
    std::lock_guard lock(data_.mutex_);
    if (data_.series_.empty() || lastTime_ == 0) return;
    for (std::size_t k = 1; k < data_.series_.size(); ++k) {
        TChartSeries &s = data_.series_[k];
        s.Points.push_back({lastTime_, 0, true, s.Colour});
    }
    // Without points the range 0..1 is used, so d is 8 and the line runs from -8 to 9.
    const double low = pointCount_ > 0 ? minValue_ : 0, high = pointCount_ > 0 ? maxValue_ : 1;
    const double d = (high - low + 1) * 4;
    std::deque<TChartPoint> &m = data_.series_[0].Points;
    m.push_back({lastTime_, low - d, false, kMarkerColour});
    m.push_back({lastTime_, high + d, false, kMarkerColour});
    m.push_back({lastTime_, 0, true, kMarkerColour});
    data_.Touch();
}

std::vector<std::int32_t> TChartGen::SeriesIds() const {
    std::lock_guard lock(liveMutex_);
    return seriesIds_;
}

TDateTime TChartGen::LastLiveTime() const {
    std::lock_guard lock(liveMutex_);
    return lastLiveTime_;
}

}  // namespace mervalo
