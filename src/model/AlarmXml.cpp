/*
 * Builds the XML texts for alarm definitions and alarm assignments with pugixml. Each Save fills a
 * fresh document and passes it to Serialise, which writes it as UTF-8, indented by two spaces, and
 * returns it as a QString. The alarm list is read through its Snapshot copy, so the list's lock is
 * held only while copying and not while the document is built. The overloads that take a channel
 * or an alarm unit only pick out the map and identifier and forward them to the map-based Save.
 */
#include "model/AlarmXml.h"

#include "model/AlarmsList.h"
#include "model/InUnitV4.h"
#include "model/UnitV4.h"

#include <pugixml.hpp>
#include <sstream>

namespace mervalo {

namespace {

QString Serialise(const pugi::xml_document &doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

std::string Utf8(const QString &text) { return text.toStdString(); }

}  // namespace

QString TalarmXMLstor::Save(const TalarmsList &list) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("alarms");
    // Deleting alarms does not lower MaxID, so maxID can exceed every id written below.
    root.append_attribute("maxID").set_value(list.MaxID());
    for (const Talarm &alarm : list.Snapshot()) {
        pugi::xml_node node = root.append_child("alarm");
        node.append_attribute("id").set_value(alarm.AlarmId);
        node.append_child("name").text().set(Utf8(alarm.AlarmName).c_str());
        node.append_child("desc").text().set(Utf8(alarm.AlarmDesc).c_str());
    }
    return Serialise(doc);
}

QString TinUnitAlarmXMLstor::Save(const std::map<std::int32_t, std::vector<std::int32_t>> &lists) {
    if (lists.empty())
        return {};
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("errors");
    // std::map iterates in ascending state order, so equal maps give identical text.
    for (const auto &[state, ids] : lists) {
        pugi::xml_node error = root.append_child("error");
        error.append_attribute("id").set_value(state);
        for (std::int32_t id : ids)
            error.append_child("alarm").text().set(id);
    }
    return Serialise(doc);
}

QString TalarmUnitXMLstor::Save(std::int32_t alarmUnitId, const std::map<std::int32_t, std::int64_t> &values) {
    if (values.empty())
        return {};
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("alarmUnit");
    root.append_attribute("id").set_value(alarmUnitId);
    pugi::xml_node alarms = root.append_child("alarms");
    for (const auto &[id, value] : values) {
        pugi::xml_node alarm = alarms.append_child("alarm");
        alarm.append_attribute("id").set_value(id);
        // The cast selects pugixml's long long setter, whatever type std::int64_t is on the
        // platform.
        alarm.text().set(static_cast<long long>(value));
    }
    return Serialise(doc);
}

QString TinUnitAlarmXMLstor::Save(const TInUnitV4 &channel) { return Save(channel.AlarmMaker.Lists()); }

QString TalarmUnitXMLstor::Save(const TAlarmUnitV4 &alarmUnit) { return Save(alarmUnit.Id, alarmUnit.AlarmValues); }

}  // namespace mervalo
