/*
 * Pure geometry for editing controls: snapping a drag to a 5-pixel grid, clamping a resize so an
 * edge stays kResizeMinimum pixels from its opposite, placing the 5x5 handles, and turning the
 * ask-time picker into a timer interval.
 */
#include "visualisation/VisGeometry.h"

#include <cstdlib>

namespace mervalo {

std::optional<QPoint> DragTarget(QPoint current, QPoint grabScreen, QPoint cursorScreen,
                                 QPoint cursorInParent, QPoint grabOffset) {
    // A jitter of at most one pixel on both screen axes since the press is not a move.
    if (std::abs(cursorScreen.x() - grabScreen.x()) <= 1 && std::abs(cursorScreen.y() - grabScreen.y()) <= 1)
        return std::nullopt;
    const QPoint raw = cursorInParent - grabOffset;
    // Integer division truncates, as the snap of the original editor did.
    const int x = raw.x() / 5 * 5;
    const int y = raw.y() / 5 * 5;
    QPoint next = current;
    if (x >= 0 && x != current.x()) next.setX(x);
    if (y >= 0 && y != current.y()) next.setY(y);
    // Returns nothing when neither coordinate changed, so callers only act on real moves.
    if (next == current) return std::nullopt;
    return next;
}

QRect ResizeBounds(TResizeHandle handle, const QRect &bounds, QPoint cursor) {
    int left = bounds.left();
    int top = bounds.top();
    int right = left + bounds.width();
    int bottom = top + bounds.height();
    // With bounds from 10 to 110 and the cursor at x=105, left clamps to 110-12=98, giving a width
    // of 12.
    const auto moveLeft = [&] { left = cursor.x() > right - kResizeMinimum ? right - kResizeMinimum : cursor.x(); };
    const auto moveRight = [&] { right = cursor.x() < left + kResizeMinimum ? left + kResizeMinimum : cursor.x(); };
    const auto moveTop = [&] { top = cursor.y() > bottom - kResizeMinimum ? bottom - kResizeMinimum : cursor.y(); };
    const auto moveBottom = [&] { bottom = cursor.y() < top + kResizeMinimum ? top + kResizeMinimum : cursor.y(); };
    switch (handle) {
    case TResizeHandle::TopLeft: moveLeft(); moveTop(); break;
    case TResizeHandle::Top: moveTop(); break;
    case TResizeHandle::TopRight: moveRight(); moveTop(); break;
    case TResizeHandle::Right: moveRight(); break;
    case TResizeHandle::BottomRight: moveRight(); moveBottom(); break;
    case TResizeHandle::Bottom: moveBottom(); break;
    case TResizeHandle::BottomLeft: moveLeft(); moveBottom(); break;
    case TResizeHandle::Left: moveLeft(); break;
    }
    // Right and bottom are exclusive edges (left plus width), so the width and height come back
    // exactly.
    return QRect(left, top, right - left, bottom - top);
}

QPoint HandlePosition(TResizeHandle handle, const QRect &b) {
    // The -2 centres a 5-pixel handle on the edge point, covering from 2 pixels before it to 2
    // after.
    const int l = b.left() - 2, cx = b.left() + b.width() / 2 - 2, r = b.left() + b.width() - 2;
    const int t = b.top() - 2, cy = b.top() + b.height() / 2 - 2, bt = b.top() + b.height() - 2;
    switch (handle) {
    case TResizeHandle::TopLeft: return {l, t};
    case TResizeHandle::Top: return {cx, t};
    case TResizeHandle::TopRight: return {r, t};
    case TResizeHandle::Right: return {r, cy};
    case TResizeHandle::BottomRight: return {r, bt};
    case TResizeHandle::Bottom: return {cx, bt};
    case TResizeHandle::BottomLeft: return {l, bt};
    case TResizeHandle::Left: return {l, cy};
    }
    return {l, t};
}

QTime NormalisedAskTime(const QTime &picked) {
    // Drops milliseconds and treats an invalid time as one second.
    const QTime t = picked.isValid() ? QTime(picked.hour(), picked.minute(), picked.second()) : QTime(0, 0, 1);
    // Raises a time under one second, such as 00:00:00.500 after truncation, to 00:00:01.
    return t < QTime(0, 0, 1) ? QTime(0, 0, 1) : t;
}

// For example, 00:01:30 gives 90000 ms.
int AskIntervalMs(const QTime &picked) { return NormalisedAskTime(picked).msecsSinceStartOfDay(); }

}  // namespace mervalo
