#pragma once
// Painting of the gauge kinds onto any painter (the widget, a preview, a screenshot). Each
// kind has its own function; the helpers draw what several kinds share.

#include "visualisation/VisTypes.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace mervalo {

void PaintGauge(QPainter &p, const QRect &r, const TGaugeProps &g);

void PaintHBar(QPainter &p, QRect r, const TGaugeProps &g);
void PaintVBar(QPainter &p, QRect r, const TGaugeProps &g);
void PaintThermometer(QPainter &p, QRect r, const TGaugeProps &g);
void PaintValueInd(QPainter &p, QRect r, const TGaugeProps &g);
void PaintTank(QPainter &p, QRect r, const TGaugeProps &g);
void PaintHMeter(QPainter &p, QRect r, const TGaugeProps &g);
void PaintVMeter(QPainter &p, QRect r, const TGaugeProps &g);
void PaintRoundMeter(QPainter &p, QRect r, const TGaugeProps &g);

namespace paint {

QColor Col(TWinColor c);
// The colour, or `fallback` for one that draws nothing of its own.
QColor ColOr(TWinColor c, const QColor &fallback);
QFont Font(const TVisFont &f);
// Frame of a bevel; returns the area inside it.
QRect DrawBevel(QPainter &p, const QRect &r, const TBevel &b);
// "value unit" as the gauge shows it (the unit only with ShowUnit).
QString ValueText(const TGaugeProps &g, bool withUnit);
// A gauge without a value text marks a missing ("---") or invalid ("???") reading in its face.
void DrawReadingMark(QPainter &p, const QRect &r, const TGaugeProps &g);
int TextHeight(const TVisFont &f);
// One line of text in the font and its colour (black for none).
void DrawTextIn(QPainter &p, const QRect &r, const QString &text, const TVisFont &f, int align);
// Takes a line of text off the top (or bottom) of r and draws it there, centred.
// The text as it fits the width: whole, or its beginning followed by "…".
QString ElidedToWidth(const QString &text, const TVisFont &f, int width);
void TakeTextTop(QPainter &p, QRect &r, const QString &text, const TVisFont &f);
void TakeTextBottom(QPainter &p, QRect &r, const QString &text, const TVisFont &f);
// Value box: background, bevel, centred text.
void DrawValueBox(QPainter &p, const QRect &r, const TGaugeProps &g, bool withUnit);
// The three sectors as a strip along a band (horizontal: left to right; vertical: bottom up).
void DrawSectorStrip(QPainter &p, const QRectF &strip, const TGaugeProps &g, bool vertical);
// Ticks and numbers along a band; ticks grow towards `outward` (+1 right/down, -1 left/up).
void DrawLinearScale(QPainter &p, const QRectF &band, const TGaugeProps &g, bool vertical, int outward,
                     bool labels);
// Small markers for the lower/upper limits and the recorded extremes beside a band.
void DrawLimitsAndMarkers(QPainter &p, const QRectF &band, const TGaugeProps &g, bool vertical);

}  // namespace paint
}  // namespace mervalo
