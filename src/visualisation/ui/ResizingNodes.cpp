/*
 * Eight 5×5 handle widgets, filled with the palette's highlight colour, are created in the given
 * area and kept around whichever control is attached. Pressing a handle starts a drag that grabs
 * the mouse. Each move then resizes the control through ResizeBounds, using the cursor in the
 * control's parent coordinates. While dragging, a 200 ms timer re-places the handles. On release
 * the handles are placed again, and OnResized receives the start and end bounds if they differ.
 * Because control_ is a QPointer, a control deleted during a drag ends that drag on the next move.
 */
#include "visualisation/ui/ResizingNodes.h"

#include <QMouseEvent>
#include <QPalette>
#include <QTimer>

namespace mervalo {

namespace {

// Opposite corners share a diagonal cursor and opposite edges share an axis cursor. Values outside
// the switch get the arrow cursor.
Qt::CursorShape CursorOf(TResizeHandle h) {
    switch (h) {
    case TResizeHandle::TopLeft:
    case TResizeHandle::BottomRight: return Qt::SizeFDiagCursor;
    case TResizeHandle::TopRight:
    case TResizeHandle::BottomLeft: return Qt::SizeBDiagCursor;
    case TResizeHandle::Top:
    case TResizeHandle::Bottom: return Qt::SizeVerCursor;
    case TResizeHandle::Left:
    case TResizeHandle::Right: return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

}  // namespace

// Handles start hidden; TResizingNodes::Show makes them visible.
TResizeNode::TResizeNode(TResizingNodes *owner, TResizeHandle handle, QWidget *parent)
    : QWidget(parent), Handle(handle), owner_(owner) {
    setObjectName(QStringLiteral("Node%1").arg(static_cast<int>(handle)));
    setFixedSize(5, 5);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    setPalette(p);
    setCursor(CursorOf(handle));
    hide();
}

void TResizeNode::mousePressEvent(QMouseEvent *event) {
    // Only the left button starts a drag. Moves and releases are forwarded for any button, and the
    // owner ignores them unless resizing_ is set.
    if (event->button() == Qt::LeftButton) owner_->NodePressed(this);
}

void TResizeNode::mouseMoveEvent(QMouseEvent *event) { owner_->NodeMoved(this, event->globalPosition().toPoint()); }

void TResizeNode::mouseReleaseEvent(QMouseEvent *) { owner_->NodeReleased(this); }

TResizingNodes::TResizingNodes(QWidget *area) : QObject(area) {
    // Node i gets handle value i, so Node(i) and TResizeHandle(i) refer to the same handle.
    for (int i = 0; i < 8; ++i)
        nodes_[static_cast<std::size_t>(i)] = new TResizeNode(this, static_cast<TResizeHandle>(i), area);
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (resizing_) Place();
    });
}

TResizingNodes::~TResizingNodes() = default;

void TResizingNodes::Attach(QWidget *control) { control_ = control; }

void TResizingNodes::Show(bool on) {
    // Asking to show without an attached control acts as hiding. Repeating the current state
    // returns early.
    if (on && !control_) on = false;
    if (on == shown_) return;
    shown_ = on;
    if (on) Place();
    for (TResizeNode *n : nodes_) {
        n->setVisible(on);
        // Raising keeps the handles above the control and other siblings.
        if (on) n->raise();
    }
}

void TResizingNodes::Place() {
    if (!control_) return;
    const QRect b = control_->geometry();
    for (TResizeNode *n : nodes_) {
        const QPoint p = HandlePosition(n->Handle, b);
        // Handle positions come from the control's geometry in its parent's coordinates, and are
        // mapped when the handles live under a different parent.
        n->move(control_->parentWidget() == n->parentWidget() ? p
                                                              : n->parentWidget()->mapFrom(control_->parentWidget(), p));
    }
}

void TResizingNodes::NodePressed(TResizeNode *node) {
    resizing_ = true;
    // Grabbing the mouse keeps move events coming to this 5×5 node after the cursor leaves it.
    node->grabMouse();
    timer_->start();
    startBounds_ = control_ ? control_->geometry() : QRect();
}

void TResizingNodes::NodeMoved(TResizeNode *node, QPoint globalPos) {
    if (!resizing_) return;
    if (!control_) {
        // If the control was deleted mid-drag, the drag is ended rather than resizing nothing.
        NodeReleased(node);
        return;
    }
    const QPoint cursor = control_->parentWidget()->mapFromGlobal(globalPos);
    // The new bounds come from the control's current geometry and the cursor, not from the bounds
    // at press.
    control_->setGeometry(ResizeBounds(node->Handle, control_->geometry(), cursor));
}

void TResizingNodes::NodeReleased(TResizeNode *node) {
    if (!resizing_) return;
    timer_->stop();
    node->releaseMouse();
    resizing_ = false;
    if (control_) {
        Place();
        // A press and release with no size change reports nothing.
        if (OnResized && control_->geometry() != startBounds_) OnResized(control_, startBounds_, control_->geometry());
    }
}

}  // namespace mervalo
