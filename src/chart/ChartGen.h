#pragma once
// Fills a chart (TChartData) with one line series per channel over time: from stored time
// slices (the live chart's history, the report chart) and from live points. Keeps the value
// range of the points it added, scales the value axis to it, marks breaks in the recording
// with vertical lines and can draw one channel's line thicker.
//
// Threads: QueueLivePoint runs on value producers' threads and touches only the series ids
// and the live queue (both guarded); everything else runs on the owner's thread. The GUI reads
// the chart through Data() (see ChartData.h).
//
// Series 0 is the marker series (black, not in the legend) carrying the break markers; series
// k >= 1 belongs to channel position k - 1. Colours follow the channel position through a
// list of 13; see SeriesColour for the 14th and later.

#include "chart/ChartData.h"
#include "common/DateTime.h"
#include "common/MeasQueues.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace mervalo {

class TInUnitV4;
class TmeasMemStream;
struct TDBSliceSlot;

inline constexpr std::uint32_t kChartRed = 0x0000FF;
inline constexpr std::uint32_t kMarkerColour = 0x000000;

// Colour of the series of channel position i (0-based). Positions 0..12 take the fixed list
// (green, orange, lime, olive, purple, fuchsia, blue, maroon, grey, teal, navy, aqua, silver).
// From position 13 on, hues step by the golden angle from 15 degrees at a saturation and
// brightness that read well on white: every series keeps a colour of its own (repeating the
// list would draw two channels of one group alike), and neighbouring series differ strongly.
std::uint32_t SeriesColour(int position);

class TChartGen {
public:
    TChartGen();
    TChartGen(const TChartGen &) = delete;
    TChartGen &operator=(const TChartGen &) = delete;

    // Rebuild order: ClearChart (or SuspendRepaint), PrepareAxes, CreateSeries, SetTimeAxis,
    // AppendSlice per slice in time order, FinishChart. Live: DrainLive, TrimToSpan,
    // RescaleValueAxis, ShowLiveWindow whenever points arrived.
    void ClearChart();
    void SuspendRepaint();
    // Resets the value range and LastTime and empties the live queue.
    void PrepareAxes();
    // Channels may hold nulls (empty slots). -1 for an empty list (only the marker series).
    int CreateSeries(const std::vector<TInUnitV4 *> &channels);
    void SetTimeAxis(TDateTime from, TDateTime to);
    // Slot i feeds series i + 1.
    void AppendSlice(const TDBSliceSlot *cells, int high);
    // Every record of an open series file as one slice: the file's column k goes to
    // sliceSlots[slotOfColumn[k]] (-1: nowhere). Stops early when stop says so; gives the slices.
    long AppendSeriesFile(TmeasMemStream &reader, std::vector<TDBSliceSlot> &sliceSlots,
                          const std::vector<int> &slotOfColumn, const std::function<bool()> &stop);
    void FinishChart();
    void UndoZoom();
    void HighlightSeries(std::int32_t channelId);
    // Hides or shows the series of the channel and rescales the value axis to the series
    // shown. Any thread (the GUI's legend). A rebuild keeps the channels hidden until the
    // owner calls ForgetHidden (when the chart's source changes).
    void SetSeriesHidden(std::int32_t channelId, bool hidden);
    void ForgetHidden();

    // Producer thread. 0 when queued (or dropped by a full queue), -1 for a channel not on the
    // chart or a time older than the newest queued live point.
    int QueueLivePoint(TInUnitV4 *channel, std::int32_t state);
    // 0 when at least one point was added, -1 otherwise.
    int DrainLive();
    // span in days. Keeps one point before LastTime - span so each line reaches the left edge.
    void TrimToSpan(double span);
    void ShowLiveWindow(double span);
    void RescaleValueAxis();
    void StretchBreakMarkers();
    // A break in the live values after the newest point: every line stops there and the marker
    // series draws a vertical line. Nothing when the chart has no point yet.
    void MarkBreak();

    TDateTime LastTime() const { return lastTime_; }
    double MinValue() const { return minValue_; }
    double MaxValue() const { return maxValue_; }
    int PointCount() const { return pointCount_; }
    std::vector<std::int32_t> SeriesIds() const;
    TDateTime LastLiveTime() const;

    const TChartData &Data() const { return data_; }

    // The status word of a live point from a channel status.
    static std::uint32_t LiveStatusWord(std::int32_t status);

private:
    // Caller holds data_.mutex_.
    void AddPointLocked(int series, TDateTime t, double value, std::uint32_t status);
    void RescaleLocked();

    TChartData data_;
    std::set<std::int32_t> hiddenIds_;  // under data_.mutex_
    TDateTime lastTime_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
    int pointCount_ = 0;

    mutable std::mutex liveMutex_;  // seriesIds_ and lastLiveTime_
    std::vector<std::int32_t> seriesIds_;
    TDateTime lastLiveTime_ = 0;
    TMeasQueue liveQueue_;
};

}  // namespace mervalo
