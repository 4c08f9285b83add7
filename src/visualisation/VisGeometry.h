#pragma once
// The arithmetic behind editing a visualisation, kept apart from the widgets so it is tested
// headless: the 5-pixel snap of a drag, the 12-pixel minimum of a resize, and the asking
// interval.

#include <QPoint>
#include <QRect>
#include <QTime>
#include <optional>

namespace mervalo {

// Where a dragged control goes. `grabScreen` is the cursor's screen position at the press,
// `cursorScreen` where it is now, `cursorInParent` the same point in the parent's client
// coordinates, `grabOffset` where the press was inside the control. Nothing for moves of at
// most one pixel either way; otherwise each coordinate snapped down to a multiple of 5, kept
// only when not negative (the other stays at `current`).
std::optional<QPoint> DragTarget(QPoint current, QPoint grabScreen, QPoint cursorScreen,
                                 QPoint cursorInParent, QPoint grabOffset);

// The handles around a control, clockwise from the top-left corner.
enum class TResizeHandle { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
inline constexpr int kResizeMinimum = 12;
// The control's bounds after dragging the handle to `cursor` (parent coordinates); an edge
// never comes closer than kResizeMinimum pixels to the opposite one.
QRect ResizeBounds(TResizeHandle handle, const QRect &bounds, QPoint cursor);
// Top-left corner of each 5x5 handle placed on the bounds (parent coordinates).
QPoint HandlePosition(TResizeHandle handle, const QRect &bounds);

// The asking timer's interval: the picker's time of day in whole seconds, at least one.
QTime NormalisedAskTime(const QTime &picked);
int AskIntervalMs(const QTime &picked);

}  // namespace mervalo
