// The tank: a vessel of one of six forms filled from the bottom up to the value, the name
// across its top and the value box in its middle.

#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugePaint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mervalo {

using namespace paint;

namespace {

QPainterPath VesselPath(const QRectF &r, const TGaugeProps &g) {
    QPainterPath path;
    const double cap = std::min(r.height(), r.width()) / 5;
    switch (g.TankStyle) {
    case tsHorizontal: {  // lying cylinder: round ends left and right
        const double e = std::min(r.width() / 4, r.height() / 3);
        path.addRoundedRect(r, e, r.height() / 2);
        break;
    }
    case tsVertical:  // standing cylinder: round top and bottom
        path.addRoundedRect(r, r.width() / 2, cap);
        break;
    case tsEllipse:
        path.addEllipse(r);
        break;
    case tsRoundRect:
        path.addRoundedRect(r, cap, cap);
        break;
    case tsCrater: {  // silo: straight walls over a funnel of CraterWidth at the outlet
        const double outlet = std::clamp(double(g.CraterWidth), 2.0, r.width());
        const double funnel = std::min(r.height() / 3, (r.width() - outlet) / 2 + 4);
        const double mid = r.center().x();
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - funnel);
        path.lineTo(mid + outlet / 2, r.bottom());
        path.lineTo(mid - outlet / 2, r.bottom());
        path.lineTo(r.left(), r.bottom() - funnel);
        path.closeSubpath();
        break;
    }
    case tsRectangle:
    default:
        path.addRect(r);
        break;
    }
    return path;
}

}  // namespace

void PaintTank(QPainter &p, QRect r, const TGaugeProps &g) {
    const QRectF body = QRectF(r).adjusted(2, 2, -3, -3);
    const QPainterPath vessel = VesselPath(body, g);
    const QColor bk = ColOr(g.BarBkColor, Qt::lightGray);
    const QColor fill = ColOr(g.BarColor, Qt::blue);

    // Shading across the vessel gives the round forms some depth.
    auto shaded = [&](const QColor &c) {
        QLinearGradient grad(body.topLeft(), body.topRight());
        grad.setColorAt(0, c.darker(130));
        grad.setColorAt(0.4, c.lighter(125));
        grad.setColorAt(1, c.darker(150));
        return QBrush(grad);
    };
    p.setPen(Qt::NoPen);
    p.setBrush(shaded(bk));
    p.drawPath(vessel);

    const double f = ValueToFraction(g.Value, g.ScaleFrom, g.ScaleTo);
    const double level = body.bottom() - body.height() * f;
    p.save();
    p.setClipPath(vessel);
    if (HasReading(g))
        p.fillRect(QRectF(body.left(), level, body.width(), body.bottom() - level + 1), shaded(fill));
    // Sector colours as a thin gauge along the left wall.
    DrawSectorStrip(p, QRectF(body.left() + body.width() * 0.08, body.top() + 2, 3, body.height() - 4), g, true);
    p.restore();

    p.setPen(QPen(QColor(Qt::black), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(vessel);

    QRect text = body.toRect().adjusted(4, body.height() / 6, -4, -4);
    if (g.Has(goShowName1))
        TakeTextTop(p, text, g.SignalName, g.LabelFont);
    if (g.Has(goShowValue)) {
        QFontMetrics fm(Font(g.ValueFont));
        const int w = std::min(text.width(), fm.horizontalAdvance(ValueText(g, false)) + 10);
        const int h = fm.height() + 2 * (g.ValueBevel.Width + 1);
        const QRect box(text.center().x() - w / 2, text.center().y() - h / 2, w, h);
        DrawValueBox(p, box, g, false);
        if (g.Has(goShowUnit) && !g.Unit.isEmpty()) {
            QRect below(text.left(), box.bottom() + 2, text.width(), TextHeight(g.UnitFont));
            TakeTextTop(p, below, g.Unit, g.UnitFont);
        }
    }
    DrawLimitsAndMarkers(p, QRectF(body.right() - 4, body.top(), 4, body.height()), g, true);
}

}  // namespace mervalo
