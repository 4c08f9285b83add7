/*
 * Tests the Qt side of visualisation. It covers conversion of stored colours and fonts to and from
 * QColor and QFont, and the gauge widget factory. It also covers how a gauge tracks its value
 * extremes, how gauge props and widget size stay in step, and the enter and leave signals of
 * gauges, shapes and labels.
 */
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/VisColor.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>
#include <memory>

using namespace mervalo;

TEST(VisColor, PlainColoursBothWaysAndTheSpecialOnes) {
    EXPECT_EQ(WinColorToQColor(0xFF8000), QColor(0, 0x80, 0xFF));
    EXPECT_EQ(QColorToWinColor(QColor(0, 0x80, 0xFF)), 0xFF8000);
    for (const TWinColor c : {0, 0xFFFFFF, 4378879, 14215660, 65280})
        EXPECT_EQ(QColorToWinColor(WinColorToQColor(c)), c) << c;
    // clNone maps to an invalid QColor. Both an invalid colour and a fully transparent one convert
    // back to clNone.
    EXPECT_FALSE(WinColorToQColor(clNone).isValid());
    EXPECT_EQ(QColorToWinColor(QColor()), clNone);
    EXPECT_EQ(QColorToWinColor(QColor(Qt::transparent)), clNone);
    // System colours resolve through the application palette, so the result follows the current
    // style rather than a fixed RGB value.
    EXPECT_EQ(WinColorToQColor(clWindowText), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(WinColorToQColor(clHighlight), QApplication::palette().color(QPalette::Highlight));
}

TEST(VisColor, FontKeepsStyleAndTakesCharsetAndColourFromTheBase) {
    const TVisFont f = MakeVisFont(QStringLiteral("Times New Roman"), 16, true, true, 255);
    TVisFont g = f;
    g.Underline = g.StrikeOut = true;
    g.Charset = 238;
    const QFont q = VisFontToQFont(g);
    EXPECT_EQ(q.pointSize(), 16);
    EXPECT_TRUE(q.bold() && q.italic() && q.underline() && q.strikeOut());
    // QFont carries no charset or colour, so QFontToVisFont takes them from its second argument:
    // 238 and 255 here.
    const TVisFont back = QFontToVisFont(q, g);
    EXPECT_EQ(back.Size, 16);
    EXPECT_EQ(back.Charset, 238);
    EXPECT_EQ(back.Color, 255);
    EXPECT_EQ(back.Face, q.family());
}

TEST(GaugeWidget, FactoryMakesEveryIndicatorKindWithItsDefaults) {
    // The factory returns nullptr for kinds that are not indicators. For the others it returns a
    // widget with the Defaults() props and the default gauge size.
    for (int k = 0; k < kObjTypeCount; ++k) {
        std::unique_ptr<TGaugeWidget> w(CreateGaugeWidget(TObjType(k)));
        if (!IsIndicatorKind(TObjType(k))) {
            EXPECT_EQ(w, nullptr) << k;
            continue;
        }
        ASSERT_NE(w, nullptr) << k;
        EXPECT_EQ(w->Kind(), k);
        EXPECT_EQ(w->Props(), TGaugeProps::Defaults(TObjType(k)));
        EXPECT_EQ(w->size(), QSize(DefaultGaugeWidth(TObjType(k)), DefaultGaugeHeight(TObjType(k))));
    }
}

TEST(GaugeWidget, ValueMovesTheRecordedExtremesUntilReset) {
    std::unique_ptr<TGaugeWidget> w(CreateGaugeWidget(otVBar));
    w->SetValue(20);
    // Resetting at value 20 sets both extremes to 20. Then 70 raises the maximum and 5 lowers the
    // minimum, giving 5 and 70.
    w->ResetMinMax();
    w->SetValue(70);
    w->SetValue(5);
    EXPECT_DOUBLE_EQ(w->Props().Value, 5);
    EXPECT_DOUBLE_EQ(w->Props().MinValue, 5);
    EXPECT_DOUBLE_EQ(w->Props().MaxValue, 70);
    // A reset sets both extremes to the current value, here 5.
    w->ResetMinMax();
    EXPECT_DOUBLE_EQ(w->Props().MinValue, 5);
    EXPECT_DOUBLE_EQ(w->Props().MaxValue, 5);
}

TEST(GaugeWidget, PropsCarryTheSizeBothWays) {
    std::unique_ptr<TGaugeWidget> w(CreateGaugeWidget(otTank));
    TGaugeProps p = w->Props();
    p.Width = 77;
    p.Height = 133;
    // SetProps resizes the widget, and resize writes back into Props, so a change on either side
    // shows on the other.
    w->SetProps(p);
    EXPECT_EQ(w->size(), QSize(77, 133));
    w->resize(90, 60);
    EXPECT_EQ(w->Props().Width, 90);
    EXPECT_EQ(w->Props().Height, 60);
}

TEST(VisWidgets, ReportMouseEnteringAndLeaving) {
    std::unique_ptr<TGaugeWidget> gauge(CreateGaugeWidget(ot180Meter));
    TShapeWidget shape;
    TVisLabel label;
    // A generic lambda that takes member-signal pointers, so one body checks three unrelated
    // widget classes. Each counter must be exactly 1 after one enter event and one leave event.
    auto check = [](auto *w, auto entered, auto left) {
        int in = 0, out = 0;
        QObject::connect(w, entered, w, [&in] { ++in; });
        QObject::connect(w, left, w, [&out] { ++out; });
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        // sendEvent delivers synchronously, so the counters are final by the time they are
        // checked.
        QApplication::sendEvent(w, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
        EXPECT_EQ(in, 1);
        EXPECT_EQ(out, 1);
    };
    check(gauge.get(), &TGaugeWidget::MouseEntered, &TGaugeWidget::MouseLeft);
    check(&shape, &TShapeWidget::MouseEntered, &TShapeWidget::MouseLeft);
    check(&label, &TVisLabel::MouseEntered, &TVisLabel::MouseLeft);
}
