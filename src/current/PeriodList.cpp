/*
 * Holds the current page's fixed chart periods, from 15 minutes to 7 days in ascending seconds,
 * and picks one for a span. For example, a span of 4000 s selects index 4 (7200 s), 3600 s selects
 * index 3, and anything above 604800 s gives -1.
 */
#include "current/PeriodList.h"

namespace mervalo {

const std::vector<currInterval> &CurrIntervals() {
    // The list is built once, on first call, and then shared; the search below relies on its
    // ascending order.
    static const std::vector<currInterval> list = {
        {QStringLiteral("15 min"), 900},   {QStringLiteral("30 min"), 1800}, {QStringLiteral("45 min"), 2700},
        {QStringLiteral("1  h"), 3600},    {QStringLiteral("2  h"), 7200},   {QStringLiteral("6  h"), 21600},
        {QStringLiteral("12 h"), 43200},   {QStringLiteral("18 h"), 64800},  {QStringLiteral("1  d"), 86400},
        {QStringLiteral("2  d"), 172800},  {QStringLiteral("3  d"), 259200}, {QStringLiteral("4  d"), 345600},
        {QStringLiteral("5  d"), 432000},  {QStringLiteral("6  d"), 518400}, {QStringLiteral("7  d"), 604800},
    };
    return list;
}

int PeriodIndexForSpan(int spanSeconds) {
    const auto &list = CurrIntervals();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].Seconds >= spanSeconds) return static_cast<int>(i);
    return -1;
}

}  // namespace mervalo
