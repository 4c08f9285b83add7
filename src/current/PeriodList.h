#pragma once
// The fixed chart periods of the current page's period box, and which one a chart span picks.

#include <QString>
#include <vector>

namespace mervalo {

struct currInterval {
    QString Caption;  // as shown (one-digit captions carry two blanks)
    int Seconds = 0;
};

const std::vector<currInterval> &CurrIntervals();

// The first period whose seconds are not below the span; -1 when the span exceeds them all.
int PeriodIndexForSpan(int spanSeconds);

}  // namespace mervalo
