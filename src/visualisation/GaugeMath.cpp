/*
 * Computes a gauge's numbers without painting: fractions along a band from a value and scale
 * limits, sector spans on the 0..1000 sector scale, tick lists, meter sweeps and arrow angles, and
 * the widened scale and limit sectors for a channel's range. The record functions keep the reading
 * state, current value and running extremes in TGaugeProps, and the text functions turn that state
 * into what the gauge shows.
 */
#include "visualisation/GaugeMath.h"

#include "model/ValueFormat.h"

#include <algorithm>
#include <cmath>

namespace mervalo {

double ValueToFraction(double value, double from, double to) {
    const double span = to - from;
    // Non-finite input or a zero span gives 0, the scale start; e.g. 25 on 0..100 gives 0.25, and
    // on 100..0 gives 0.75.
    if (!std::isfinite(value) || !std::isfinite(span) || span == 0)
        return 0;
    return std::clamp((value - from) / span, 0.0, 1.0);
}

double ValueToPixel(double value, double from, double to, double start, double end) {
    return start + (end - start) * ValueToFraction(value, from, to);
}

TBandSpan SectorSpan(const TSector &sector) {
    // Both ends are clamped to the scale, then ordered, so a sector entered backwards still spans;
    // e.g. From 800 and To 200 give 0.2..0.8.
    const double a = std::clamp(sector.From, 0, kSectorScale) / double(kSectorScale);
    const double b = std::clamp(sector.To, 0, kSectorScale) / double(kSectorScale);
    return {std::min(a, b), std::max(a, b)};
}

std::vector<TScaleTick> ScaleTicks(double from, double to, int steps, int substeps) {
    steps = std::clamp(steps, 1, 1000);
    substeps = std::clamp(substeps, 1, 100);
    std::vector<TScaleTick> ticks;
    // e.g. 4 steps of 5 substeps make 20 parts and 21 ticks, with majors at i 0, 5, 10, 15 and 20.
    const int parts = steps * substeps;
    ticks.reserve(static_cast<std::size_t>(parts) + 1);
    // A scale without a span (minimum equal to maximum) has one value: only its start is a
    // major tick, so it is labelled once.
    const bool span = to != from;
    for (int i = 0; i <= parts; ++i) {
        const double f = double(i) / parts;
        ticks.push_back({f, from + (to - from) * f, i % substeps == 0 && (span || i == 0)});
    }
    return ticks;
}

double MeterSweep(TObjType kind) {
    switch (kind) {
    case ot120Meter: return 120;
    case ot180Meter: return 180;
    case ot270Meter: return 270;
    default: return 0;
    }
}

double ArrowAngle(double value, double from, double to, double sweepDegrees) {
    // The start lies half the sweep to the left of twelve o'clock; e.g. a 270 sweep starts at 225
    // degrees and a full-scale value points to -45.
    const double start = 90 + sweepDegrees / 2;
    return start - sweepDegrees * ValueToFraction(value, from, to);
}

int RoundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

int LimitSectorWidth(double limitSectorPercent) {
    const double p = limitSectorPercent / 100;
    // A non-finite share, or one at or below -50 percent, makes no limit sectors.
    if (!std::isfinite(p) || 2 * p + 1 <= 0)
        return 0;
    // e.g. 25 percent: p 0.25, 1000 / 1.5 = 666.67, (1000 - 666.67) / 2 = 166.67, rounded to 167;
    // the result is capped at half the scale.
    const double s = (kSectorScale - kSectorScale / (2 * p + 1)) / 2;
    return RoundHalfEven(std::clamp(s, 0.0, kSectorScale / 2.0));
}

void ApplyRangeToProps(TGaugeProps &props, double lo, double hi, double limitSectorPercent) {
    const double d = hi - lo;
    const double p = limitSectorPercent / 100;
    // Widening both ends by the same share puts lo and hi on the sector cuts; e.g. lo 0, hi 100 at
    // 25 percent gives -25..125, where 0 sits at 25/150 of the band, about 167 of 1000.
    props.ScaleFrom = lo - p * d;
    props.ScaleTo = hi + p * d;
    props.LowerLimit = lo;
    props.UpperLimit = hi;
    const int s = LimitSectorWidth(limitSectorPercent);
    // Three sectors: the low limit band, the normal band and the high limit band.
    props.Sectors[0].From = 0;
    props.Sectors[0].To = s;
    props.Sectors[1].From = s;
    props.Sectors[1].To = kSectorScale - s;
    props.Sectors[2].From = kSectorScale - s;
    props.Sectors[2].To = kSectorScale;
}

void KeepReading(TGaugeProps &props, const TGaugeProps &live) {
    props.Reading = live.Reading;
    props.Value = live.Value;
    props.MinValue = live.MinValue;
    props.MaxValue = live.MaxValue;
}

void RecordValue(TGaugeProps &props, double value) {
    if (!std::isfinite(value)) {
        RecordInvalid(props);
        return;
    }
    props.Value = value;
    props.Reading = rdValid;
    // The extremes only move outward from whatever the props already held.
    props.MinValue = std::min(props.MinValue, value);
    props.MaxValue = std::max(props.MaxValue, value);
}

void RecordInvalid(TGaugeProps &props) { props.Reading = rdInvalid; }

bool HasReading(const TGaugeProps &props) { return props.Reading == rdValid && std::isfinite(props.Value); }

QString ReadingText(const TGaugeProps &props) {
    switch (props.Reading) {
    case rdNone: return QStringLiteral("---");
    case rdInvalid: return QStringLiteral("???");
    case rdValid: break;
    }
    return std::isfinite(props.Value) ? FormatFloat(props.ValueFormat, props.Value) : QStringLiteral("???");
}

bool ShowsValueText(const TGaugeProps &props) {
    switch (props.Kind) {
    case otValue: return true;
    case otHMeter:
    case ot120Meter:
    case ot180Meter:
    case ot270Meter: return false;
    // Kinds not listed follow the goShowValue option.
    default: return props.Has(goShowValue);
    }
}

void ResetMinMax(TGaugeProps &props) {
    props.MinValue = props.Value;
    props.MaxValue = props.Value;
}

}  // namespace mervalo
