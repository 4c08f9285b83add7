// The editing half of the visualisation frame: the area's mouse (panning, creating labels and
// shapes, dropping channels), the popups with their commands, and the undo stack.
#include "common/Translate.h"
#include "model/InUnitV4.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/VisUndo.h"
#include "visualisation/ui/Visual_Frame.h"

#include <QAction>
#include <QActionGroup>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QUndoStack>

namespace mervalo {

// ---- The area ------------------------------------------------------------------------------

bool TVisualFrame::eventFilter(QObject *watched, QEvent *event) {
    // Events of any other watched object go to the base filter; only the area's events are handled
    // here, and only while a configuration exists.
    if (!Config || watched != Config->Area) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Any press, of any button, hides the resize nodes before the press is sorted out, so a
        // click on the area drops the current handles.
        Config->ResizeNodes->Show(false);
        // Returning false lets presses of other buttons reach the area itself.
        if (e->button() != Qt::LeftButton) return false;
        // The arrow tool, or view mode whatever tool is checked, turns a left press into panning;
        // the start cursor and scroll offset are kept so each move is measured from them rather
        // than added up.
        if (tbtnObjArrow->isChecked() || !Config->EditMode) {
            panning_ = true;
            panCursor_ = e->globalPosition().toPoint();
            panScroll_ = Config->ScrollOffset();
            Config->Area->setCursor(Qt::SizeAllCursor);
        } else {
            // Otherwise the checked creation tool places an object at the area-local point.
            AreaPressed(e->position().toPoint(), e->globalPosition().toPoint());
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A move with no pan in progress, or with the left button no longer held, is passed on.
        if (!panning_ || !(e->buttons() & Qt::LeftButton)) return false;
        // Dragging the mouse 30 pixels to the right gives d.x() == -30, so the horizontal scroll
        // ends 30 below its start and the content follows the cursor.
        const QPoint d = panCursor_ - e->globalPosition().toPoint();
        scrlboxIndicArea->horizontalScrollBar()->setValue(panScroll_.x() + d.x());
        scrlboxIndicArea->verticalScrollBar()->setValue(panScroll_.y() + d.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release is never consumed, so the area still receives it.
        if (panning_) {
            panning_ = false;
            Config->Area->unsetCursor();
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDropEvent *>(event);
        // Enter and move are both accepted only for a channel that resolves; returning true keeps
        // the area from handling them either way.
        if (DraggedChannel(e)) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // A drop with no resolvable channel is swallowed without creating anything.
        if (const auto channel = DraggedChannel(e)) {
            e->acceptProposedAction();
            DropChannel(*channel, e->position().toPoint());
        }
        return true;
    }
    default: return false;
    }
}

// Resolves a drag to a channel id: from the device list's selection when the drag comes from that
// list, from the encoded item data when there is no source; any other source yields no channel.
std::optional<std::int32_t> TVisualFrame::DraggedChannel(const QDropEvent *event) const {
    if (!event) return std::nullopt;
    QListWidget *list = inUnitListViewFr->ListV;
    const TInUnitV4 *channel = nullptr;
    if (event->source() == list) {
        int position = -1;
        // The dragged item is taken as the list's first selected one; the position out-parameter
        // is not used here.
        channel = inUnitListViewFr->FirstSelected(position);
    } else if (!event->source() && event->mimeData()) {
        // Without a source object (the window system hands the drop over): the list's own
        // item data names the row, and an item of this list carries this process's channel.
        QByteArray encoded = event->mimeData()->data(QStringLiteral("application/x-qabstractitemmodeldatalist"));
        QDataStream stream(&encoded, QIODevice::ReadOnly);
        int row = -1, column = -1;
        QMap<int, QVariant> roles;
        // Only the first encoded item is read, its row, column and role map; further items of a
        // multi-item drag are ignored.
        stream >> row >> column >> roles;
        // A stream error or a row past the list's end leaves item null, so no channel results.
        const QListWidgetItem *item = stream.status() == QDataStream::Ok ? list->item(row) : nullptr;
        // The UserRole value must equal that of the item at the same row in this list, so data
        // from another list with a matching row number is refused.
        if (item && roles.value(Qt::UserRole) == item->data(Qt::UserRole)) channel = inUnitListViewFr->ChannelAt(row);
    }
    if (!channel) return std::nullopt;
    return channel->ChannelId();
}

// Places a meter-type indicator at the drop point and records it for undo; a null result from
// AddIndicator skips the undo entry, though Save is still refreshed.
TIndicatorObj *TVisualFrame::DropChannel(std::int32_t channelId, QPoint areaPos) {
    TIndicatorObj *o = Config->IndicatorList->AddIndicator(channelId, areaPos.x(), areaPos.y(), otVMeter, true);
    if (o) AddObjectCommand(o);
    UpdateSaveButton();
    return o;
}

// The label tool makes a label, each of the six shape tools makes a shape whose form comes from
// the map; the arrow, or no checked tool, makes nothing.
void TVisualFrame::AreaPressed(QPoint areaPos, QPoint) {
    QAction *tool = toolGroup->checkedAction();
    TShapeObj *made = nullptr;
    if (tool == tbtnObjLabel) {
        made = Config->ShapeList->AddShape(areaPos.x(), areaPos.y(), otLabel, true);
    } else if (tool != tbtnObjArrow && tool) {
        // Built on each call because its keys are the frame's own action pointers.
        const std::map<QAction *, TShapeType> forms = {
            {tbtnObjRectangle, stRectangle}, {tbtnObjRndRect, stRoundRect}, {tbtnObjCircle, stCircle},
            {tbtnObjEllipse, stEllipse},     {tbtnObjTriangle, stTriangle}, {tbtnObjStar, stStar}};
        if (const auto it = forms.find(tool); it != forms.end()) {
            made = Config->ShapeList->AddShape(areaPos.x(), areaPos.y(), otShape, true);
            // The new shape keeps the widget's default properties except its form, which is set
            // only if the control is a shape widget.
            if (auto *shape = qobject_cast<TShapeWidget *>(made->ControlWidget)) {
                TShapeProps p = shape->Props();
                p.Shape = it->second;
                shape->SetProps(p);
            }
        }
    }
    if (made) AddObjectCommand(made);
    // Every press returns the tool to the arrow, so each further object needs its tool picked
    // again.
    tbtnObjArrow->setChecked(true);
    UpdateSaveButton();
}

// The stack takes ownership of the command, and pushing it runs its redo.
void TVisualFrame::AddObjectCommand(TObjVis *object) { UndoStack->push(new TAddCommand(Config.get(), object)); }

void TVisualFrame::ObjectEdited(TObjVis *object, const TVisObject &before, const QString &what) {
    // The caller takes before prior to changing the object; after is taken here, so the edit must
    // already be applied. The command is keyed by Uid, not by pointer.
    UndoStack->push(new TStateCommand(Config.get(), object->Uid, before, object->Snapshot(), what));
    UpdateSaveButton();
}

void TVisualFrame::StackEdited(const std::vector<std::uint64_t> &before, const QString &what) {
    std::vector<std::uint64_t> after = Config->StackOrder();
    // An unchanged order adds no undo entry, as when the bottom object is sent to the back again.
    if (after != before) UndoStack->push(new TStackCommand(Config.get(), before, std::move(after), what));
    UpdateSaveButton();
}

void TVisualFrame::BackgroundEdited(const QString &before, const QString &what) {
    // Only a changed path is recorded; Save is not refreshed here, which the callers do
    // themselves.
    if (before != Config->BackgroundPath)
        UndoStack->push(new TBackgroundCommand(Config.get(), before, Config->BackgroundPath, what));
}

void TVisualFrame::GeometryEdited(TObjVis *object, const QRect &from, const QRect &to) {
    // Equal sizes mean only the position changed, so the entry is named Move; any change of size
    // is named Resize.
    UndoStack->push(new TGeometryCommand(Config.get(), object->Uid, from, to,
                                         from.size() == to.size() ? Translate("Move") : Translate("Resize")));
}

// ---- Popups --------------------------------------------------------------------------------

void TVisualFrame::PrepareIndicatorPopup(TIndicatorObj *indicator) {
    // The edit-only items are hidden in view mode, while Reset MIN/MAX stays visible in both
    // modes.
    const bool edit = Config->EditMode;
    for (QAction *a : {mniAbIndChangeType, mniAbIndOrientation, mniAbIndAngle, mniAbIndRemove, mniAbIndZAxis,
                       mniAbIndSettings})
        a->setVisible(edit);
    if (!edit || !indicator) return;
    // Both sub-menus start hidden; at most one is shown, chosen by IndicatorPopupFor from the
    // object's type.
    mniAbIndOrientation->setVisible(false);
    mniAbIndAngle->setVisible(false);
    const TIndicatorPopup p = IndicatorPopupFor(indicator->ObjType);
    // Ticks only the type item equal to p.Ticked and clears every other one.
    for (auto &[item, action] : mniAbIndType) action->setChecked(item == p.Ticked);
    if (p.Shown == TSubMenu::Orientation) mniAbIndOrientation->setVisible(true);
    if (p.Shown == TSubMenu::Angle) mniAbIndAngle->setVisible(true);
    for (auto &[item, action] : mniAbIndSub) action->setChecked(item == p.SubTicked);
}

// Only otShape objects get the form sub-menu, with their current form ticked; labels get the popup
// without it. The result says whether the popup may open, which is edit mode only.
bool TVisualFrame::PrepareShapePopup(TShapeObj *shape) {
    mniShapeShape->setVisible(false);
    if (shape && shape->ObjType == otShape) {
        mniShapeShape->setVisible(true);
        if (auto *w = qobject_cast<TShapeWidget *>(shape->ControlWidget))
            for (auto &[form, action] : mniSS) action->setChecked(form == w->Props().Shape);
    }
    // Resize nodes are hidden whether or not the popup then opens.
    Config->ResizeNodes->Show(false);
    return Config->EditMode;
}

// The indicator popup opens in view mode too, with only its non-edit items visible.
void TVisualFrame::IndicatorPopup(TIndicatorObj *indicator, QPoint globalPos) {
    PrepareIndicatorPopup(indicator);
    pmAbIndicator->popup(globalPos);
}

void TVisualFrame::ShapePopup(TShapeObj *shape, QPoint globalPos) {
    if (PrepareShapePopup(shape)) pmShape->popup(globalPos);
}

// ---- Indicator commands --------------------------------------------------------------------

void TVisualFrame::IndicatorTypeCommand(TTypeItem item) {
    // Acts on the list's selected indicator; KindForTypeItem derives the new kind from the item
    // and the current type.
    if (TIndicatorObj *o = Config->IndicatorList->Selected()) RetypeIndicator(o, KindForTypeItem(item, o->ObjType));
}

void TVisualFrame::IndicatorSubCommand(TSubItem item) {
    if (TIndicatorObj *o = Config->IndicatorList->Selected()) RetypeIndicator(o, KindForSubItem(item, o->ObjType));
}

void TVisualFrame::RetypeIndicator(TIndicatorObj *o, TObjType kind) {
    // Picking the kind the indicator already has records nothing.
    if (kind == o->ObjType) return;
    const TVisObject before = o->Snapshot();
    o->ChangeType(kind);
    ObjectEdited(o, before, Translate("Change type"));
}

void TVisualFrame::IndicatorResetMinMax() {
    TIndicatorsList &list = *Config->IndicatorList;
    // Indicators without a gauge have nothing to reset.
    if (TIndicatorObj *o = list.Selected(); o && o->Gauge) o->Gauge->ResetMinMax();
    list.SortByZOrder();
    // Raising each control in sorted list order re-applies the z-order, with the last in the list
    // ending on top.
    for (int i = 0; i < list.Count(); ++i) list.At(i)->Control()->raise();
}

void TVisualFrame::RemoveIndicator() {
    // Removal happens in the command's redo at push; the selection is cleared even when nothing
    // was selected.
    if (TIndicatorObj *o = Config->IndicatorList->Selected()) UndoStack->push(new TRemoveCommand(Config.get(), o));
    Config->IndicatorList->SetSelected(nullptr);
    UpdateSaveButton();
}

void TVisualFrame::SendToBack(TObjVis *object) {
    if (!object) return;
    const auto before = Config->StackOrder();
    object->Control()->lower();
    // The plan is lowered after the object so it stays beneath it.
    Config->Plan->lower();
    StackEdited(before, Translate("Send to back"));
}

void TVisualFrame::BringToFront(TObjVis *object) {
    if (!object) return;
    const auto before = Config->StackOrder();
    object->Control()->raise();
    Config->ResizeNodes->Show(false);
    StackEdited(before, Translate("Bring to front"));
}

void TVisualFrame::ShapeForm(TShapeType form) {
    TShapeObj *o = Config->ShapeList->Selected();
    if (!o) return;
    // Labels, and shapes already of this form, record nothing.
    if (auto *w = qobject_cast<TShapeWidget *>(o->ControlWidget); w && w->Props().Shape != form) {
        const TVisObject before = o->Snapshot();
        TShapeProps p = w->Props();
        p.Shape = form;
        w->SetProps(p);
        ObjectEdited(o, before, Translate("Change shape"));
    }
}

void TVisualFrame::RemoveShape() {
    if (TShapeObj *o = Config->ShapeList->Selected()) UndoStack->push(new TRemoveCommand(Config.get(), o));
    Config->ShapeList->SetSelected(nullptr);
    // Unlike removing an indicator, this also hides the resize nodes.
    Config->ResizeNodes->Show(false);
    UpdateSaveButton();
}

}  // namespace mervalo
