#pragma once
// Draws a chart data model (ChartData.h) with QCustomPlot on the GUI thread. Poll, called from
// the host's timer, copies what changed since the last poll: after a rebuild every series
// once, otherwise only the appended points of each series (and the points trimmed off the
// front are dropped here too), so a live point crosses threads once.
//
// A series is a line graph (gaps are NaN values, which break the line) plus a scatter graph
// without line that holds only the series' red points: QCustomPlot colours a graph, not a
// single point.
//
// Zoom: drag a rectangle from left to right; drag from right to left or double-click to undo
// the zoom. While zoomed the view keeps the operator's ranges against the live window.
//
// Legend: below the plot, one entry per channel series (name and unit in the series' colour),
// in as many columns (up to four) as the width gives room for; a name still too long is elided
// in the middle and shown whole as the entry's tooltip. A click on an entry asks the host to
// hide or show that series (SeriesHideRequested); the chart's owner decides, and the view
// follows the model's Hidden flags.
//
// A chart whose points are all device errors says so in the plot ("no values in this range:
// N device errors") instead of drawing nothing.

#include "chart/ChartData.h"

#include <qcustomplot.h>

#include <cstdint>
#include <vector>

namespace mervalo {

class TChartView : public QCustomPlot {
    Q_OBJECT
public:
    explicit TChartView(QWidget *parent = nullptr);

    // Follows this chart from now on (null: none; the view empties).
    void SetSource(const TChartData *data);
    // True when anything changed.
    bool Poll();
    // Drops what is drawn; the next Poll takes the whole chart again.
    void Forget();
    void SetLegendVisible(bool on);
    // The legend entry of a series (-1 when it has none), in widget coordinates.
    QRect LegendItemRect(int series) const;
    bool SeriesHidden(int series) const;
    // The series' whole title, and the text its legend entry shows (elided when too long).
    QString SeriesTitle(int series) const;
    QString LegendText(int series) const;
    // The note in the plot, empty when none is shown.
    QString NoteText() const;

    // Operator zoom to the value and time range, and undoing it.
    void ZoomTo(double timeFrom, double timeTo, double valueFrom, double valueTo);
    void UndoZoom();
    bool Zoomed() const { return zoomed_; }

    // What is drawn, for tests and printing.
    int SeriesCount() const { return static_cast<int>(lines_.size()); }
    int PointCount(int series) const;     // points and gaps of the line
    int RedPointCount(int series) const;  // of its scatter graph
    int LineWidth(int series) const;
    // X of the series' first point (a date-time), 0 without points.
    double FirstTime(int series) const;
    QCPRange TimeRange() const;           // as date-times (days)
    QCPRange ValueRange() const { return yAxis->range(); }
    QString ValueLabelFormat() const { return leftFormat_; }

    static double ToKey(double dateTime);
    static double FromKey(double key);
    // A series colour (0x00BBGGRR) as Qt takes it.
    static QColor SeriesQColor(std::uint32_t colour);

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    void ZoomChanged(bool on);
    // The operator clicked the legend entry of the channel's series.
    void SeriesHideRequested(std::int32_t channelId, bool hidden);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A chart that is not shown (its page is in the back) is drawn when it is shown, not with
    // every value that reaches it.
    void ReplotWhenSeen();
    void Rebuild(const std::vector<TChartSeries> &series);
    // points: a series' deque or a delta's vector, in time order.
    template <typename Points>
    void Append(int k, const Points &points);
    // Drops the line's first points while it holds more than count.
    void DropFrontBeyond(int k, std::int64_t count);
    void ApplyState(const TChartState &state);
    void SetLeftFormat(const QString &format, double step);
    // Value axis after a zoom or its undoing; the range only on zoom.
    void ScaleZoomedValueAxis(bool setRange);
    void RectSelected(const QRect &rect);
    void LegendClicked(const QPoint &pos);
    void ShowHidden(const std::vector<bool> &hidden);
    void FitLegend();
    void ShowLegendTip(const QPoint &pos);
    void KeepTimeLabelsInside();
    void ShowNote(const TChartState &state);

    const TChartData *source_ = nullptr;
    TChartMark mark_;
    std::vector<QCPGraph *> lines_;
    std::vector<QCPGraph *> reds_;
    std::vector<std::uint32_t> colours_;
    std::vector<std::int32_t> channelIds_;
    std::vector<QString> titles_;
    QCPItemText *note_ = nullptr;
    QPoint pressPos_;
    TChartState state_;
    bool haveState_ = false;
    bool zoomed_ = false;
    bool replotPending_ = false;
    std::uint64_t zoomResets_ = 0;
    QString leftFormat_;
    QString bottomFormat_;
};

}  // namespace mervalo
