#pragma once
// The numbers behind a gauge's picture, kept apart from painting so they are tested headless:
// where a value lands on the band, where the coloured sectors run, which ticks the scale has,
// where a circular meter's arrow points, and the limit sectors that widen a channel's range.

#include "visualisation/VisTypes.h"

#include <vector>

namespace mervalo {

// Share of the way from `from` to `to` that value lies, clamped to 0..1; 0 on an empty scale.
// A reversed scale (from > to) runs backwards.
double ValueToFraction(double value, double from, double to);

// Pixel coordinate of value on a band from pixel `start` (scale from) to pixel `end` (scale to).
double ValueToPixel(double value, double from, double to, double start, double end);

// Span of one sector of the 0..1000 scale as fractions of the band, ordered and clamped.
struct TBandSpan {
    double From = 0;
    double To = 0;
    bool Empty() const { return To <= From; }
};
TBandSpan SectorSpan(const TSector &sector);

struct TScaleTick {
    double Fraction = 0;  // position along the band
    double Value = 0;
    bool Major = false;
};
// steps major divisions (at least 1), each cut into substeps parts (at least 1); major ticks
// at both ends, or at the start alone when from equals to.
std::vector<TScaleTick> ScaleTicks(double from, double to, int steps, int substeps);

// Sweep of a circular meter kind in degrees (120, 180, 270; 0 for other kinds).
double MeterSweep(TObjType kind);
// Arrow direction in degrees, counter-clockwise from three o'clock: the sweep is centred on
// twelve o'clock and the scale's start is on the left.
double ArrowAngle(double value, double from, double to, double sweepDegrees);

// Rounds to the nearest integer, halves to the even one.
int RoundHalfEven(double x);

// Width of each limit sector on the 0..1000 scale for a limit sector share in percent of the
// channel's range: round((1000 - 1000 / (2p + 1)) / 2) with halves to even.
int LimitSectorWidth(double limitSectorPercent);

// Scale widened by the limit sectors around [lo, hi], limits at lo and hi, sectors cut at the
// limits.
void ApplyRangeToProps(TGaugeProps &props, double lo, double hi, double limitSectorPercent);

// The recorded extremes follow a new value; a reset starts them again at the current value.
// A value that is not finite is an invalid reading.
void RecordValue(TGaugeProps &props, double value);
// The reading and recorded extremes of live props, kept over new settings.
void KeepReading(TGaugeProps &props, const TGaugeProps &live);
// A reading without a usable value: the gauge shows "???" and keeps its extremes.
void RecordInvalid(TGaugeProps &props);
// A value the gauge can place on its scale.
bool HasReading(const TGaugeProps &props);
// The value text: "---" before any reading, "???" for an invalid one, else the value in the
// gauge's format.
QString ReadingText(const TGaugeProps &props);
// Whether the kind (with its options) shows the value as text; the others mark a missing or
// invalid reading with the text of ReadingText in their face.
bool ShowsValueText(const TGaugeProps &props);
void ResetMinMax(TGaugeProps &props);

}  // namespace mervalo
