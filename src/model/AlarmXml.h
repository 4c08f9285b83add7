#pragma once
// The three XML texts in which alarm definitions and assignments are stored by the
// configuration store. Nothing reads them back; they only need to be well-formed and carry
// the elements, attributes and values below.

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace mervalo {

class TalarmsList;
class TInUnitV4;
class TAlarmUnitV4;

// <alarms maxID="..."><alarm id="..."><name/><desc/></alarm>...</alarms>
struct TalarmXMLstor {
    static QString Save(const TalarmsList &list);
};

// <errors><error id="state"><alarm>id</alarm>...</error>...</errors>; empty for an empty map.
struct TinUnitAlarmXMLstor {
    static QString Save(const std::map<std::int32_t, std::vector<std::int32_t>> &lists);
    static QString Save(const TInUnitV4 &channel);
};

// <alarmUnit id="..."><alarms><alarm id="alarm">value</alarm>...</alarms></alarmUnit>; empty
// for an empty set.
struct TalarmUnitXMLstor {
    static QString Save(std::int32_t alarmUnitId, const std::map<std::int32_t, std::int64_t> &values);
    static QString Save(const TAlarmUnitV4 &alarmUnit);
};

}  // namespace mervalo
