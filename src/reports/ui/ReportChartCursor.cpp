/*
 * Runs the measuring cross and the two pins on a chart view. The event filter on the chart passes
 * presses, releases, moves and leave events to MouseDown, MouseUp, Click, MouseMove, PinAt and
 * Hide, which tests can also call directly. Load keeps only a pointer to the chart data; the
 * series are copied from it on the first move or Spans call, so that data must still exist then.
 * The cross, the pin lines and the hint label belong to the chart. The lines sit on their own
 * "cursor" layer above "main", so only that layer is replotted when they move.
 */
#include "reports/ui/ReportChartCursor.h"

#include "chart/ui/ChartView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

namespace mervalo {

namespace {

// Compared with the Manhattan length of the drag: a move of (2, 2) gives 4, which is more than 3,
// so the release is not taken as a click and the series stays.
constexpr int kClickSlack = 3;  // pixels a click may move and still be a click
// With word wrap on, hint text wider than this breaks onto more lines instead of widening the
// label.
constexpr int kHintMaxWidth = 200;

// Each line is created hidden and clipped to the plot area. It is not selectable, so clicking on
// it never selects it. Callers give it two points, such as (key, 0) and (key, 1), which set its
// direction.
QCPItemStraightLine *NewLine(TChartView *chart, QCPLayer *layer, const QPen &pen) {
    auto *line = new QCPItemStraightLine(chart);
    line->setLayer(layer);
    line->setPen(pen);
    line->setClipToAxisRect(true);
    line->setSelectable(false);
    line->setVisible(false);
    return line;
}

}  // namespace

TReportChartCursor::TReportChartCursor(TChartView *chart) : QObject(chart), chart_(chart) {
    // Added directly above "main", so the cross and the pins are drawn over the series.
    chart_->addLayer(QStringLiteral("cursor"), chart_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    layer_ = chart_->layer(QStringLiteral("cursor"));
    // Its own buffer: moving the cross repaints this layer only, not a month of points.
    layer_->setMode(QCPLayer::lmBuffered);
    vLine_ = NewLine(chart_, layer_, QPen(Qt::black, 1));
    hLine_ = NewLine(chart_, layer_, QPen(Qt::black, 1));
    // The two dashed grey lines mark pin A and pin B, in that order.
    for (auto *&pin : pinLines_) pin = NewLine(chart_, layer_, QPen(QColor(64, 64, 64), 1, Qt::DashLine));
    hint_ = new QLabel(chart_);
    hint_->setObjectName(QStringLiteral("HintWindow"));
    hint_->setMaximumWidth(kHintMaxWidth);
    hint_->setWordWrap(true);
    hint_->setAutoFillBackground(true);
    hint_->setFrameShape(QFrame::Box);
    QPalette p = hint_->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    hint_->setPalette(p);
    hint_->hide();
    // Without mouse tracking the chart sends move events only while a button is held, and the
    // cross would not follow a hovering mouse.
    chart_->setMouseTracking(true);
    // The filter sees the chart's events before the chart does.
    chart_->installEventFilter(this);
}

void TReportChartCursor::Load(const TChartData &data) {
    // The old cross is hidden before the data is swapped, so it cannot stay on the new report.
    Hide();
    // The points are copied when the cursor is first used: a month of a group is millions of
    // points that a report which is only looked at never needs twice.
    source_ = &data;
    loaded_ = false;
    seriesData_.clear();
    times_.clear();
    // Taken now so that Click and FollowShownSeries can step through the series before any points
    // are copied.
    seriesCount_ = data.SeriesCount();
    series_.Reset();
    ClearPins();
}

void TReportChartCursor::SetEnabled(bool on) {
    enabled_ = on;
    if (!on) Hide();
}

void TReportChartCursor::MouseDown() {
    mouseIsDown_ = true;
    Hide();
}

void TReportChartCursor::MouseUp() { mouseIsDown_ = false; }

// Const, with mutable members, so the const Spans can trigger the copy. times_ holds one vector
// per series, in the same order as seriesData_.
void TReportChartCursor::EnsureLoaded() const {
    if (loaded_ || !source_) return;
    seriesData_ = source_->SeriesCopy();
    for (const TChartSeries &s : seriesData_) times_.push_back(PointTimes(s));
    loaded_ = true;
}

void TReportChartCursor::Click() {
    series_.Next(seriesCount_);
    FollowShownSeries();
}

bool TReportChartCursor::FollowShownSeries() {
    // A series hidden through the legend takes no part: the cursor moves on to the next shown.
    for (int tries = 0; tries < seriesCount_ - 1; ++tries) {
        if (!chart_->SeriesHidden(series_.ChartSeries())) return true;
        series_.Next(seriesCount_);
    }
    return false;
}

// Mouse x to axis coordinate, then to the time that PointTimes and the pins use.
double TReportChartCursor::TimeAt(int x) const { return TChartView::FromKey(chart_->xAxis->pixelToCoord(x)); }

void TReportChartCursor::MouseMove(const QPoint &pos, bool applicationActive) {
    // While a button is held, for a drag or a zoom, no cross is shown.
    if (!enabled_ || mouseIsDown_) {
        Hide();
        return;
    }
    EnsureLoaded();
    const bool anyShown = FollowShownSeries();
    const std::size_t k = static_cast<std::size_t>(series_.ChartSeries());
    // k is out of range when the report has no series data.
    if (k >= seriesData_.size() || !anyShown) {
        Hide();
        return;
    }
    // Outside the plot area the normal mouse pointer comes back.
    if (!chart_->axisRect()->rect().contains(pos)) {
        chart_->unsetCursor();
        Hide();
        return;
    }
    if (applicationActive) chart_->setCursor(Qt::CrossCursor);
    else chart_->unsetCursor();
    const TCursorReading reading = ReadCursor(seriesData_[k], times_[k], TimeAt(pos.x()));
    const int column = pos.x();
    int row = pos.y();
    // With no point found, the horizontal line stays at the mouse height. A null value gives -1,
    // which hides the horizontal line.
    if (reading.Point >= 0) row = reading.Null ? -1 : qRound(chart_->yAxis->coordToPixel(reading.Value));

    // Cleared before the early return, so Shown reports false while no window of the application
    // is active.
    shown_ = false;
    if (!applicationActive) {
        hint_->hide();
        return;
    }
    const QPen pen(TChartView::SeriesQColor(seriesData_[k].Colour), 1);
    const double key = chart_->xAxis->pixelToCoord(column);
    vLine_->setPen(pen);
    vLine_->point1->setCoords(key, 0);
    vLine_->point2->setCoords(key, 1);
    vLine_->setVisible(true);
    hLine_->setVisible(row != -1);
    if (row != -1) {
        const double value = chart_->yAxis->pixelToCoord(row);
        hLine_->setPen(pen);
        hLine_->point1->setCoords(0, value);
        hLine_->point2->setCoords(1, value);
    }
    // Only the cursor layer is redrawn, not the series.
    layer_->replot();
    cursorX_ = column;
    cursorY_ = row;
    shown_ = true;

    QString text = reading.HintText;
    // The hint text may break lines with '\r'. The label shows a line break only for '\n'.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    hint_->setText(text);
    hint_->adjustSize();
    // Its bottom-right corner at 10 pixels left of the mouse.
    hint_->move(column - 10 - hint_->width(), pos.y() - hint_->height());
    hint_->show();
    hint_->raise();
}

void TReportChartCursor::Hide() {
    // Nothing is shown, so the replot is skipped.
    if (!shown_ && !hint_->isVisible()) return;
    chart_->unsetCursor();
    vLine_->setVisible(false);
    hLine_->setVisible(false);
    layer_->replot();
    hint_->hide();
    cursorX_ = cursorY_ = -1;
    shown_ = false;
}

QString TReportChartCursor::HintText() const { return hint_->isVisible() ? hint_->text() : QString(); }

void TReportChartCursor::PinAt(const QPoint &pos) {
    // Pins need at least two series, and a right click outside the plot area is ignored.
    if (seriesCount_ < 2 || !chart_->axisRect()->rect().contains(pos)) return;
    pins_.Pin(TimeAt(pos.x()));
    PlacePinLines();
    emit PinsChanged();
}

void TReportChartCursor::ClearPins() {
    // A new report clears the pins: with none set, redrawing here would draw its points once
    // more than the chart's own replot does.
    if (!pins_.A() && !pins_.B()) return;
    pins_.Clear();
    PlacePinLines();
    emit PinsChanged();
}

void TReportChartCursor::PlacePinLines() {
    const std::optional<double> at[2] = {pins_.A(), pins_.B()};
    for (int i = 0; i < 2; ++i) {
        pinLines_[i]->setVisible(at[i].has_value());
        if (!at[i]) continue;
        // Pins hold times. ToKey turns them back into axis keys, the reverse of TimeAt.
        const double key = TChartView::ToKey(*at[i]);
        pinLines_[i]->point1->setCoords(key, 0);
        pinLines_[i]->point2->setCoords(key, 1);
    }
    layer_->replot();
}

std::vector<TReportChartCursor::TSeriesSpan> TReportChartCursor::Spans() const {
    std::vector<TSeriesSpan> out;
    if (!pins_.BothSet()) return out;
    EnsureLoaded();
    // Starts at 1, so series 0 never gets a span. Each shown series is measured between pin A and
    // pin B.
    for (std::size_t k = 1; k < seriesData_.size(); ++k)
        if (!chart_->SeriesHidden(int(k)))
            out.push_back({seriesData_[k].Title, MeasureSpan(seriesData_[k], times_[k], *pins_.A(), *pins_.B())});
    return out;
}

bool TReportChartCursor::eventFilter(QObject *watched, QEvent *event) {
    // Returns false except for right-button events, so the chart still gets its own left-button
    // handling.
    if (watched != chart_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::RightButton) {
            PinAt(e->position().toPoint());
            return true;  // no zoom rectangle from the right button
        }
        if (e->button() == Qt::LeftButton) {
            pressPos_ = e->position().toPoint();
            moved_ = false;
            MouseDown();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The release is swallowed as well, to match the swallowed press.
        if (e->button() == Qt::RightButton) return true;
        if (e->button() == Qt::LeftButton) {
            MouseUp();
            // A click on the legend hides or shows a line; it does not move the cross.
            if (!moved_ && chart_->axisRect()->rect().contains(e->position().toPoint())) Click();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (mouseIsDown_) {
            // Once moved_ is set it stays set until the next press.
            if ((e->position().toPoint() - pressPos_).manhattanLength() > kClickSlack) moved_ = true;
        } else {
            // activeWindow is null when none of the application's windows has focus. Only the hint
            // is then hidden.
            MouseMove(e->position().toPoint(), QApplication::activeWindow() != nullptr);
        }
        break;
    }
    case QEvent::Leave: Hide(); break;
    default: break;
    }
    return false;
}

}  // namespace mervalo
