#pragma once
// The eight handles that resize a label or shape in edit mode. A handle drags the edges the
// table of TResizeHandle names, never closer than 12 pixels to the opposite ones; a 200 ms
// timer keeps the handles on the control while it changes.

#include "visualisation/VisGeometry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>

class QTimer;

namespace mervalo {

class TResizingNodes;

class TResizeNode : public QWidget {
public:
    TResizeNode(TResizingNodes *owner, TResizeHandle handle, QWidget *parent);
    TResizeHandle Handle;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TResizingNodes *owner_;
};

class TResizingNodes : public QObject {
    Q_OBJECT
public:
    explicit TResizingNodes(QWidget *area);
    ~TResizingNodes() override;

    void Attach(QWidget *control);
    QWidget *Attached() const { return control_; }
    void Show(bool on);
    void Place();
    TResizeNode *Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }

    // Called with the control's bounds before and after one resize.
    std::function<void(QWidget *, const QRect &, const QRect &)> OnResized;

    void NodePressed(TResizeNode *node);
    void NodeMoved(TResizeNode *node, QPoint globalPos);
    void NodeReleased(TResizeNode *node);

private:
    std::array<TResizeNode *, 8> nodes_{};
    QPointer<QWidget> control_;
    bool shown_ = false;
    bool resizing_ = false;
    QRect startBounds_;
    QTimer *timer_ = nullptr;
};

}  // namespace mervalo
