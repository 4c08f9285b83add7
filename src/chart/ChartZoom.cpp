/*
 * Asks ScaleAxis for the range's nice scale and forces a one-decimal [-1, 1] when it is
 * degenerate.
 */
#include "chart/ChartZoom.h"

namespace mervalo {

TAxisScale ZoomAxisScale(double lo, double hi) {
    TAxisScale s = ScaleAxis(lo, hi);
    if ((s.Min == 0 && s.Max == 0) || (s.Min == -1 && s.Max == 1)) {
        s.Min = -1;
        s.Max = 1;
        s.LabelFormat = QStringLiteral("###0.0");
    }
    return s;
}

}  // namespace mervalo
