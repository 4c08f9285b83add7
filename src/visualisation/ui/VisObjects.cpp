/*
 * Implements the visualisation objects and the lists that own them. Each object filters its
 * control's events and turns them into actions: enter, leave, mouse, context-menu and
 * drag-and-drop events become selection, dragging in edit mode, popups and channel rebinding. A
 * left-button drag moves the control with a TDragFrame trailing it. On release, a changed geometry
 * is reported to the frame as an undoable edit. TIndicatorObj shows a copied row of its channel on
 * a gauge and greys the gauge while the row is missing. TShapeObj holds a label or a shape widget
 * and also drives the resize handles.
 */
#include "visualisation/ui/VisObjects.h"

#include "common/Translate.h"
#include "livetable/CurrCells.h"
#include "model/InUnitV4.h"
#include "model/ValueFormat.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/VisGeometry.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/VisConfig.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mervalo {

// ---- TDragFrame ----------------------------------------------------------------------------

TDragFrame::TDragFrame(QWidget *parent) : QWidget(parent) {
    // The frame only draws, so mouse events pass to the widgets beneath it. With no system
    // background, the area stays visible inside the frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TDragFrame::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Insetting by half a pixel puts the 1-pixel pen on pixel centres, so the antialiased dotted
    // line stays crisp and inside the widget. The corners have a radius of 10.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- TObjVis -------------------------------------------------------------------------------

TObjVis::TObjVis(TVisConfig *config, TObjType kind)
    : ObjType(kind), Container(config->Area), Config(config), Uid(config->NextUid()) {}

TObjVis::~TObjVis() = default;

// Installing the filter routes the control's events through eventFilter below. Drops must be
// enabled, or DragEnter and Drop never arrive. Without mouse tracking, moves arrive only while a
// button is held, which is all a drag needs.
void TObjVis::Wire(QWidget *control) {
    control->installEventFilter(this);
    control->setAcceptDrops(true);
    control->setMouseTracking(false);
}

// Events of any other watched object get the default handling. Presses, moves, releases, context
// menus and drag events return true, so the control itself never sees them. Enter and leave are
// only observed and passed on.
bool TObjVis::eventFilter(QObject *watched, QEvent *event) {
    if (watched != Control()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter: ObjMouseEnter(); break;
    case QEvent::Leave: ObjMouseLeave(); break;
    case QEvent::MouseButtonPress: ObjMouseDown(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseMove: ObjMouseMove(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseButtonRelease: ObjMouseUp(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::ContextMenu:
        Select();
        ContextPopup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDropEvent *>(event);
        // Accepting the proposed action on enter and move is what lets Qt deliver a later Drop. An
        // object that takes no channel, or a drag that carries none, is refused.
        if (AcceptsChannelDrop() && Config->Frame->DraggedChannel(e)) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // The channel is read again at drop time. Only a real channel is accepted and rebinds;
        // otherwise the event is still swallowed.
        const auto channel = AcceptsChannelDrop() ? Config->Frame->DraggedChannel(e) : std::nullopt;
        if (channel) {
            e->acceptProposedAction();
            Select();
            ChannelDropped(*channel);
        }
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void TObjVis::ObjMouseEnter() { Select(); }

void TObjVis::ObjMouseLeave() {
    if (QWidget *c = Control()) c->unsetCursor();
}

// Any button selects the object, but only the left button in edit mode starts a drag. The grab
// keeps mouse events coming to the control after the cursor leaves it. dragStart_ keeps the
// geometry to compare on release.
void TObjVis::ObjMouseDown(QMouseEvent *event) {
    Select();
    if (!Config->EditMode || event->button() != Qt::LeftButton) return;
    QWidget *c = Control();
    Dragging = true;
    Moved = false;
    c->grabMouse();
    GrabScreenPos = event->globalPosition().toPoint();
    GrabOffset = event->position().toPoint();
    dragStart_ = c->geometry();
    c->setCursor(Qt::OpenHandCursor);
    DragFrame = std::make_unique<TDragFrame>(c->parentWidget());
    // The frame is a sibling 5 pixels larger on each side: a control at (100,50) sized 80x40 gets
    // a frame at (95,45) sized 90x50. The control is raised after the frame so it stays above it.
    DragFrame->setGeometry(c->geometry().adjusted(-5, -5, 5, 5));
    DragFrame->show();
    DragFrame->raise();
    c->raise();
    // The resize handles are hidden for the drag; TShapeObj shows them again after its own checks.
    Config->ResizeNodes->Show(false);
}

void TObjVis::ObjMouseMove(QMouseEvent *event) {
    if (!Dragging) return;
    QWidget *c = Control();
    const QPoint screen = event->globalPosition().toPoint();
    // DragTarget works from the control's position, the press point and the current point. No
    // value leaves the control, Moved and the cursor as they were.
    const auto to = DragTarget(c->pos(), GrabScreenPos, screen, c->parentWidget()->mapFromGlobal(screen), GrabOffset);
    if (!to) return;
    c->move(*to);
    // Moving the frame to the new top-left less (5,5) keeps its 5-pixel margin.
    if (DragFrame) DragFrame->move(*to - QPoint(5, 5));
    Moved = true;
    c->setCursor(Qt::ClosedHandCursor);
    Config->Frame->ObjectsChanged();
}

void TObjVis::ObjMouseUp(QMouseEvent *) {
    if (!Dragging) return;
    QWidget *c = Control();
    // Moved is read before it is cleared, because it decides whether a geometry edit is reported.
    const bool moved = Moved;
    Moved = false;
    Dragging = false;
    c->releaseMouse();
    DragFrame.reset();
    c->unsetCursor();
    // The extent is updated on every release. An edit is reported only for a real move that ends
    // away from the start, so a drag away and back leaves no undo step.
    Config->UpdateExtent();
    if (moved && c->geometry() != dragStart_) Config->Frame->GeometryEdited(this, dragStart_, c->geometry());
}

// ---- TIndicatorObj -------------------------------------------------------------------------

TIndicatorObj::TIndicatorObj(TVisConfig *config, TIndicatorsList *owner, TObjType kind)
    : TObjVis(config, kind), OwnerList(owner) {}

// The indicator owns only its gauge; deleting the gauge also takes it out of the area.
TIndicatorObj::~TIndicatorObj() { delete Gauge; }

QWidget *TIndicatorObj::Control() const { return Gauge; }

TVisObject TIndicatorObj::Snapshot() const {
    TVisObject o;
    o.Kind = ObjType;
    o.Left = Gauge->x();
    o.Top = Gauge->y();
    o.ChannelId = ChannelId;
    o.Gauge = Gauge->Props();
    o.Gauge.Width = Gauge->width();
    o.Gauge.Height = Gauge->height();
    o.LimitSectorPercent = LimitSectorPercent;
    return o;
}

// Any current gauge is deleted here, so ChangeType nulls Gauge first to keep the old one. The
// limit sector percentage goes back to 0. A bound gauge takes its channel's name, unit and range;
// an unbound one is greyed with its reason.
void TIndicatorObj::CreateGauge(TObjType kind, bool wire) {
    delete Gauge;
    Gauge = nullptr;
    LimitSectorPercent = 0;
    ObjType = kind;
    Gauge = CreateGaugeWidget(kind, Container);
    Gauge->setObjectName(QStringLiteral("Gauge%1").arg(Uid));
    // Made or re-typed while the values are stale, it is grey like the others.
    if (Config->Frame && Config->Frame->ValuesStale()) Gauge->SetStale(true);
    Gauge->show();
    if (Bound()) ApplyChannel();
    else ShowUnbound();
    if (wire) Wire(Gauge);
}

// Boundness is compared before and after. Only the step from unbound to bound clears the grey and
// makes the next shown value reset the extremes. A missing row or channel shows the unbound look
// and skips ApplyChannel.
void TIndicatorObj::SetRow(std::optional<TcurrTableData> row) {
    const bool was = Bound();
    Row = std::move(row);
    if (!Bound()) {
        ShowUnbound();
        return;
    }
    if (!was && Gauge) {
        // Back from greyed: its values start again with the channel's next one.
        Gauge->SetGreyed(false);
        FirstValue = true;
    }
    ApplyChannel();
}

void TIndicatorObj::ShowUnbound() {
    if (!Gauge) return;
    // The shown reason follows the model's channel: missing or deleted, disabled, or present but
    // without current values.
    const TInUnitV4 *ch = Config->Frame ? Config->Frame->FindChannel(ChannelId) : nullptr;
    TGaugeProps p = Gauge->Props();
    if (!ch || ch->Deleted) p.SignalName = Translate("no channel");
    else if (ch->IsDisabled()) p.SignalName = ch->Name + QStringLiteral(" (") + Translate("disabled") + u')';
    else p.SignalName = ch->Name;  // no current values yet
    p.Reading = rdNone;
    Gauge->SetProps(p);
    Gauge->SetGreyed(true);
}

void TIndicatorObj::ApplyChannel() {
    if (!Gauge || !Bound()) return;
    TGaugeProps p = Gauge->Props();
    p.SignalName = Row->Channel->Name;
    p.Unit = Row->Channel->PhUnit;
    // The value format is derived from the channel's PointValue only once after a rebind or a
    // centred add, so a later ApplyChannel keeps the format set since.
    if (FormatPending) {
        FormatPending = false;
        p.ValueFormat = QStringLiteral("##") + DivisorToFormat(Row->Channel->PointValue);
    }
    Gauge->SetProps(p);
    ApplyRange();
}

void TIndicatorObj::ApplyRange() {
    if (!Gauge || !Bound()) return;
    TGaugeProps p = Gauge->Props();
    ApplyRangeToProps(p, Row->Channel->Min, Row->Channel->Max, LimitSectorPercent);
    // SetProps is skipped when the range leaves the props unchanged.
    if (!(p == Gauge->Props())) Gauge->SetProps(p);
}

void TIndicatorObj::DisplayValue() {
    if (!Bound() || !Gauge) return;
    // A status without a value marks the gauge invalid and leaves FirstValue set, so the extremes
    // reset with the first real value.
    if (!ShowsValue(Row->Status)) {
        Gauge->SetInvalid();
        return;
    }
    Gauge->SetValue(Row->Value);
    if (FirstValue) {
        Gauge->ResetMinMax();
        FirstValue = false;
    }
}

// The old gauge is taken out of Gauge so CreateGauge won't delete it. Its shared props, grey state
// and position go to the new gauge, which is stacked right under the old one. Once the old gauge
// is deleted, the new one holds the same z-order place. ApplyRange then redoes the range with
// LimitSectorPercent back at 0.
void TIndicatorObj::ChangeType(TObjType kind) {
    if (kind == ObjType) return;
    TGaugeWidget *old = Gauge;
    Gauge = nullptr;
    const TGaugeProps was = old->Props();
    const QPoint pos = old->pos();
    CreateGauge(kind, true);
    // What every kind shares comes over from the old gauge.
    TGaugeProps p = Gauge->Props();
    p.LowerLimit = was.LowerLimit;
    p.UpperLimit = was.UpperLimit;
    p.MinValue = was.MinValue;
    p.MaxValue = was.MaxValue;
    p.SignalName = was.SignalName;
    p.ValueFormat = was.ValueFormat;
    p.ScaleFrom = was.ScaleFrom;
    p.ScaleTo = was.ScaleTo;
    p.Unit = was.Unit;
    p.Reading = was.Reading;
    p.Value = was.Value;
    Gauge->SetProps(p);
    Gauge->SetGreyed(old->Greyed());
    Gauge->move(pos);
    Gauge->stackUnder(old);
    ApplyRange();
    delete old;
    NotifyChanged();
}

// A channel with no row is ignored and the indicator stays as it was. Otherwise the format follows
// the new channel, and the extremes reset with its first value.
void TIndicatorObj::RebindToChannel(std::int32_t channelId) {
    auto row = OwnerList->RowOf(channelId);
    if (!row) return;
    ChannelId = channelId;
    FormatPending = true;
    FirstValue = true;
    SetRow(std::move(row));
    // The former channel's reading means nothing for this one.
    TGaugeProps p = Gauge->Props();
    p.Reading = rdNone;
    Gauge->SetProps(p);
    NotifyChanged();
}

void TIndicatorObj::NotifyChanged() { Config->Frame->ObjectsChanged(); }

void TIndicatorObj::ObjMouseEnter() {
    Select();
    if (!Gauge) return;
    // The status line reads, for example, "Pressure - Dimensions: 120x80".
    Config->Frame->StatusText(Gauge->Props().SignalName + QStringLiteral(" - ") + Translate("Dimensions:") +
                              QStringLiteral(" %1x%2").arg(Gauge->width()).arg(Gauge->height()));
}

void TIndicatorObj::Select() { OwnerList->SetSelected(this); }

void TIndicatorObj::ContextPopup(QPoint globalPos) { Config->Frame->IndicatorPopup(this, globalPos); }

void TIndicatorObj::ChannelDropped(std::int32_t channelId) {
    // Snapshots from before and after the rebind are compared. Only a difference is recorded as an
    // undoable edit.
    const TVisObject before = Snapshot();
    RebindToChannel(channelId);
    if (!(Snapshot() == before)) Config->Frame->ObjectEdited(this, before, Translate("Change channel"));
}

// ---- TShapeObj -----------------------------------------------------------------------------

TShapeObj::TShapeObj(TVisConfig *config, TShapesList *owner, TObjType kind) : TObjVis(config, kind), OwnerList(owner) {}

TShapeObj::~TShapeObj() {
    // Handles attached to this control are hidden and detached before the widget is deleted, so
    // they do not keep pointing at it.
    if (Config->ResizeNodes && Config->ResizeNodes->Attached() == ControlWidget) {
        Config->ResizeNodes->Show(false);
        Config->ResizeNodes->Attach(nullptr);
    }
    delete ControlWidget;
}

// A label starts with a translated default caption, while a shape widget keeps its own defaults.
// Either control is wired at once.
void TShapeObj::CreateControl() {
    if (ObjType == otLabel) {
        auto *label = new TVisLabel(Container);
        TLabelProps p;
        p.Caption = Translate("Label");
        label->SetProps(p);
        ControlWidget = label;
    } else {
        auto *shape = new TShapeWidget(Container);
        ControlWidget = shape;
    }
    ControlWidget->setObjectName(QStringLiteral("Shape%1").arg(Uid));
    ControlWidget->show();
    Wire(ControlWidget);
}

void TShapeObj::Apply(const TVisObject &o) {
    // Each control takes only the props of its own kind from the object. Only a shape is resized
    // here, to the stored width and height.
    if (auto *label = qobject_cast<TVisLabel *>(ControlWidget)) {
        label->SetProps(o.Label);
    } else if (auto *shape = qobject_cast<TShapeWidget *>(ControlWidget)) {
        shape->SetProps(o.Shape);
        shape->resize(o.Shape.Width, o.Shape.Height);
    }
}

TVisObject TShapeObj::Snapshot() const {
    TVisObject o;
    o.Kind = ObjType;
    o.Left = ControlWidget->x();
    o.Top = ControlWidget->y();
    // The size comes from the widget itself, so the snapshot holds the control's actual extent.
    if (auto *label = qobject_cast<TVisLabel *>(ControlWidget)) {
        o.Label = label->Props();
    } else if (auto *shape = qobject_cast<TShapeWidget *>(ControlWidget)) {
        o.Shape = shape->Props();
        o.Shape.Width = shape->width();
        o.Shape.Height = shape->height();
    }
    return o;
}

// After the base starts the drag, a left press in edit mode gives a shape the resize handles;
// labels never get them.
void TShapeObj::ObjMouseDown(QMouseEvent *event) {
    TObjVis::ObjMouseDown(event);
    if (Config->EditMode && ObjType == otShape && event->button() == Qt::LeftButton) {
        Config->ResizeNodes->Attach(ControlWidget);
        Config->ResizeNodes->Show(true);
    }
}

void TShapeObj::ObjMouseMove(QMouseEvent *event) {
    TObjVis::ObjMouseMove(event);
    // Once the drag has moved the control, the handles hide until release.
    if (Moved) Config->ResizeNodes->Show(false);
}

void TShapeObj::ObjMouseUp(QMouseEvent *event) {
    // Moved is read before the base clears it. A shape's handles return at the new place only
    // after a real move; a press without a move keeps the handles shown on press.
    const bool moved = Moved;
    TObjVis::ObjMouseUp(event);
    if (moved && Config->EditMode && ObjType == otShape) {
        Config->ResizeNodes->Attach(ControlWidget);
        Config->ResizeNodes->Show(true);
    }
}

void TShapeObj::Select() { OwnerList->SetSelected(this); }

void TShapeObj::ContextPopup(QPoint globalPos) { Config->Frame->ShapePopup(this, globalPos); }

// ---- Lists ---------------------------------------------------------------------------------

std::optional<TcurrTableData> TIndicatorsList::RowOf(std::int32_t channelId) const {
    // No list, no index for the channel, or an unreadable row each give none; a found row is
    // returned as a copy.
    if (!Rows) return std::nullopt;
    const int i = Rows->IndexOf(channelId);
    TcurrTableData row;
    if (i < 0 || !Rows->RowAt(i, row)) return std::nullopt;
    return row;
}

TIndicatorObj *TIndicatorsList::AddIndicator(std::int32_t channelId, int x, int y, TObjType kind, bool centre,
                                             bool keepWithoutRow) {
    // Without a row, the indicator is made only when keepWithoutRow is set, and it starts greyed.
    // Centring a 100x60 gauge at (30,200) gives (-20,170), clamped to (0,170). Only a centred add
    // marks the format as pending.
    auto row = RowOf(channelId);
    if (!row && !keepWithoutRow) return nullptr;
    auto o = std::make_unique<TIndicatorObj>(config_, this, kind);
    o->ChannelId = channelId;
    o->FormatPending = centre;
    o->FirstValue = true;
    o->Row = row;
    o->CreateGauge(kind, true);
    if (centre) {
        x -= o->Gauge->width() / 2;
        y -= o->Gauge->height() / 2;
        x = std::max(x, 0);
        y = std::max(y, 0);
    }
    o->Gauge->move(x, y);
    TIndicatorObj *result = o.get();
    Append(std::move(o));
    config_->UpdateExtent();
    return result;
}

std::vector<TIndicatorObj *> TIndicatorsList::IndicatorsOfChannel(std::int32_t channelId) const {
    std::vector<TIndicatorObj *> out;
    for (int i = 0; i < Count(); ++i)
        if (At(i)->Row && At(i)->Row->ChannelId == channelId) out.push_back(At(i));
    return out;
}

int TIndicatorsList::UnboundCount() const {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (!At(i)->Bound()) ++n;
    return n;
}

void TIndicatorsList::RebindRows() {
    if (!Rows) return;
    // Every indicator fetches its row anew. One without a row binds once its channel has a row,
    // and one whose channel lost its row is greyed.
    for (int i = 0; i < Count(); ++i) At(i)->SetRow(RowOf(At(i)->ChannelId));
}

void TIndicatorsList::ResetAllMinMax() {
    // The list is put in back-to-front stacking order before each gauge's extremes are reset.
    SortByZOrder();
    for (int i = 0; i < Count(); ++i)
        if (At(i)->Gauge) At(i)->Gauge->ResetMinMax();
}

TShapeObj *TShapesList::AddShape(int x, int y, TObjType kind, bool clamp) {
    auto o = std::make_unique<TShapeObj>(config_, this, kind);
    o->CreateControl();
    // Clamping moves a negative coordinate to 0: (-10,40) becomes (0,40).
    if (clamp) {
        x = std::max(x, 0);
        y = std::max(y, 0);
    }
    o->ControlWidget->move(x, y);
    TShapeObj *result = o.get();
    Append(std::move(o));
    config_->UpdateExtent();
    return result;
}

}  // namespace mervalo
