// Meters: the linear ones with a pointer riding along a scale, and the circular ones of 120,
// 180 and 270 degrees with an arrow of one of eight shapes.

#include "model/ValueFormat.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugePaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace mervalo {

using namespace paint;

namespace {

// Thickness in pixels of the linear scale strip: its height in the horizontal meter and its width
// in the vertical one.
constexpr int kStrip = 5;

// Fill for both linear pointers and the round meter's arrow, with Qt::yellow as the fallback
// handed to ColOr.
QColor PointerColor(const TGaugeProps &g) {
    return ColOr(g.PointerColor, Qt::yellow);
}

// Face of a meter: raised rim, then the lowered shaded surface.
QRect MeterFace(QPainter &p, const QRect &r, const TGaugeProps &g) {
    // The whole rectangle is filled before the bevels are drawn over it. The inner bevel is drawn
    // inside what the outer one leaves, and the rect the inner one returns is the area callers lay
    // out in.
    const QColor face = Col(clBtnFace);
    p.fillRect(r, face);
    const QRect inRim = DrawBevel(p, r, g.OuterBevel);
    return DrawBevel(p, inRim, g.InnerBevel);
}

// The triangle's tip is at tip and its base lies 1.4·s behind it, half-width s/1.4. With s = 7 the
// base is 9.8 px back and 10 px wide.
void DrawPointer(QPainter &p, const QPointF &tip, bool vertical, const QColor &color) {
    const double s = 7;
    QPolygonF tri;
    if (vertical)  // from the left, pointing right
        tri << tip << tip + QPointF(-s * 1.4, -s / 1.4) << tip + QPointF(-s * 1.4, s / 1.4);
    else  // from below, pointing up
        tri << tip << tip + QPointF(-s / 1.4, s * 1.4) << tip + QPointF(s / 1.4, s * 1.4);
    p.setPen(QPen(QColor(Qt::black), 1));
    p.setBrush(color);
    p.drawPolygon(tri);
}

}  // namespace

// Laid out top to bottom: an optional name/unit line, the band for scale numbers, the strip, a 2
// px marker band, and the pointer hanging below the strip pointing up.
void PaintHMeter(QPainter &p, QRect r, const TGaugeProps &g) {
    QRect in = MeterFace(p, r, g).adjusted(4, 2, -4, -2);
    // Name on the left, unit on the right of the top line.
    const int lineH = std::max(TextHeight(g.LabelFont), g.Has(goShowUnit) ? TextHeight(g.UnitFont) : 0);
    if (g.Has(goShowName1) || g.Has(goShowUnit)) {
        if (g.Has(goShowName1)) {
            p.setFont(Font(g.LabelFont));
            p.setPen(ColOr(g.LabelFont.Color, Qt::black));
            // The name is elided to leave room for the right-aligned unit plus a 4 px gap.
            // Example: a unit 20 px wide in a 200 px line leaves 176 px for the name.
            const int unitRoom = g.Has(goShowUnit) && !g.Unit.isEmpty()
                                     ? QFontMetrics(Font(g.UnitFont)).horizontalAdvance(g.Unit) + 4
                                     : 0;
            p.drawText(QRect(in.left(), in.top(), in.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                       ElidedToWidth(g.SignalName, g.LabelFont, in.width() - unitRoom));
        }
        if (g.Has(goShowUnit) && !g.Unit.isEmpty()) {
            p.setFont(Font(g.UnitFont));
            p.setPen(ColOr(g.UnitFont.Color, Qt::black));
            p.drawText(QRect(in.left(), in.top(), in.width(), lineH), Qt::AlignRight | Qt::AlignVCenter, g.Unit);
        }
        // The top line and a 2 px gap are taken from the layout whenever either flag is set.
        in.setTop(in.top() + lineH + 2);
    }
    QFontMetrics fm(Font(g.ScaleFont));
    // Room for the outermost numbers.
    const int side = std::max(fm.horizontalAdvance(QStringLiteral("0000")) / 2, 6);
    // Scale numbers sit above the strip, so the strip starts one scale-font line plus 8 px below
    // the top.
    const double labelsH = fm.height() + 8;
    const QRectF strip(in.left() + side, in.top() + labelsH, in.width() - 2 * side, kStrip);
    DrawSectorStrip(p, strip, g, false);
    DrawLinearScale(p, strip, g, false, -1, true);
    // Limits and markers go in a 2 px band starting 2 px under the strip.
    DrawLimitsAndMarkers(p, QRectF(strip.left(), strip.bottom() + 2, strip.width(), 2), g, false);
    // Without a reading the scale is still drawn, but no pointer is.
    if (!HasReading(g))
        return;
    // ScaleFrom maps to the strip's left end and ScaleTo to its right end.
    const double x = ValueToPixel(g.Value, g.ScaleFrom, g.ScaleTo, strip.left(), strip.right());
    DrawPointer(p, QPointF(x, strip.bottom() + 1), false, PointerColor(g));
}

// The name goes at the top, an optional value box at the bottom, the strip near the left with its
// numbers to its left, and markers and the pointer to its right.
void PaintVMeter(QPainter &p, QRect r, const TGaugeProps &g) {
    QRect in = MeterFace(p, r, g).adjusted(2, 2, -2, -2);
    if (g.Has(goShowName1))
        TakeTextTop(p, in, g.SignalName, g.LabelFont);
    if (g.Has(goShowValue)) {
        QFontMetrics vm(Font(g.ValueFont));
        // The box height is the value font height plus 2·(bevel width + 1). Example: 16 px text
        // with a 2 px bevel gives 22 px. The width is the text advance plus 10, capped at the free
        // width.
        const int h = vm.height() + 2 * (g.ValueBevel.Width + 1);
        const int w = std::min(in.width(), vm.horizontalAdvance(ValueText(g, true)) + 10);
        const QRect box(in.center().x() - w / 2, in.bottom() - h + 1, w, h);
        DrawValueBox(p, box, g, true);
        // The strip area ends 3 px above the value box.
        in.setBottom(box.top() - 3);
    }
    QFontMetrics fm(Font(g.ScaleFont));
    // The strip is inset top and bottom by half a scale-font line plus 1, so the end numbers
    // centred on its ends fit.
    const double half = fm.height() / 2.0 + 1;
    // The strip's left edge leaves the width of "0000.0" plus 8 px for numbers, but never more
    // than 60 % of the free width.
    const double labelsW = fm.horizontalAdvance(QStringLiteral("0000.0")) + 8;
    const QRectF strip(in.left() + std::min(labelsW, in.width() * 0.6), in.top() + half, kStrip,
                       std::max(4.0, in.height() - 2 * half));
    DrawSectorStrip(p, strip, g, true);
    DrawLinearScale(p, strip, g, true, -1, true);
    // The pointer tip is at strip.right()+1 and its base 9.8 px further right, so a band starting
    // 14 px right of the strip clears it.
    const QRectF markerBand(strip.right() + 14, strip.top(), 2, strip.height());
    DrawLimitsAndMarkers(p, markerBand, g, true);
    if (!HasReading(g))
        return;
    // The range is reversed against the linear meter: ScaleFrom is at the bottom of the strip and
    // ScaleTo at the top.
    const double y = ValueToPixel(g.Value, g.ScaleFrom, g.ScaleTo, strip.bottom(), strip.top());
    // Pointer from the right pointing left at the strip.
    const double s = 7;
    QPolygonF tri;
    const QPointF tip(strip.right() + 1, y);
    // This is the mirror of DrawPointer's vertical triangle: the tip touches the strip and the
    // base lies to the right.
    tri << tip << tip + QPointF(s * 1.4, -s / 1.4) << tip + QPointF(s * 1.4, s / 1.4);
    p.setPen(QPen(QColor(Qt::black), 1));
    p.setBrush(PointerColor(g));
    p.drawPolygon(tri);
}

namespace {

// Arrow outlines pointing along +x from the hub at the origin, length len.
QPainterPath ArrowPath(int shape, double len) {
    QPainterPath path;
    // The arrow width scales with length but is never below 2. Example: len 70 gives w = 5.
    const double w = std::max(2.0, len / 14);
    // The index is clamped, so a negative shape draws shape 0 and one past the end draws the last
    // shape.
    switch (std::clamp(shape, 0, kArrowShapeCount - 1)) {
    case 0:  // plain needle
        path.addRect(QRectF(0, -w / 4, len, w / 2));
        break;
    case 1:  // slim triangle
        path.moveTo(0, -w);
        path.lineTo(len, 0);
        path.lineTo(0, w);
        path.closeSubpath();
        break;
    case 2:  // wide triangle
        path.moveTo(0, -2 * w);
        path.lineTo(len, 0);
        path.lineTo(0, 2 * w);
        path.closeSubpath();
        break;
    case 3:  // needle with an arrow head
        path.addRect(QRectF(0, -w / 4, len - 3 * w, w / 2));
        path.moveTo(len - 3 * w, -w * 1.2);
        path.lineTo(len, 0);
        path.lineTo(len - 3 * w, w * 1.2);
        path.closeSubpath();
        break;
    case 4:  // needle with a counterweight behind the hub
        // This triangle starts a quarter of the length behind the hub, and the counterweight
        // circle is centred there.
        path.moveTo(-len * 0.25, -w);
        path.lineTo(len, 0);
        path.lineTo(-len * 0.25, w);
        path.closeSubpath();
        path.addEllipse(QPointF(-len * 0.25, 0), w * 1.3, w * 1.3);
        break;
    case 5:  // diamond
        path.moveTo(0, 0);
        path.lineTo(len * 0.35, -1.8 * w);
        path.lineTo(len, 0);
        path.lineTo(len * 0.35, 1.8 * w);
        path.closeSubpath();
        break;
    case 6:  // bar with a rounded tip
        path.addRoundedRect(QRectF(0, -w * 0.8, len, w * 1.6), w * 0.8, w * 0.8);
        break;
    case 7:  // outline only near the scale: a short pointer at the rim
        path.moveTo(len * 0.6, -w);
        path.lineTo(len, 0);
        path.lineTo(len * 0.6, w);
        path.closeSubpath();
        path.addRect(QRectF(0, -w / 6, len * 0.6, w / 3));
        break;
    }
    // Several shapes overlap subpaths (bar plus head, triangle plus circle). Winding fill paints
    // their union where the default odd-even rule would leave the overlaps empty.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Angles are counterclockwise from +x in degrees. y is subtracted because screen y grows downward,
// so 90 points straight up.
QPointF Polar(const QPointF &c, double radius, double degrees) {
    const double a = qDegreesToRadians(degrees);
    return {c.x() + radius * std::cos(a), c.y() - radius * std::sin(a)};
}

}  // namespace

// The sweep is centred on 12 o'clock and values run clockwise from start to end. Example: sweep
// 270 gives start 225 and end −45.
void PaintRoundMeter(QPainter &p, QRect r, const TGaugeProps &g) {
    QRect in = MeterFace(p, r, g).adjusted(3, 3, -3, -3);
    const double sweep = MeterSweep(g.Kind);
    const double start = 90 + sweep / 2, end = 90 - sweep / 2;

    if (g.Has(goShowName1))
        TakeTextBottom(p, in, g.SignalName, g.LabelFont);

    // Bounds of the arc and the hub on a unit circle (y up), then fitted into the box.
    double minX = 0, maxX = 0, minY = -0.12, maxY = 0;
    // The box grows to take in the arc endpoints and every axis direction inside the sweep.
    // Example: sweep 180 gives x from −1 to 1, y from −0.12 to 1, so w = 2 and h = 1.12.
    auto take = [&](double deg) {
        const double x = std::cos(qDegreesToRadians(deg)), y = std::sin(qDegreesToRadians(deg));
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    take(start);
    take(end);
    for (const double a : {-90.0, 0.0, 90.0, 180.0})
        if (a >= end && a <= start)
            take(a);
    const double w = maxX - minX, h = maxY - minY;
    // The radius is the largest that fits both ways, at least 8. Example: a 200×120 area with h =
    // 1.12 gives min(100, 107) = 100.
    const double rad = std::max(8.0, std::min(in.width() / w, in.height() / h));
    // The unit-circle box is centred in the area. The hub then sits −minX·rad from its left edge
    // and maxY·rad below its top, with y flipped.
    const QPointF centre(in.left() + (in.width() - w * rad) / 2 - minX * rad,
                         in.top() + (in.height() - h * rad) / 2 + maxY * rad);

    const QRectF arcBox(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad);
    const double stripW = std::max(3.0, rad / 12);

    // Sectors as arc bands just inside the rim.
    for (const TSector &s : g.Sectors) {
        const TBandSpan span = SectorSpan(s);
        const QColor c = Col(s.Color);
        if (span.Empty() || !c.isValid())
            continue;
        // Sector fractions are measured clockwise from start. drawArc takes 1/16 degree and counts
        // counterclockwise, so the negative span a1−a0 runs clockwise. Example: sweep 270 and From
        // 0.5 give a0 = 90.
        const double a0 = start - sweep * span.From, a1 = start - sweep * span.To;
        p.setPen(QPen(c, stripW, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the path, so shrinking by half the stroke width puts the band's
        // outer edge on the rim.
        const QRectF band = arcBox.adjusted(stripW / 2, stripW / 2, -stripW / 2, -stripW / 2);
        p.drawArc(band, int(a0 * 16), int((a1 - a0) * 16));
    }
    const QColor ink = ColOr(g.ScaleFont.Color, Qt::black);
    if (g.ScaleLine) {
        p.setPen(QPen(ink, 1));
        p.drawArc(arcBox, int(end * 16), int(sweep * 16));
    }
    // Ticks inside the sector band, numbers inside the ticks.
    p.setFont(Font(g.ScaleFont));
    const QFontMetricsF fm(p.font());
    // A new number is tested only against the last one drawn, widened by 2 px sideways and 1 px
    // vertically.
    QRectF lastLabel;  // numbers that would overlap the previous one are left out
    for (const TScaleTick &t : ScaleTicks(g.ScaleFrom, g.ScaleTo, g.Steps, g.Substeps)) {
        const double a = start - sweep * t.Fraction;
        // Ticks start at the inner edge of the sector band. Major ticks are rad/9 long and minor
        // ones rad/18.
        const double outer = rad - stripW, inner = outer - (t.Major ? rad / 9 : rad / 18);
        p.setPen(QPen(ink, t.Major ? 1.5 : 1));
        p.drawLine(Polar(centre, outer, a), Polar(centre, inner, a));
        if (t.Major) {
            const QString text = FormatFloat(g.ValueFormat, t.Value);
            const QSizeF sz(fm.horizontalAdvance(text), fm.height());
            // Keep the whole number inside the ticks whatever the direction.
            const double ra = qDegreesToRadians(a);
            // This is half the label box's extent along the radius. It is height/2 at the top of
            // the dial and width/2 at 3 or 9 o'clock, so the box edge stays 2 px inside the tick
            // ends.
            const double reach = std::abs(std::cos(ra)) * sz.width() / 2 + std::abs(std::sin(ra)) * sz.height() / 2;
            const QPointF at = Polar(centre, inner - reach - 2, a);
            const QRectF box(at - QPointF(sz.width() / 2, sz.height() / 2), sz);
            if (lastLabel.isNull() || !lastLabel.adjusted(-2, -1, 2, 1).intersects(box)) {
                p.drawText(box, Qt::AlignCenter, text);
                lastLabel = box;
            }
        }
    }
    // Limits as short red strokes across the band, extremes as dots on the rim.
    auto angleOf = [&](double v) { return ArrowAngle(v, g.ScaleFrom, g.ScaleTo, sweep); };
    // Limits are drawn only when upper exceeds lower, as strokes from the rim to 3 px inside the
    // band.
    if (g.UpperLimit > g.LowerLimit) {
        p.setPen(QPen(QColor(Qt::red), 2));
        for (const double v : {g.LowerLimit, g.UpperLimit})
            p.drawLine(Polar(centre, rad, angleOf(v)), Polar(centre, rad - stripW - 3, angleOf(v)));
    }
    // The extremes appear only when MaxValue exceeds MinValue: a blue dot at the minimum and a red
    // one at the maximum, centred on the band.
    if (g.MaxValue > g.MinValue) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 255));
        p.drawEllipse(Polar(centre, rad - stripW / 2, angleOf(g.MinValue)), 2.5, 2.5);
        p.setBrush(QColor(230, 0, 0));
        p.drawEllipse(Polar(centre, rad - stripW / 2, angleOf(g.MaxValue)), 2.5, 2.5);
    }
    // Unit under the hub.
    if (g.Has(goShowUnit) && !g.Unit.isEmpty()) {
        p.setFont(Font(g.UnitFont));
        p.setPen(ColOr(g.UnitFont.Color, Qt::black));
        // The text box is rad wide, centred on the hub, with its top 0.45·rad above the centre.
        // Its height comes from the scale-font metrics fm.
        p.drawText(QRectF(centre.x() - rad / 2, centre.y() - rad * 0.45, rad, fm.height() + 2), Qt::AlignCenter, g.Unit);
    }
    // Arrow and hub; no arrow without a reading.
    if (HasReading(g)) {
        // save/restore confines the translate and rotate to the arrow, so the hub below is drawn
        // in plain coordinates.
        p.save();
        p.translate(centre);
        // Qt's rotate turns clockwise on screen while the dial's angles run counterclockwise,
        // hence the minus.
        p.rotate(-ArrowAngle(g.Value, g.ScaleFrom, g.ScaleTo, sweep));
        p.setPen(QPen(QColor(Qt::black), 1));
        p.setBrush(PointerColor(g));
        // The arrow stops 2 px short of the sector band.
        p.drawPath(ArrowPath(g.ArrowShape, rad - stripW - 2));
        p.restore();
    }
    // The hub is drawn last and even without a reading, so it covers the arrow's root. Its radius
    // is rad/14, at least 3.
    p.setPen(QPen(QColor(Qt::black), 1));
    p.setBrush(QColor(Qt::darkGray));
    p.drawEllipse(centre, std::max(3.0, rad / 14), std::max(3.0, rad / 14));
}

}  // namespace mervalo
