#pragma once
// The measuring cursors on the report chart. Hovering with "Show cursor" on draws a cross in
// the colour of the followed series: a vertical line at the mouse and a horizontal one at the
// value of the series' nearest point, with a hint of the time and that value. A left click
// moves the cross to the next series. A right click pins a cursor at the mouse time: the first
// pin is A, the second B, a third starts again at A; with both set the host shows what lies
// between them (Spans).
//
// GUI thread. The series are copied from the chart model once per report (at its first use
// after Load), not per move.

#include "chart/ChartData.h"
#include "reports/ReportCursor.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <vector>

class QCPItemStraightLine;
class QCPLayer;
class QLabel;
class QMouseEvent;

namespace mervalo {

class TChartView;

class TReportChartCursor : public QObject {
    Q_OBJECT
public:
    explicit TReportChartCursor(TChartView *chart);

    // The chart shows a new report: take its series, drop the pins, follow the first series.
    void Load(const TChartData &data);
    void SetEnabled(bool on);  // "Show cursor"
    bool Enabled() const { return enabled_; }

    // Mouse handling, also called by tests with chart-widget coordinates.
    void MouseDown();
    void MouseUp();
    void Click();
    void MouseMove(const QPoint &pos, bool applicationActive = true);
    void PinAt(const QPoint &pos);
    void ClearPins();
    void Hide();

    int CursorSeries() const { return series_.Index(); }
    bool Shown() const { return shown_; }
    QString HintText() const;  // as shown, empty when hidden
    int CursorX() const { return cursorX_; }
    int CursorY() const { return cursorY_; }
    const TPinnedCursors &Pins() const { return pins_; }

    struct TSeriesSpan {
        QString Title;
        TCursorSpan Span;
    };
    // Per channel series shown (not hidden through the legend), with both pins set; empty
    // otherwise.
    std::vector<TSeriesSpan> Spans() const;

signals:
    void PinsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double TimeAt(int x) const;
    void EnsureLoaded() const;
    // Moves the followed series off hidden ones; false when every series is hidden.
    bool FollowShownSeries();
    void PlacePinLines();

    TChartView *chart_;
    QCPLayer *layer_ = nullptr;
    QCPItemStraightLine *vLine_ = nullptr;
    QCPItemStraightLine *hLine_ = nullptr;
    QCPItemStraightLine *pinLines_[2] = {nullptr, nullptr};
    QLabel *hint_ = nullptr;
    const TChartData *source_ = nullptr;
    mutable bool loaded_ = false;
    int seriesCount_ = 0;
    mutable std::vector<TChartSeries> seriesData_;
    mutable std::vector<std::vector<double>> times_;
    TCursorSeries series_;
    TPinnedCursors pins_;
    bool enabled_ = true;
    bool mouseIsDown_ = false;
    bool shown_ = false;
    bool moved_ = false;
    QPoint pressPos_;
    int cursorX_ = -1, cursorY_ = -1;
};

}  // namespace mervalo
