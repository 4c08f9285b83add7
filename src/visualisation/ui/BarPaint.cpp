// Bars, the thermometer and the numeric value display: a band filled up to the value with the
// sectors beside it, the name above and the value box below.

#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugePaint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mervalo {

using namespace paint;

namespace {

constexpr int kMargin = 3;
// Room above a horizontal band, or left of a vertical one, for the extreme-value triangles, which
// stick out 4 px.
constexpr int kMarkerRoom = 5;
// Thickness of the sector strip beside the band.
constexpr int kStrip = 4;

// The width is the value text plus 12 px, capped at r, and the height is one text line plus the
// bevel width and 1 px on each side. The box is centred and sits on r's bottom edge, so a 40 px
// text gives a 52 px wide box.
QRect ValueBoxRect(const QRect &r, const TGaugeProps &g) {
    QFontMetrics fm(Font(g.ValueFont));
    const int w = std::min(r.width(), fm.horizontalAdvance(ValueText(g, true)) + 12);
    const int h = fm.height() + 2 * (g.ValueBevel.Width + 1);
    return {r.center().x() - w / 2, r.bottom() - h + 1, w, h};
}

// The margin, the name above and the value box below; r keeps the room left for the band.
void TakeNameAndValue(QPainter &p, QRect &r, const TGaugeProps &g) {
    r.adjust(kMargin, kMargin, -kMargin, -kMargin);
    if (g.Has(goShowName1))
        TakeTextTop(p, r, g.SignalName, g.LabelFont);
    if (g.Has(goShowValue)) {
        const QRect box = ValueBoxRect(r, g);
        DrawValueBox(p, box, g, true);
        // The band ends 2 px above the value box.
        r.setBottom(box.top() - 2);
    }
}

// Paints the background first, then the foreground from the bottom edge (vertical) or the left
// edge up to the value's fraction of the scale, then a grey frame over both.
void FillBand(QPainter &p, const QRectF &band, const TGaugeProps &g, bool vertical) {
    const QColor bk = Col(g.BarBkColor), fg = Col(g.BarColor);
    if (bk.isValid())
        p.fillRect(band, bk);
    // Without a reading the bar stays empty.
    const double f = HasReading(g) ? ValueToFraction(g.Value, g.ScaleFrom, g.ScaleTo) : 0;
    QRectF filled = band;
    if (vertical)
        filled.setTop(band.bottom() - band.height() * f);
    else
        filled.setWidth(band.width() * f);
    if (fg.isValid() && f > 0)
        p.fillRect(filled, fg);
    p.setPen(QPen(QColor(Qt::darkGray), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(band);
}

}  // namespace

void PaintHBar(QPainter &p, QRect r, const TGaugeProps &g) {
    TakeNameAndValue(p, r, g);
    // The band is as thick as the height left after the marker room, the strip and 2 px, capped at
    // 24 but never under 6 or MinWidth. A height of 40 gives min(29, 24) = 24, and a height of 10
    // gives 6.
    const int thick = std::max({g.MinWidth, 6, std::min(r.height() - kMarkerRoom - kStrip - 2, 24)});
    // Centred vertically between the marker room and the strip, 2 px in from each side.
    const QRectF band(r.left() + 2, r.top() + kMarkerRoom + (r.height() - kMarkerRoom - kStrip - thick) / 2.0,
                      r.width() - 4, thick);
    FillBand(p, band, g, false);
    DrawSectorStrip(p, QRectF(band.left(), band.bottom() + 1, band.width(), kStrip), g, false);
    DrawLimitsAndMarkers(p, band, g, false);
}

void PaintVBar(QPainter &p, QRect r, const TGaugeProps &g) {
    TakeNameAndValue(p, r, g);
    // Works like the horizontal bar turned on its side: the thickness comes from the width and
    // MinHeight, the markers go on the left and the strip on the right.
    const int thick = std::max({g.MinHeight, 6, std::min(r.width() - kMarkerRoom - kStrip - 2, 24)});
    const QRectF band(r.left() + kMarkerRoom + (r.width() - kMarkerRoom - kStrip - thick) / 2.0, r.top() + 2,
                      thick, r.height() - 4);
    FillBand(p, band, g, true);
    DrawSectorStrip(p, QRectF(band.right() + 1, band.top(), kStrip, band.height()), g, true);
    DrawLimitsAndMarkers(p, band, g, true);
}

void PaintThermometer(QPainter &p, QRect r, const TGaugeProps &g) {
    TakeNameAndValue(p, r, g);
    // Tube on the left third, scale to its right; the bulb sits under the tube.
    const double tube = std::clamp(double(std::max({g.MinWidth, g.MinHeight, std::min(r.width() / 8, 12)})), 4.0, std::max(4.0, r.width() / 3.0));
    const double bulb = tube * 2.2;
    const double x = r.left() + std::max(bulb, r.width() * 0.3);
    const QRectF band(x - tube / 2, r.top() + 6, tube, std::max(4.0, r.height() - bulb - 8));
    const QColor glass = ColOr(g.BarBkColor, Qt::white);
    const QColor mercury = ColOr(g.BarColor, Qt::red);

    QPainterPath outline;
    // The tube outline runs one tube width further down into the bulb. Winding fill plus
    // simplified() merges both shapes into one outline, so no seam is drawn where they meet.
    outline.addRoundedRect(band.adjusted(-2, -4, 2, tube), tube / 2 + 2, tube / 2 + 2);
    const QRectF bulbRect(x - bulb / 2, band.bottom() - 1, bulb, bulb);
    outline.addEllipse(bulbRect.adjusted(-2, -2, 2, 2));
    outline.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(Qt::darkGray), 1));
    p.setBrush(glass);
    p.drawPath(outline.simplified());

    const double f = ValueToFraction(g.Value, g.ScaleFrom, g.ScaleTo);
    p.setPen(Qt::NoPen);
    p.setBrush(mercury);
    if (HasReading(g))
        p.drawRect(QRectF(band.left(), band.bottom() - band.height() * f, band.width(), band.height() * f + bulb / 2));
    p.drawEllipse(bulbRect);

    DrawSectorStrip(p, QRectF(band.right() + 3, band.top(), kStrip, band.height()), g, true);
    // The scale goes on the right and starts past the sector strip, so its ticks do not cover it.
    DrawLinearScale(p, QRectF(band.left(), band.top(), band.width() + 3 + kStrip, band.height()), g, true, +1, true);
    DrawLimitsAndMarkers(p, band, g, true);
}

void PaintValueInd(QPainter &p, QRect r, const TGaugeProps &g) {
    r.adjust(1, 1, -1, -1);
    if (g.Has(goShowName1))
        TakeTextTop(p, r, g.SignalName, g.LabelFont);
    const QColor bk = Col(g.ValueBkColor);
    if (bk.isValid())
        p.fillRect(r, bk);
    const QRect inner = DrawBevel(p, r, g.ValueBevel);
    // The value display's font carries its own colour.
    DrawTextIn(p, inner, ValueText(g, true), g.ValueFont, Qt::AlignCenter);
}

}  // namespace mervalo
