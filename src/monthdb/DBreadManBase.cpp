/*
 * Holds the month-file naming, month boundaries and stored-code mapping that every reader of the
 * monthly files shares; the query methods are left to subclasses.
 */
#include "monthdb/DBreadManBase.h"

namespace mervalo {

TDBreadManBase::TDBreadManBase(const QString &baseDir) : BaseDir(baseDir) {}

QString TDBreadManBase::MonthFileName(TDateTime date) const {
    return BaseDir + FormatDateTime(QStringLiteral("yyyy-mm"), date) + QStringLiteral(".mdb");
}

TDateTime TDBreadManBase::MonthStart(TDateTime date) {
    const DateParts parts = DecodeDate(date);
    return EncodeDate(parts.year, parts.month, 1);
}

TDateTime TDBreadManBase::NextMonthStart(TDateTime date) { return IncMonth(MonthStart(date), 1); }

// Maps stored Error codes onto status bits; -5, the writer's gap marker, becomes no-value plus
// gap, and any code not listed passes through unchanged.
std::int32_t TDBreadManBase::MapStoredStatus(std::int32_t storedError, std::int32_t source) {
    switch (storedError) {
    case 0: return 0;
    case -1: return static_cast<std::int32_t>(MeasStatus::kNoValue);
    case -3: return static_cast<std::int32_t>(MeasStatus::kBelowMin);
    case -4: return static_cast<std::int32_t>(MeasStatus::kAboveMax);
    case -5: return static_cast<std::int32_t>(MeasStatus::kNoValue | MeasStatus::kGap);
    case 255: return source != 0 ? static_cast<std::int32_t>(MeasStatus::kNoValue) : 255;
    default: return storedError;
    }
}

}  // namespace mervalo
