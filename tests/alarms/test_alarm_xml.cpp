/*
 * Checks the XML texts that three storage classes build: an alarm list with its highest id, a map
 * from error codes to lists of alarm ids, and one unit's alarm values. Each text is parsed with
 * pugixml and its elements are walked. Empty input behaves differently by class: an empty list
 * still writes a root whose maxID is -1, while each of the two empty maps gives an empty string.
 */
#include "model/AlarmXml.h"
#include "model/AlarmsList.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace mervalo;

namespace {
// A failed parse is recorded without stopping the test; the returned node is then empty, so later
// checks fail on default values instead of crashing.
pugi::xml_node Parse(pugi::xml_document &doc, const QString &text) {
    EXPECT_TRUE(doc.load_string(text.toStdString().c_str())) << text.toStdString();
    return doc.document_element();
}
}  // namespace

TEST(AlarmXml, AlarmListCarriesMaxIdAndAlarmsInListOrder) {
    TalarmsList list;
    // The description holds <, & and a non-ASCII character, so it checks both escaping and the
    // UTF-8 round trip.
    list.AddAlarm(QStringLiteral("Boiler overheat"), QStringLiteral("Water < 95 °C & rising"));
    list.AddAlarm(QStringLiteral("Tank low"), QString());
    list.AddAlarm(QStringLiteral("Gone"), QString());
    // Deleting id 2 leaves two alarms, yet maxID stays 2 because it is the highest id ever given
    // out.
    list.DeleteAlarm(2);

    pugi::xml_document doc;
    const pugi::xml_node root = Parse(doc, TalarmXMLstor::Save(list));
    EXPECT_STREQ(root.name(), "alarms");
    EXPECT_EQ(root.attribute("maxID").as_int(), 2);
    std::vector<pugi::xml_node> alarms(root.children("alarm").begin(), root.children("alarm").end());
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].attribute("id").as_int(), 0);
    EXPECT_STREQ(alarms[0].child("name").text().get(), "Boiler overheat");
    EXPECT_EQ(QString::fromUtf8(alarms[0].child("desc").text().get()), QStringLiteral("Water < 95 °C & rising"));
    EXPECT_EQ(alarms[1].attribute("id").as_int(), 1);
    // An empty description still writes a desc element.
    EXPECT_TRUE(alarms[1].child("desc"));

    pugi::xml_document empty;
    EXPECT_EQ(Parse(empty, TalarmXMLstor::Save(TalarmsList())).attribute("maxID").as_int(), -1);
}

TEST(AlarmXml, ChannelMapWritesEveryCodeInOrder) {
    // The map includes a negative code and an empty id list; std::map order puts -3, 5, 7 in
    // sequence, and each code's ids keep their own order.
    std::map<std::int32_t, std::vector<std::int32_t>> lists{{-3, {4}}, {5, {2, 0}}, {7, {}}};
    pugi::xml_document doc;
    const pugi::xml_node root = Parse(doc, TinUnitAlarmXMLstor::Save(lists));
    EXPECT_STREQ(root.name(), "errors");
    std::vector<std::pair<int, std::vector<int>>> seen;
    for (pugi::xml_node error : root.children("error")) {
        std::vector<int> ids;
        for (pugi::xml_node alarm : error.children("alarm"))
            ids.push_back(alarm.text().as_int());
        seen.emplace_back(error.attribute("id").as_int(), ids);
    }
    const std::vector<std::pair<int, std::vector<int>>> expected{{-3, {4}}, {5, {2, 0}}, {7, {}}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(TinUnitAlarmXMLstor::Save(std::map<std::int32_t, std::vector<std::int32_t>>{}).isEmpty());
}

TEST(AlarmXml, AlarmOutputWritesIdsAndSixtyFourBitValues) {
    // The values are given out of key order and one is 2^32, beyond 32 bits. Output follows key
    // order 0, 1, 3, and as_llong reads the full value back.
    std::map<std::int32_t, std::int64_t> values{{1, 5}, {3, 0x1'0000'0000LL}, {0, -2}};
    pugi::xml_document doc;
    const pugi::xml_node root = Parse(doc, TalarmUnitXMLstor::Save(12, values));
    EXPECT_STREQ(root.name(), "alarmUnit");
    EXPECT_EQ(root.attribute("id").as_int(), 12);
    std::vector<std::pair<int, long long>> seen;
    for (pugi::xml_node alarm : root.child("alarms").children("alarm"))
        seen.emplace_back(alarm.attribute("id").as_int(), alarm.text().as_llong());
    const std::vector<std::pair<int, long long>> expected{{0, -2}, {1, 5}, {3, 0x1'0000'0000LL}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(TalarmUnitXMLstor::Save(12, {}).isEmpty());
}
