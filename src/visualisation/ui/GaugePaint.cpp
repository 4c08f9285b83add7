/*
 * Draws one gauge of any indicator kind. PaintGauge picks the painter for the kind and then
 * overlays the reading mark, all inside one save/restore. The paint helpers are the pieces those
 * painters combine: colour and font conversion with fallbacks, and bevel frames that return the
 * rect left inside them. They also cover text lines that take their height off a rect, the value
 * box, the coloured sector strip, a linear scale with ticks and numbers, and limit lines with
 * extreme-value triangles. Positions along a band come from ValueToFraction over the
 * ScaleFrom..ScaleTo range.
 */
#include "visualisation/ui/GaugePaint.h"

#include "model/ValueFormat.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/VisColor.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace mervalo {

// Saved once here because the kind painters leave pen, brush and font changed. The reading mark is
// drawn last so it lies over whatever the kind painted. Labels, shapes and otNONE paint nothing
// here.
void PaintGauge(QPainter &p, const QRect &r, const TGaugeProps &g) {
    p.save();
    switch (g.Kind) {
    case otHBar: PaintHBar(p, r, g); break;
    case otVBar: PaintVBar(p, r, g); break;
    case otThermometer: PaintThermometer(p, r, g); break;
    case otTank: PaintTank(p, r, g); break;
    case otHMeter: PaintHMeter(p, r, g); break;
    case otVMeter: PaintVMeter(p, r, g); break;
    case ot120Meter:
    case ot180Meter:
    case ot270Meter: PaintRoundMeter(p, r, g); break;
    case otValue: PaintValueInd(p, r, g); break;
    default: break;
    }
    paint::DrawReadingMark(p, r, g);
    p.restore();
}

namespace paint {

QColor Col(TWinColor c) { return WinColorToQColor(c); }

// The fallback is used wherever Col gives an invalid colour.
QColor ColOr(TWinColor c, const QColor &fallback) {
    const QColor q = Col(c);
    return q.isValid() ? q : fallback;
}

QFont Font(const TVisFont &f) { return VisFontToQFont(f); }

// Paints the gradient first and the frame over it; the gradient needs both ends set. The frame is
// Width nested one-pixel rings: light at top-left and dark at bottom-right when raised, the other
// way round when lowered. It is drawn without antialiasing so each ring lands on whole pixels. The
// returned rect is r shrunk by Width only when a frame was drawn, then by Spacing: r of 100×30
// with Width 2 and Spacing 1 gives 94×24.
QRect DrawBevel(QPainter &p, const QRect &r, const TBevel &b) {
    QRect inner = r;
    const QColor face = ColOr(b.Color, Qt::lightGray);
    if (b.GradientFrom != clNone && b.GradientTo != clNone) {
        QLinearGradient grad(r.topLeft(), r.bottomLeft());
        grad.setColorAt(0, Col(b.GradientFrom));
        grad.setColorAt(1, Col(b.GradientTo));
        p.fillRect(r, grad);
    }
    if (b.Style != bsNone && b.Width > 0) {
        const QColor light = face.lighter(160), dark = face.darker(170);
        const QColor topLeft = b.Style == bsRaised ? light : dark;
        const QColor bottomRight = b.Style == bsRaised ? dark : light;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 0; i < b.Width; ++i) {
            const QRect e = r.adjusted(i, i, -i - 1, -i - 1);
            p.setPen(topLeft);
            p.drawLine(e.topLeft(), e.topRight());
            p.drawLine(e.topLeft(), e.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(e.bottomLeft(), e.bottomRight());
            p.drawLine(e.topRight(), e.bottomRight());
        }
        p.restore();
        inner = inner.adjusted(b.Width, b.Width, -b.Width, -b.Width);
    }
    return inner.adjusted(b.Spacing, b.Spacing, -b.Spacing, -b.Spacing);
}

QString ValueText(const TGaugeProps &g, bool withUnit) {
    QString text = ReadingText(g);
    // A unit after "---" or "???" would read as a value.
    if (withUnit && HasReading(g) && g.Has(goShowUnit) && !g.Unit.isEmpty())
        text += QLatin1Char(' ') + g.Unit;
    return text;
}

void DrawReadingMark(QPainter &p, const QRect &r, const TGaugeProps &g) {
    if (HasReading(g) || ShowsValueText(g))
        return;
    TVisFont f = g.ValueFont;
    f.Bold = true;
    DrawTextIn(p, r, ReadingText(g), f, Qt::AlignCenter);
}

int TextHeight(const TVisFont &f) { return QFontMetrics(Font(f)).height(); }

void DrawTextIn(QPainter &p, const QRect &r, const QString &text, const TVisFont &f, int align) {
    p.setFont(Font(f));
    p.setPen(ColOr(f.Color, Qt::black));
    p.drawText(r, align | Qt::TextSingleLine, text);
}

QString ElidedToWidth(const QString &text, const TVisFont &f, int width) {
    const QFontMetrics fm(Font(f));
    // A negative width is clamped to 0 before eliding.
    return fm.horizontalAdvance(text) <= width ? text : fm.elidedText(text, Qt::ElideRight, std::max(width, 0));
}

// A name wider than the gauge keeps its beginning and ends in "…" (the tool tip shows it whole).
void TakeTextTop(QPainter &p, QRect &r, const QString &text, const TVisFont &f) {
    // Takes the text line plus a 1 px gap off the top of r.
    const int h = TextHeight(f);
    DrawTextIn(p, QRect(r.left(), r.top(), r.width(), h), ElidedToWidth(text, f, r.width()), f, Qt::AlignCenter);
    r.setTop(r.top() + h + 1);
}

void TakeTextBottom(QPainter &p, QRect &r, const QString &text, const TVisFont &f) {
    const int h = TextHeight(f);
    DrawTextIn(p, QRect(r.left(), r.bottom() - h + 1, r.width(), h), ElidedToWidth(text, f, r.width()), f,
               Qt::AlignCenter);
    // Does the same from the bottom of r.
    r.setBottom(r.bottom() - h - 1);
}

// The box uses ValueColor for its text instead of the font's own colour.
void DrawValueBox(QPainter &p, const QRect &r, const TGaugeProps &g, bool withUnit) {
    const QColor bk = Col(g.ValueBkColor);
    if (bk.isValid())
        p.fillRect(r, bk);
    const QRect inner = DrawBevel(p, r, g.ValueBevel);
    TVisFont f = g.ValueFont;
    f.Color = g.ValueColor;
    DrawTextIn(p, inner, ValueText(g, withUnit), f, Qt::AlignCenter);
}

// The span's From and To are fractions of the strip, and vertical strips count up from the bottom.
// A height of 100 with a span of 0.2..0.8 covers bottom−80 to bottom−20. Empty spans and sectors
// without a colour are skipped.
void DrawSectorStrip(QPainter &p, const QRectF &strip, const TGaugeProps &g, bool vertical) {
    p.save();
    p.setPen(Qt::NoPen);
    for (const TSector &s : g.Sectors) {
        const TBandSpan span = SectorSpan(s);
        const QColor c = Col(s.Color);
        if (span.Empty() || !c.isValid())
            continue;
        QRectF part = strip;
        if (vertical) {
            part.setTop(strip.bottom() - strip.height() * span.To);
            part.setBottom(strip.bottom() - strip.height() * span.From);
        } else {
            part.setLeft(strip.left() + strip.width() * span.From);
            part.setRight(strip.left() + strip.width() * span.To);
        }
        p.setBrush(c);
        p.drawRect(part);
    }
    p.restore();
}

// An outward of +1 puts ticks and numbers to the right of or below the band, and −1 to the left of
// or above it. Major ticks are 6 px and minor ticks 3 px. Only major ticks get a number, formatted
// with ValueFormat, and only when labels is set.
void DrawLinearScale(QPainter &p, const QRectF &band, const TGaugeProps &g, bool vertical, int outward, bool labels) {
    p.save();
    const QColor ink = ColOr(g.ScaleFont.Color, Qt::black);
    p.setPen(QPen(ink, 1));
    p.setFont(Font(g.ScaleFont));
    const QFontMetricsF fm(p.font());
    const double major = 6, minor = 3;
    QRectF lastLabel;  // numbers that would overlap the previous one are left out
    // A number is drawn only if it stays clear of the last drawn one, grown by 2 px sideways and 1
    // px up and down. A skipped number does not become the reference.
    auto fits = [&lastLabel](const QRectF &box) {
        if (!lastLabel.isNull() && lastLabel.adjusted(-2, -1, 2, 1).intersects(box))
            return false;
        lastLabel = box;
        return true;
    };
    for (const TScaleTick &t : ScaleTicks(g.ScaleFrom, g.ScaleTo, g.Steps, g.Substeps)) {
        const double len = t.Major ? major : minor;
        const QString text = t.Major && labels ? FormatFloat(g.ValueFormat, t.Value) : QString();
        if (vertical) {
            const double y = band.bottom() - band.height() * t.Fraction;
            const double x = outward > 0 ? band.right() : band.left();
            p.drawLine(QPointF(x, y), QPointF(x + outward * len, y));
            if (!text.isEmpty()) {
                const double w = fm.horizontalAdvance(text);
                const double tx = outward > 0 ? x + major + 2 : x - major - 2 - w;
                // The baseline is half an ascent below the tick, so the number sits centred on it.
                const QPointF at(tx, y + fm.ascent() / 2 - 1);
                if (fits(QRectF(at.x(), at.y() - fm.ascent(), w, fm.height())))
                    p.drawText(at, text);
            }
        } else {
            const double x = band.left() + band.width() * t.Fraction;
            const double y = outward > 0 ? band.bottom() : band.top();
            p.drawLine(QPointF(x, y), QPointF(x, y + outward * len));
            if (!text.isEmpty()) {
                const double w = fm.horizontalAdvance(text);
                // Below the band, the baseline is one ascent past the major tick. Above the band,
                // the descent is kept clear of the tick.
                const double ty = outward > 0 ? y + major + fm.ascent() : y - major - fm.descent() - 1;
                const QPointF at(x - w / 2, ty);
                if (fits(QRectF(at.x(), at.y() - fm.ascent(), w, fm.height())))
                    p.drawText(at, text);
            }
        }
    }
    p.restore();
}

void DrawLimitsAndMarkers(QPainter &p, const QRectF &band, const TGaugeProps &g, bool vertical) {
    p.save();
    auto at = [&](double value) {
        const double f = ValueToFraction(value, g.ScaleFrom, g.ScaleTo);
        return vertical ? band.bottom() - band.height() * f : band.left() + band.width() * f;
    };
    // Limits: dashed lines across the band.
    p.setPen(QPen(QColor(Qt::red), 1, Qt::DashLine));
    // Limits are drawn only when UpperLimit > LowerLimit. Otherwise the check breaks out before
    // either line is drawn.
    for (const double limit : {g.LowerLimit, g.UpperLimit}) {
        if (g.UpperLimit <= g.LowerLimit)
            break;
        const double c = at(limit);
        if (vertical)
            p.drawLine(QPointF(band.left(), c), QPointF(band.right(), c));
        else
            p.drawLine(QPointF(c, band.top()), QPointF(c, band.bottom()));
    }
    // Recorded extremes: small triangles pointing at the band from outside.
    const double m = 4;
    // Draws a triangle 4 px deep with its tip on the band, left of a vertical band or above a
    // horizontal one.
    auto marker = [&](double value, const QColor &color) {
        const double c = at(value);
        QPolygonF tri;
        if (vertical)
            tri << QPointF(band.left(), c) << QPointF(band.left() - m, c - m) << QPointF(band.left() - m, c + m);
        else
            tri << QPointF(c, band.top()) << QPointF(c - m, band.top() - m) << QPointF(c + m, band.top() - m);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(tri);
    };
    // The markers need finite extremes with max above min, so equal extremes draw none. The min
    // marker is blue and the max marker red.
    if (std::isfinite(g.MinValue) && std::isfinite(g.MaxValue) && g.MaxValue > g.MinValue) {
        marker(g.MinValue, QColor(0, 90, 255));
        marker(g.MaxValue, QColor(230, 0, 0));
    }
    p.restore();
}

}  // namespace paint
}  // namespace mervalo
