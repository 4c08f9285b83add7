/*
 * Shape outlines are built as painter paths and painted with optional rotation, fill, vertical
 * gradient and framing pen. The same PaintShape is used by the shape widget's paint event.
 * TShapeWidget keeps its props' size in step with the widget. TVisLabel turns label props into
 * QLabel text, font, ink and background. Both widgets emit signals on mouse enter and leave.
 */
#include "visualisation/ui/ShapeWidget.h"

#include "visualisation/ui/VisColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace mervalo {

namespace {

// psInsideFrame and any unlisted style draw as a solid line.
Qt::PenStyle QtPenStyle(TPenStyle s) {
    switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    case psSolid:
    case psInsideFrame:
    default: return Qt::SolidLine;
    }
}

// The largest square that fits, centred in the box.
QRectF Squared(const QRectF &box) {
    const double side = std::min(box.width(), box.height());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

}  // namespace

QPainterPath ShapeOutline(TShapeType shape, const QRectF &box, int rounding) {
    QPainterPath path;
    // Negative rounding counts as 0, and the value is halved to give both corner radii. Example:
    // rounding 10 gives a radius of 5.
    const double round = std::max(0, rounding) / 2.0;
    switch (shape) {
    case stSquare: path.addRect(Squared(box)); break;
    case stRoundRect: path.addRoundedRect(box, round, round); break;
    case stRoundSquare: path.addRoundedRect(Squared(box), round, round); break;
    case stEllipse: path.addEllipse(box); break;
    case stCircle: path.addEllipse(Squared(box)); break;
    case stTriangle:
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.bottomRight());
        path.lineTo(box.bottomLeft());
        path.closeSubpath();
        break;
    case stStar: {
        const QPointF c = box.center();
        const double rx = box.width() / 2, ry = box.height() / 2;
        // Ten points alternate between the full radius and 0.4 of it, every 36° starting straight
        // up. The x and y radii are taken separately, so the star stretches to fill the box.
        for (int i = 0; i < 10; ++i) {
            const double a = qDegreesToRadians(90.0 + i * 36.0);
            const double k = i % 2 == 0 ? 1.0 : 0.4;
            const QPointF pt(c.x() + rx * k * std::cos(a), c.y() - ry * k * std::sin(a));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        break;
    }
    case stLine:
        // The line is an open path through the vertical centre; PaintShape strokes it but never
        // fills it.
        path.moveTo(box.left(), box.center().y());
        path.lineTo(box.right(), box.center().y());
        break;
    case stRectangle:
    default: path.addRect(box); break;
    }
    return path;
}

void PaintShape(QPainter &p, const QRect &r, const TShapeProps &s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by half the pen width so the stroke stays inside r. Example: LineWidth 4
    // insets by 2. There is no inset when there is no pen, and widths below 1 count as 1.
    const double half = s.PenStyle == psClear ? 0 : std::max(1, s.LineWidth) / 2.0;
    QRectF box = QRectF(r).adjusted(half, half, -half, -half);
    // Rotation about the centre, scaled down so the turned shape stays inside the control.
    if (s.Angle != 0) {
        const double a = qDegreesToRadians(s.Angle);
        const double w = box.width(), h = box.height();
        // bw and bh bound the turned box, and k shrinks it back into w×h. Example: 100×50 at 90°
        // gives bw 50, bh 100, so k = min(1, 2, 0.5) = 0.5.
        const double bw = std::abs(w * std::cos(a)) + std::abs(h * std::sin(a));
        const double bh = std::abs(w * std::sin(a)) + std::abs(h * std::cos(a));
        const double k = std::min({1.0, w / std::max(bw, 1e-9), h / std::max(bh, 1e-9)});
        p.translate(box.center());
        // The negative angle makes a positive Angle turn counterclockwise on screen.
        p.rotate(-s.Angle);
        p.scale(k, k);
        p.translate(-box.center());
    }
    const QPainterPath path = ShapeOutline(s.Shape, box, s.Rounding);
    const QColor fill = WinColorToQColor(s.Color), fill2 = WinColorToQColor(s.Color2);
    if (fill.isValid() && s.Shape != stLine) {
        if (fill2.isValid()) {
            // The gradient runs vertically from Color at the top to Color2 at the bottom, in
            // unrotated box coordinates.
            QLinearGradient grad(box.topLeft(), box.bottomLeft());
            grad.setColorAt(0, fill);
            grad.setColorAt(1, fill2);
            p.fillPath(path, grad);
        } else {
            p.fillPath(path, fill);
        }
    }
    if (s.PenStyle != psClear) {
        const QColor frame = WinColorToQColor(s.FrameColor);
        // An invalid frame colour falls back to black.
        QPen pen(frame.isValid() ? frame : QColor(Qt::black), std::max(1, s.LineWidth), QtPenStyle(s.PenStyle));
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(path, pen);
    }
    p.restore();
}

TShapeWidget::TShapeWidget(QWidget *parent) : QWidget(parent) {
    resize(FProps.Width, FProps.Height);
}

const TShapeProps &TShapeWidget::Props() const {
    // Props() is const yet refreshes the size from the widget, which is why FProps is mutable.
    FProps.Width = width();
    FProps.Height = height();
    return FProps;
}

void TShapeWidget::SetProps(const TShapeProps &props) {
    FProps = props;
    // A zero or negative size keeps the widget's current size.
    if (FProps.Width > 0 && FProps.Height > 0)
        resize(FProps.Width, FProps.Height);
    // The stored size is read back from the widget, so it reflects what resize actually produced.
    FProps.Width = width();
    FProps.Height = height();
    update();
}

void TShapeWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    PaintShape(painter, rect(), FProps);
}

void TShapeWidget::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    emit MouseEntered();
}

void TShapeWidget::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    emit MouseLeft();
}

TVisLabel::TVisLabel(QWidget *parent) : QLabel(parent) { SetProps(FProps); }

void TVisLabel::SetProps(const TLabelProps &props) {
    FProps = props;
    setText(FProps.Caption);
    setFont(VisFontToQFont(FProps.Font));
    QPalette pal = palette();
    const QColor ink = WinColorToQColor(FProps.Font.Color);
    if (ink.isValid())
        pal.setColor(QPalette::WindowText, ink);
    setPalette(pal);
    // A transparent label does not fill its background.
    setAutoFillBackground(!FProps.Transparent);
    adjustSize();
}

void TVisLabel::enterEvent(QEnterEvent *event) {
    QLabel::enterEvent(event);
    emit MouseEntered();
}

void TVisLabel::leaveEvent(QEvent *event) {
    QLabel::leaveEvent(event);
    emit MouseLeft();
}

}  // namespace mervalo
