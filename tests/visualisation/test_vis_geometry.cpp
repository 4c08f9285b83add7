// The arithmetic of editing: drag snap, resize minimum, asking interval.
#include "visualisation/VisGeometry.h"

#include <gtest/gtest.h>

using namespace mervalo;

// The control starts at x = 20 and is gripped 3 pixels inside its edge, so the pointer's local x
// of 23 + dx minus that grip puts the left edge at 20 + dx, e.g. 27 for dx = 7, expected to land
// on 25.
TEST(DragSnap, MovesInStepsOfFiveAndIgnoresOnePixel) {
    struct Case { int dx; std::optional<int> x; };
    // A control at x = 20 pressed 3 pixels inside its left edge.
    for (const Case c : {Case{7, 25}, Case{12, 30}, Case{1, std::nullopt}, Case{-1, std::nullopt}, Case{4, std::nullopt}}) {
        const QPoint grab(500, 400);
        const auto to = DragTarget({20, 40}, grab, grab + QPoint(c.dx, 0), QPoint(23 + c.dx, 43), {3, 3});
        if (!c.x) {
            EXPECT_FALSE(to) << c.dx;
            continue;
        }
        ASSERT_TRUE(to) << c.dx;
        EXPECT_EQ(to->x(), *c.x);
        EXPECT_EQ(to->y(), 40);
    }
}

TEST(DragSnap, NegativeCoordinateStays) {
    // The pointer at -2 minus the 3-pixel grip would give x = -5; the test expects x to keep its 5
    // while y moves to 33 - 3 = 30.
    const auto to = DragTarget({5, 20}, {100, 100}, {90, 110}, {-2, 33}, {3, 3});
    ASSERT_TRUE(to);
    EXPECT_EQ(*to, QPoint(5, 30));
}

TEST(Resize, HandleZeroTowardsBottomRightStopsAtTwelvePixels) {
    const QRect b(100, 100, 50, 40);
    EXPECT_EQ(ResizeBounds(TResizeHandle::TopLeft, b, {120, 110}), QRect(120, 110, 30, 30));
    // The right and bottom edges stay at 150 and 140, so the 12-pixel minimum puts the corner at
    // 150 - 12 = 138 and 140 - 12 = 128.
    EXPECT_EQ(ResizeBounds(TResizeHandle::TopLeft, b, {400, 400}), QRect(138, 128, 12, 12));
}

TEST(Resize, EachHandleMovesItsEdges) {
    const QRect b(10, 10, 100, 100);
    const QPoint far(500, 500), near(0, 0);
    EXPECT_EQ(ResizeBounds(TResizeHandle::Top, b, near), QRect(10, 0, 100, 110));
    EXPECT_EQ(ResizeBounds(TResizeHandle::TopRight, b, {200, 20}), QRect(10, 20, 190, 90));
    EXPECT_EQ(ResizeBounds(TResizeHandle::Right, b, near), QRect(10, 10, 12, 100));
    EXPECT_EQ(ResizeBounds(TResizeHandle::BottomRight, b, far), QRect(10, 10, 490, 490));
    EXPECT_EQ(ResizeBounds(TResizeHandle::Bottom, b, near), QRect(10, 10, 100, 12));
    // The left edge stops at 110 - 12 = 98, while the bottom follows the pointer to 500, giving a
    // height of 490.
    EXPECT_EQ(ResizeBounds(TResizeHandle::BottomLeft, b, far), QRect(98, 10, 12, 490));
    EXPECT_EQ(ResizeBounds(TResizeHandle::Left, b, near), QRect(0, 10, 110, 100));
    // Each handle point lies 2 pixels before its edge coordinate, e.g. 10 + 100 - 2 = 108 and 10 +
    // 50 - 2 = 58.
    EXPECT_EQ(HandlePosition(TResizeHandle::BottomRight, b), QPoint(108, 108));
    EXPECT_EQ(HandlePosition(TResizeHandle::Top, b), QPoint(58, 8));
}

TEST(AskInterval, ZeroBecomesOneSecond) {
    EXPECT_EQ(NormalisedAskTime(QTime(0, 0, 0)), QTime(0, 0, 1));
    EXPECT_EQ(AskIntervalMs(QTime(0, 0, 0)), 1000);
    // A time under one second, here 900 ms, also rounds up to 1000.
    EXPECT_EQ(AskIntervalMs(QTime(0, 0, 0, 900)), 1000);
    EXPECT_EQ(AskIntervalMs(QTime(0, 1, 5)), 65000);
}
