/*
 * Turns a range preset into a begin and end relative to a given now, and gives each preset its
 * translated menu text.
 */
#include "reports/ReportRanges.h"

#include "common/Translate.h"

namespace mervalo {

TPickedRange PresetRange(TRangePreset preset, const QDateTime &now) {
    // Drops the milliseconds so the range matches the pickers' whole seconds: 14:05:33.870 becomes
    // 14:05:33, and the last hour is then 13:05:33 to 14:05:33.
    const QDateTime end(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    switch (preset) {
    case TRangePreset::LastHour: return {end.addSecs(-3600), end};
    case TRangePreset::Last24Hours: return {end.addSecs(-24 * 3600), end};
    case TRangePreset::Yesterday: {
        const QDate day = now.date().addDays(-1);
        // Taken from the date alone, so the time of now does not matter: on the 1st of a month it
        // gives the last day of the month before.
        return {QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59))};
    }
    case TRangePreset::ThisMonth: return {QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), end};
    }
    // Reached only for a value outside the enum: an empty range at now.
    return {end, end};
}

QString PresetText(TRangePreset preset) {
    switch (preset) {
    case TRangePreset::LastHour: return Translate("Last hour");
    case TRangePreset::Last24Hours: return Translate("Last 24 hours");
    case TRangePreset::Yesterday: return Translate("Yesterday");
    case TRangePreset::ThisMonth: return Translate("This month");
    }
    return {};
}

}  // namespace mervalo
