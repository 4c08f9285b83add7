#pragma once
// The value axis after the operator zoomed the chart or undid the zoom: the nice range, step
// and label template for what the axis shows now. A flat or empty view would give a useless
// axis, so [0, 0] and [-1, 1] become [-1, 1] with one decimal.

#include "model/ValueFormat.h"

namespace mervalo {

TAxisScale ZoomAxisScale(double lo, double hi);

}  // namespace mervalo
