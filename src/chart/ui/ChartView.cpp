/*
 * Renders a polled chart model into QCustomPlot graphs and handles operator zoom, legend clicks
 * and the in-plot note. Poll asks the source for the changes since mark_. On a reset, Rebuild
 * creates a line graph and a red-point scatter graph for each series and refills the parallel
 * vectors lines_, reds_, colours_, channelIds_ and titles_ at the same index. Otherwise each delta
 * clears or trims the series, appends its points and drops the excess at the front. ApplyState
 * then pushes label formats, ranges, widths, hidden flags, legend font and note, and keeps the
 * state so UndoZoom can apply it again. Mouse signals connected in the constructor drive zooming
 * and legend toggling.
 */
#include "chart/ui/ChartView.h"

#include "chart/ChartZoom.h"
#include "common/DateTime.h"
#include "common/Translate.h"
#include "model/ValueFormat.h"

#include <QToolTip>

#include <cmath>
#include <limits>

namespace mervalo {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1 Jan 1970 as a date-time
constexpr double kSecondsPerDay = 86400.0;
// A selection rectangle smaller than this in both width and height counts as no drag at all.
constexpr int kMinZoomPixels = 4;
// A press and a release at most this Manhattan distance apart count as a click on the legend, not
// as a drag.
constexpr int kClickSlack = 3;
constexpr int kMaxLegendColumns = 4;
// Below this width per entry the legend takes a column less (down to one).
constexpr int kLegendColumnWidth = 240;
// Legend text colour of a hidden series, used in place of the series colour.
const QColor kHiddenText(160, 160, 160);

// Value labels from a number template ("###0.##").
class TTemplateTicker : public QCPAxisTickerFixed {
public:
    // Number template for FormatFloat; when it is empty, the fixed ticker's own labels are used.
    QString Format;

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override {
        if (Format.isEmpty()) return QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
        // Ticks that land on a tiny floating residue next to zero are labelled as a plain 0.
        if (std::fabs(tick) < 1e-12) tick = 0;
        return FormatFloat(Format, tick);
    }
};

// Turns a date-time display format into the ticker's: one line per blank-separated part when
// labels are multi-line.
QString TickerFormat(const QString &format, bool multiLine) {
    QString f = format;
    // Every blank becomes a line break, not just the first: "yy-MM-dd hh:mm" gives the date on one
    // line and the time on the next.
    if (multiLine) f.replace(QLatin1Char(' '), QLatin1Char('\n'));
    return f;
}

}  // namespace

double TChartView::ToKey(double dateTime) { return (dateTime - kUnixEpochDays) * kSecondsPerDay; }
double TChartView::FromKey(double key) { return key / kSecondsPerDay + kUnixEpochDays; }
// The low byte is red, the next green and the third blue, and the top byte is ignored; 0x0000FF00
// gives QColor(0, 255, 0).
QColor TChartView::SeriesQColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TChartView::TChartView(QWidget *parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("CurrentChart"));
    setBackground(Qt::white);
    // The legend under the plot, not over the lines.
    axisRect()->insetLayout()->take(legend);
    plotLayout()->addElement(1, 0, legend);
    // A near-zero stretch keeps the legend row at its minimum height, so the axis rect takes the
    // rest.
    plotLayout()->setRowStretchFactor(1, 0.001);
    plotLayout()->setRowSpacing(2);
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    // The starting wrap of 4 equals kMaxLegendColumns; FitLegend later lowers it to suit the
    // width.
    legend->setWrap(4);
    legend->setBorderPen(Qt::NoPen);
    legend->setMargins(QMargins(4, 2, 4, 2));
    legend->setVisible(true);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);
    // Before the first build: hours on the time axis, tenths on the value axis.
    auto dt = QSharedPointer<QCPAxisTickerDateTime>::create();
    dt->setDateTimeSpec(Qt::UTC);  // keys carry the date-time as it is, without a zone
    bottomFormat_ = QStringLiteral("yy-MM-dd hh:mm");
    dt->setDateTimeFormat(bottomFormat_);
    xAxis->setTicker(dt);
    // The view starts as the last hour up to now: 3600 seconds of keys.
    const double now = ToKey(Now());
    xAxis->setRange(now - 3600, now);
    // An empty template keeps the fixed ticker's labels at step 0.1 until a state sets a format.
    SetLeftFormat(QString(), 0.1);
    yAxis->setRange(0, 1);
    note_ = new QCPItemText(this);
    note_->setObjectName(QStringLiteral("ChartNote"));
    // Ratio coordinates hold the note at the centre of the axis rect, whatever the axis ranges
    // are.
    note_->position->setType(QCPItemPosition::ptAxisRectRatio);
    note_->position->setCoords(0.5, 0.5);
    note_->setPositionAlignment(Qt::AlignCenter);
    note_->setVisible(false);
    note_->setClipToAxisRect(false);
    // Mouse tracking delivers mouseMove without a pressed button, which the legend tooltip needs.
    setMouseTracking(true);
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent *e) { ShowLegendTip(e->position().toPoint()); });

    // In custom mode the drag rectangle only reports through accepted, and the plot itself does
    // not zoom.
    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect &rect, QInputEvent *) {
        RectSelected(rect);
    });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent *e) {
        // A double-click inside the visible legend leaves the zoom alone; anywhere else it undoes
        // the zoom.
        if (!legend->visible() || !legend->outerRect().contains(e->position().toPoint())) UndoZoom();
    });
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) { pressPos_ = e->position().toPoint(); });
    connect(this, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *e) {
        const QPoint pos = e->position().toPoint();
        // The press position lets the release tell a click from a drag; an offset of 2 and 2
        // pixels has Manhattan length 4, which is a drag.
        if (e->button() == Qt::LeftButton && (pos - pressPos_).manhattanLength() <= kClickSlack) LegendClicked(pos);
    });
}

QRect TChartView::LegendItemRect(int series) const {
    // Returns an empty rect for an index out of range, for a hidden legend, or for a series that
    // Rebuild kept out of the legend.
    if (series < 0 || series >= SeriesCount() || !legend->visible()) return {};
    QCPPlottableLegendItem *item = legend->itemWithPlottable(lines_[static_cast<std::size_t>(series)]);
    return item ? item->outerRect() : QRect();
}

bool TChartView::SeriesHidden(int series) const {
    // Hidden means the line graph is invisible, as ShowHidden set it; an index out of range counts
    // as shown.
    return series >= 0 && static_cast<std::size_t>(series) < lines_.size() && !lines_[static_cast<std::size_t>(series)]->visible();
}

QString TChartView::SeriesTitle(int series) const {
    return series >= 0 && series < SeriesCount() ? titles_[static_cast<std::size_t>(series)] : QString();
}

QString TChartView::LegendText(int series) const {
    return series >= 0 && series < SeriesCount() ? lines_[static_cast<std::size_t>(series)]->name() : QString();
}

QString TChartView::NoteText() const { return note_->visible() ? note_->text() : QString(); }

void TChartView::FitLegend() {
    if (lines_.empty()) return;
    // As many columns as the width gives room for, each entry elided in the middle to its column:
    // the start of a name and its unit stay readable, the whole name is the entry's tooltip.
    const int width = std::max(1, this->width() - legend->margins().left() - legend->margins().right());
    // With legend margins of 4 a side, an 800-pixel widget gives 792 / 240 = 3 columns, while 200
    // pixels gives 0, which is clamped to 1.
    const int columns = std::clamp(width / kLegendColumnWidth, 1, kMaxLegendColumns);
    if (legend->wrap() != columns) {
        legend->setWrap(columns);
        // Setting the fill order again with rearranging moves the existing items into the new
        // column count.
        legend->setFillOrder(QCPLegend::foColumnsFirst, true);
    }
    const QFontMetrics metrics(legend->font());
    // An entry's own margins (8 pixels a side) and the gap between columns come off too.
    const int room = width / columns - legend->columnSpacing() - legend->iconSize().width() -
                     legend->iconTextPadding() - 20;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        // A name that fits is shown whole; a longer one is elided, but never to less than 20
        // pixels, even when room is smaller or negative.
        const QString shown = metrics.horizontalAdvance(titles_[k]) <= room
                                  ? titles_[k]
                                  : metrics.elidedText(titles_[k], Qt::ElideMiddle, std::max(room, 20));
        // The name is written only when it changes, so legend items that stay the same are not
        // touched on every resize.
        if (lines_[k]->name() != shown) lines_[k]->setName(shown);
    }
}

void TChartView::ShowLegendTip(const QPoint &pos) {
    if (!legend->visible() || !legend->outerRect().contains(pos)) return;
    for (int k = 0; k < SeriesCount(); ++k) {
        if (!LegendItemRect(k).contains(pos)) continue;
        const QString &title = titles_[static_cast<std::size_t>(k)];
        // A tooltip appears only when the entry shows an elided name; passing the entry's rect
        // hides the tip once the mouse leaves it.
        if (title != LegendText(k)) QToolTip::showText(mapToGlobal(pos), title, this, LegendItemRect(k));
        return;
    }
}

void TChartView::resizeEvent(QResizeEvent *event) {
    // Names are fitted to the new width before the base class lays out and redraws at that size.
    FitLegend();
    QCustomPlot::resizeEvent(event);
}

void TChartView::KeepTimeLabelsInside() {
    // The first and last time labels sit centred on their ticks at the plot's edges, and the
    // plot leaves out a label that would cross the widget's border: the plot keeps half the
    // widest label line of room on both sides, whatever the value labels need.
    const auto dt = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(xAxis->ticker());
    if (!dt) return;
    const QFontMetrics metrics(xAxis->tickLabelFont());
    // The width is measured on one fixed instant in the current format, split at line breaks for
    // multi-line labels.
    const QDateTime sample(QDate(2000, 12, 28), QTime(23, 58, 58));
    int widest = 0;
    for (const QString &line : sample.toString(dt->dateTimeFormat()).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Half the widest line plus 2 pixels: a 90-pixel line gives left and right margins of 47.
    const int half = widest / 2 + 2;
    QMargins m = axisRect()->minimumMargins();
    // The margins are set only when they differ, and the top and bottom margins are kept.
    if (m.left() != half || m.right() != half) axisRect()->setMinimumMargins(QMargins(half, m.top(), half, m.bottom()));
}

void TChartView::ShowNote(const TChartState &s) {
    // A chart whose points are all device errors would be blank with a lone "0" on its axis.
    const bool errorsOnly = !lines_.empty() && s.AutoRepaint && s.ValuePoints == 0 && s.DeviceErrors > 0;
    if (errorsOnly)
        note_->setText(TranslatePlural("no values in this range: %1 device error",
                                       "no values in this range: %1 device errors", long(s.DeviceErrors))
                           .arg(s.DeviceErrors));
    note_->setVisible(errorsOnly);
    // Value tick labels return as soon as the condition stops holding.
    yAxis->setTickLabels(!errorsOnly);
}

void TChartView::LegendClicked(const QPoint &pos) {
    if (!legend->visible() || !legend->outerRect().contains(pos)) return;
    for (int k = 0; k < SeriesCount(); ++k) {
        if (!LegendItemRect(k).contains(pos)) continue;
        const std::int32_t id = channelIds_[static_cast<std::size_t>(k)];
        // A series whose channel id is -1 ignores clicks; otherwise the request asks for the
        // opposite of what is drawn now.
        if (id != -1) emit SeriesHideRequested(id, !SeriesHidden(k));
        return;
    }
}

void TChartView::ShowHidden(const std::vector<bool> &hidden) {
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        // Series past the end of hidden are shown, so an empty vector shows them all.
        const bool h = k < hidden.size() && hidden[k];
        lines_[k]->setVisible(!h);
        // The red points hide together with their line.
        reds_[k]->setVisible(!h);
        // A series kept out of the legend has no item, so no text colour is set for it.
        if (QCPPlottableLegendItem *item = legend->itemWithPlottable(lines_[k]))
            item->setTextColor(h ? kHiddenText : SeriesQColor(colours_[k]));
    }
}

void TChartView::SetLegendVisible(bool on) {
    legend->setVisible(on);
    replot(rpQueuedReplot);
}

void TChartView::Forget() {
    // A cleared mark makes the source report the whole chart again at the next Poll; meanwhile
    // Rebuild({}) drops every graph.
    mark_ = {};
    Rebuild({});
    replot(rpQueuedReplot);
}

void TChartView::SetSource(const TChartData *data) {
    source_ = data;
    mark_ = {};
    Rebuild({});
    // zoomed_ is cleared after Rebuild and before Poll, so the first state applies its own ranges;
    // no ZoomChanged is emitted here.
    zoomed_ = false;
    if (data) Poll();
    replot(rpQueuedReplot);
}

bool TChartView::Poll() {
    if (!source_) return false;
    TChartChanges c = source_->ChangesSince(mark_);
    // When nothing changed, the mark stays and nothing is redrawn.
    if (c.Unchanged) return false;
    // The new mark is stored first, so the next poll asks only for later changes.
    mark_ = std::move(c.Mark);
    if (c.Reset) {
        Rebuild(c.Series);
    } else {
        for (const TChartSeriesDelta &d : c.Deltas) {
            // A delta that names a series the view does not hold is skipped.
            if (d.Series < 0 || d.Series >= SeriesCount()) continue;
            const std::size_t k = static_cast<std::size_t>(d.Series);
            // Replace drops every point of both graphs; otherwise the points before FirstX are
            // removed, and then the new points are appended.
            if (d.Replace) {
                lines_[k]->data()->clear();
                reds_[k]->data()->clear();
            } else {
                lines_[k]->data()->removeBefore(ToKey(d.FirstX));
                reds_[k]->data()->removeBefore(ToKey(d.FirstX));
            }
            Append(d.Series, d.Appended);
            // After appending, the line keeps at most Totals[k] - Trimmed points: a total of 1000
            // with 200 trimmed keeps the last 800.
            DropFrontBeyond(d.Series, mark_.Totals[k] - d.Trimmed);
        }
    }
    ApplyState(c.State);
    // A redraw happens only for auto-repaint states, and it is deferred while the view is hidden.
    if (c.State.AutoRepaint) ReplotWhenSeen();
    return true;
}

void TChartView::ReplotWhenSeen() {
    if (isVisible())
        replot(rpQueuedReplot);
    else
        replotPending_ = true;
}

void TChartView::showEvent(QShowEvent *event) {
    QCustomPlot::showEvent(event);
    // The base class runs first; the queued replot draws the data that arrived while the view was
    // hidden.
    if (!replotPending_) return;
    replotPending_ = false;
    replot(rpQueuedReplot);
}

void TChartView::Rebuild(const std::vector<TChartSeries> &series) {
    // clearGraphs removes every graph, so the pointers in lines_ and reds_ have to be cleared
    // along with it.
    clearGraphs();
    lines_.clear();
    reds_.clear();
    colours_.clear();
    channelIds_.clear();
    titles_.clear();
    for (std::size_t k = 0; k < series.size(); ++k) {
        const TChartSeries &s = series[k];
        QCPGraph *line = addGraph(xAxis, yAxis);
        line->setPen(QPen(SeriesQColor(s.Colour), s.LineWidth));
        line->setLineStyle(QCPGraph::lsLine);
        line->setName(s.Title);
        // A series kept out of the legend has no legend item, so neither LegendItemRect nor a
        // click ever reaches it.
        if (!s.InLegend) line->removeFromLegend();
        else if (QCPPlottableLegendItem *item = legend->itemWithPlottable(line))
            item->setTextColor(SeriesQColor(s.Colour));
        QCPGraph *red = addGraph(xAxis, yAxis);
        red->setLineStyle(QCPGraph::lsNone);
        // Red discs of size 5 mark the points whose colour differs from the series colour.
        red->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(255, 0, 0), QColor(255, 0, 0), 5));
        red->removeFromLegend();
        lines_.push_back(line);
        reds_.push_back(red);
        colours_.push_back(s.Colour);
        channelIds_.push_back(s.ChannelId);
        titles_.push_back(s.Title);
        // Points are appended only after every vector holds index k, because Append reads
        // colours_[k].
        Append(static_cast<int>(k), s.Points);
    }
    FitLegend();
    // With no series, the note and the value labels are reset here, because Rebuild does not call
    // ShowNote.
    if (series.empty()) {
        note_->setVisible(false);
        yAxis->setTickLabels(true);
    }
}

template <typename Points>
void TChartView::Append(int k, const Points &points) {
    const std::size_t i = static_cast<std::size_t>(k);
    QVector<QCPGraphData> line, red;
    line.reserve(static_cast<qsizetype>(points.size()));
    for (const TChartPoint &p : points) {
        const double key = ToKey(p.X);
        line.push_back(QCPGraphData(key, p.Gap ? std::numeric_limits<double>::quiet_NaN() : p.Y));
        // A point also goes to the red graph when its colour differs from the series colour; gaps
        // never do.
        if (!p.Gap && p.Colour != colours_[i]) red.push_back(QCPGraphData(key, p.Y));
    }
    // Points come in time order; a point at the same time as the last one (a gap before a
    // point) keeps its place behind it. Straight into the containers: a month of a group is
    // millions of points.
    lines_[i]->data()->add(line, true);
    if (!red.isEmpty()) reds_[i]->data()->add(red, true);
}

void TChartView::DropFrontBeyond(int k, std::int64_t count) {
    QCPGraph *line = lines_[static_cast<std::size_t>(k)];
    // With 805 points and count 800, excess is 5 and the first 5 points go; a count at or above
    // dataCount leaves the line unchanged.
    const std::int64_t excess = line->dataCount() - count;
    if (excess <= 0) return;
    // Only points sharing the first time are left over; a copy without them is cheap then.
    QVector<QCPGraphData> kept(line->data()->constBegin() + excess, line->data()->constEnd());
    // Passing alreadySorted keeps the remaining order without sorting again.
    line->data()->set(kept, true);
}

void TChartView::SetLeftFormat(const QString &format, double step) {
    // The value ticker is created once and reused; later calls only change its template and step.
    auto t = qSharedPointerDynamicCast<TTemplateTicker>(yAxis->ticker());
    if (!t) {
        t = QSharedPointer<TTemplateTicker>::create();
        // ssMultiples allows whole multiples of the step, so dense ticks are thinned out instead
        // of crowding.
        t->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
        yAxis->setTicker(t);
    }
    t->Format = format;
    leftFormat_ = format;
    // A step of zero or less keeps the previous step.
    if (step > 0) t->setTickStep(step);
}

void TChartView::ApplyState(const TChartState &s) {
    // A change in the model's ZoomResets counter cancels an operator zoom, and the view reports
    // that.
    if (s.ZoomResets != zoomResets_) {
        zoomResets_ = s.ZoomResets;
        if (zoomed_) {
            zoomed_ = false;
            emit ZoomChanged(false);
        }
    }
    const TChartAxis &b = s.Bottom;
    // An empty label format keeps the constructor's default time format.
    const QString fmt = b.LabelFormat.isEmpty() ? bottomFormat_ : TickerFormat(b.LabelFormat, b.MultiLineLabels);
    if (auto dt = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(xAxis->ticker())) dt->setDateTimeFormat(fmt);
    // The margins are fitted again after the format changes, because the label widths depend on
    // it.
    KeepTimeLabelsInside();
    const TChartAxis &l = s.Left;
    // While zoomed, the operator's ranges and the zoom's value format stay; only the time label
    // format, line widths, hidden flags, legend font and note follow the state.
    if (!zoomed_) {
        // Rescaling reads every point: not while a chart is being built, which is not drawn.
        const bool rescale = s.AutoRepaint && !lines_.empty();
        // A fixed range is applied only when Max ≥ Min; a fixed but inverted range leaves the axis
        // as it was.
        if (!b.Automatic && b.Max >= b.Min) xAxis->setRange(ToKey(b.Min), ToKey(b.Max));
        else if (b.Automatic && rescale) xAxis->rescale();
        SetLeftFormat(l.LabelFormat, l.Increment);
        if (!l.Automatic && l.Max >= l.Min) yAxis->setRange(l.Min, l.Max);
        else if (l.Automatic && rescale) yAxis->rescale();
    }
    for (std::size_t k = 0; k < lines_.size() && k < s.LineWidths.size(); ++k) {
        QPen pen = lines_[k]->pen();
        if (pen.width() != s.LineWidths[k]) {
            pen.setWidth(s.LineWidths[k]);
            lines_[k]->setPen(pen);
        }
    }
    ShowHidden(s.Hidden);
    // The legend font is 3 pixels taller than LegendFontHeight, so 11 gives a pixel size of 14,
    // and FitLegend fits the names again to the new text width.
    if (s.LegendFontHeight > 0 && legend->font().pixelSize() != s.LegendFontHeight + 3) {
        QFont f = legend->font();
        f.setPixelSize(s.LegendFontHeight + 3);
        legend->setFont(f);
        FitLegend();
    }
    ShowNote(s);
    // The state is kept so that UndoZoom can apply it again.
    state_ = s;
    haveState_ = true;
}

void TChartView::ScaleZoomedValueAxis(bool setRange) {
    if (lines_.empty()) return;
    // The scale comes from the current value range: the operator's range after a zoom, or the
    // range ApplyState set after an undo.
    const TAxisScale a = ZoomAxisScale(yAxis->range().lower, yAxis->range().upper);
    SetLeftFormat(a.LabelFormat, a.Step);
    // On undo, only the format and step change, and the state's range is kept.
    if (setRange && a.Max >= a.Min) yAxis->setRange(a.Min, a.Max);
}

void TChartView::ZoomTo(double timeFrom, double timeTo, double valueFrom, double valueTo) {
    xAxis->setRange(ToKey(timeFrom), ToKey(timeTo));
    yAxis->setRange(valueFrom, valueTo);
    // ZoomChanged fires only when zoom begins, not on a further zoom while already zoomed.
    if (!zoomed_) {
        zoomed_ = true;
        emit ZoomChanged(true);
    }
    // The dragged value range is then replaced by the scale that ZoomAxisScale gives for it.
    ScaleZoomedValueAxis(true);
    replot(rpQueuedReplot);
}

void TChartView::UndoZoom() {
    const bool was = zoomed_;
    // zoomed_ is cleared before ApplyState, so the state's ranges take effect again.
    zoomed_ = false;
    // Until a state has arrived, the zoomed ranges stay.
    if (haveState_) ApplyState(state_);
    ScaleZoomedValueAxis(false);
    // ZoomChanged is emitted only if a zoom was actually undone.
    if (was) emit ZoomChanged(false);
    replot(rpQueuedReplot);
}

void TChartView::RectSelected(const QRect &rect) {
    // Both sides have to be under 4 pixels to be ignored; one side long enough is enough to act.
    if (std::abs(rect.width()) < kMinZoomPixels && std::abs(rect.height()) < kMinZoomPixels) return;
    // A negative width or height means the drag went right to left or bottom to top, and either
    // one undoes the zoom.
    if (rect.width() < 0 || rect.height() < 0) {
        UndoZoom();
        return;
    }
    const QRect r = rect.normalized();
    const double t0 = FromKey(xAxis->pixelToCoord(r.left())), t1 = FromKey(xAxis->pixelToCoord(r.right()));
    // Pixel y grows downward, so the rect's bottom is the lower value and its top the higher one.
    const double v0 = yAxis->pixelToCoord(r.bottom()), v1 = yAxis->pixelToCoord(r.top());
    ZoomTo(t0, t1, v0, v1);
}

int TChartView::PointCount(int series) const {
    return series >= 0 && series < SeriesCount() ? lines_[static_cast<std::size_t>(series)]->dataCount() : 0;
}

int TChartView::RedPointCount(int series) const {
    return series >= 0 && series < SeriesCount() ? reds_[static_cast<std::size_t>(series)]->dataCount() : 0;
}

int TChartView::LineWidth(int series) const {
    return series >= 0 && series < SeriesCount() ? lines_[static_cast<std::size_t>(series)]->pen().width() : 0;
}

double TChartView::FirstTime(int series) const {
    // Returns 0 for an index out of range or an empty line; otherwise the first key is converted
    // back to a date-time.
    if (series < 0 || series >= SeriesCount() || lines_[static_cast<std::size_t>(series)]->data()->isEmpty()) return 0;
    return FromKey(lines_[static_cast<std::size_t>(series)]->data()->constBegin()->key);
}

QCPRange TChartView::TimeRange() const {
    // Both ends of the time axis are converted from keys back to date-times.
    return QCPRange(FromKey(xAxis->range().lower), FromKey(xAxis->range().upper));
}

}  // namespace mervalo
