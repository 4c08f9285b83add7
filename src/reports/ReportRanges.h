#pragma once
// The report page's ready-made ranges, for an operator who wants "yesterday" without typing
// two dates and two times.

#include <QDateTime>
#include <array>

namespace mervalo {

enum class TRangePreset { LastHour, Last24Hours, Yesterday, ThisMonth };

inline constexpr std::array<TRangePreset, 4> kRangePresets = {TRangePreset::LastHour, TRangePreset::Last24Hours,
                                                              TRangePreset::Yesterday, TRangePreset::ThisMonth};

struct TPickedRange {
    QDateTime Begin, End;
};

// The range in local time as the pickers show it (whole seconds): up to now for the last
// hour, the last 24 hours and this month (from the first at midnight); yesterday from
// midnight to 23:59:59.
TPickedRange PresetRange(TRangePreset preset, const QDateTime &now);
// The text of the preset's menu entry, translated.
QString PresetText(TRangePreset preset);

}  // namespace mervalo
