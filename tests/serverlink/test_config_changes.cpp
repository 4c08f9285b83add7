// Configuration changes of units and channels: kept in the local configuration database, sent to
// the reference server, which serves them with the next main definitions; against a server that
// does not answer them they stay local and are laid over every log-on.

#include "ServerProcess.h"

#include "common/StatusLog.h"
#include "model/ConfigChanges.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitV4.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>

using namespace mervalo;
using namespace mervalo::test;

namespace {

const char *kMain = R"(<MainDefinitions>
  <Phdev id="1" typeID="1" name="Boiler"/>
  <Phdev id="1" typeID="1" name="Boiler again"/>
  <InUnit parID="1" IDReg="1" id="11" name="T" min="0.000000" max="90.000000"/>
  <InUnit parID="1" IDReg="2" id="12" name="P" min="0.000000" max="6.000000"/>
  <OutUnit parID="1" IDReg="3" id="13" name="Valve"/>
</MainDefinitions>)";

pugi::xml_node Parsed(pugi::xml_document &doc, const std::string &text) {
    EXPECT_TRUE(doc.load_string(text.c_str()));
    return doc.document_element();
}

bool Logged(const QString &text) {
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Text == text) return true;
    return false;
}

// A terminal's configuration root and connection, as one run of the program has them.
struct Terminal {
    explicit Terminal(const QString &dir) : root(dir, types) {}
    bool LogOn(const ServerProcess &server, int repeatMs = 10000) {
        client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetRepeatPeriodMs(repeatMs);
        return client->Connect(server.Path(), 81) && WaitUntil([&] {
                   return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning;
               });
    }
    TInUnitV4 *Channel(std::int32_t id) { return root.Units.FindInUnit(id); }

    TTypeListV4 types;
    TMainDBParamsV4 root;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    std::unique_ptr<TtcpClient> client;
};

QByteArray ReadFixture(const char *name) {
    QFile f(FixtureFile(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first column of the first row, as the sqlite3 program reads it from the configuration
// database.
QString SqliteValue(const QString &dir, const QString &sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dir + QStringLiteral("/config.sqlite"), sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

double StoredMax(const QString &dir, std::int32_t channelId) {
    double max = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek-changes"));
        db.setDatabaseName(dir + QStringLiteral("/config.sqlite"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select MaxValue from LogDevs where IDLogDev=:id"));
            q.bindValue(QStringLiteral(":id"), channelId);
            if (q.exec() && q.next()) max = q.value(0).toDouble();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek-changes"));
    return max;
}

}  // namespace

TEST(ConfigChanges, MergeFindsEachObjectAsTheLoaderWouldAndKeepsWhatTheChangeDoesNotCarry) {
    std::string main = kMain;
    TMergeResult result;
    ASSERT_TRUE(MergeConfigChanges(main,
                                   R"(<Changes>
  <Phdev id="1" name="Renamed"/>
  <InUnit parID="1" IDReg="2" max="8.500000"/>
  <OutUnit parID="1" IDReg="3" InUnitID="12"/>
  <InUnit parID="9" IDReg="1" max="1"/>
  <Group id="1"/>
</Changes>)",
                                   &result));
    EXPECT_EQ(result.Received, 4);  // a group is no change element
    EXPECT_EQ(result.Applied, 3);
    pugi::xml_document doc;
    const pugi::xml_node root = Parsed(doc, main);
    const pugi::xml_node first = root.child("Phdev"), second = first.next_sibling("Phdev");
    EXPECT_STREQ(first.attribute("name").value(), "Boiler");
    EXPECT_STREQ(second.attribute("name").value(), "Renamed");  // the last unit with the id
    const pugi::xml_node pressure = root.find_child_by_attribute("InUnit", "IDReg", "2");
    EXPECT_STREQ(pressure.attribute("max").value(), "8.500000");
    EXPECT_STREQ(pressure.attribute("name").value(), "P");
    EXPECT_STREQ(root.find_child_by_attribute("InUnit", "IDReg", "1").attribute("max").value(), "90.000000");
    EXPECT_STREQ(root.child("OutUnit").attribute("InUnitID").value(), "12");

    // A document in Latin-1 keeps its other texts; the result says it is UTF-8.
    std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        "<MainDefinitions><Phdev id=\"1\" name=\"K\xf6" "rte\"/>"
                        "<InUnit parID=\"1\" IDReg=\"1\" name=\"x\"/></MainDefinitions>";
    ASSERT_TRUE(MergeConfigChanges(latin, "<Changes><InUnit parID=\"1\" IDReg=\"1\" name=\"T \xc2\xb0" "C\"/></Changes>"));
    EXPECT_NE(latin.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(latin.find("K\xc3\xb6" "rte"), std::string::npos);
    EXPECT_NE(latin.find("T \xc2\xb0" "C"), std::string::npos);

    std::string broken = "<MainDefinitions>";
    EXPECT_FALSE(MergeConfigChanges(broken, "<Changes/>"));
    EXPECT_EQ(broken, "<MainDefinitions>");
}

TEST(ConfigChanges, OutboxKeepsOneElementPerObjectAndConfirmsOnlyWhatDidNotChangeSince) {
    TConfigOutbox box;
    box.Put({TConfigOutbox::InUnit, 11}, "<InUnit id=\"11\" max=\"1\"/>\n");
    box.Put({TConfigOutbox::InUnit, 12}, "<InUnit id=\"12\"/>\n");
    box.Put({TConfigOutbox::InUnit, 11}, "<InUnit id=\"11\" max=\"2\"/>\n");
    EXPECT_EQ(box.Count(), 2u);
    const TConfigOutbox::Batch first = box.Take(1);  // too small: still one element
    ASSERT_EQ(first.Sent.size(), 1u);
    EXPECT_NE(first.Document.find("max=\"2\""), std::string::npos);

    const TConfigOutbox::Batch all = box.Take(100000);
    box.Put({TConfigOutbox::InUnit, 12}, "<InUnit id=\"12\" name=\"newer\"/>\n");
    box.Confirm(all);
    EXPECT_EQ(box.Count(), 1u);
    EXPECT_NE(box.Document().find("newer"), std::string::npos);
}

namespace {

// A unit of the fixture's sensor type (2 inputs, 1 output) found at the address and adopted.
TUnitV4 *InstallSensor(TMainDBParamsV4 &root, int address) {
    root.FoundUnits.NextUnitId = root.Units.NewUnitId();
    TUnitV4 *found = root.FoundUnits.AddDetectedUnit(101, address);
    return found ? root.Units.AdoptUnit(root.FoundUnits.TakeUnit(found)) : nullptr;
}

}  // namespace

TEST(ConfigChanges, ANewUnitTravelsFirstWithAllItsChannelsAndLoadsWhereTheServerLacksIt) {
    const QString dir = FreshDir(QStringLiteral("changes-new-unit"));
    std::string bundle;
    std::int32_t unitId = 0;
    {
        TTypeListV4 types;
        TMainDBParamsV4 root(dir, types);
        TtypeXMLstor::Load(ReadFixture("types.xml"), types);
        root.MainDB.Load(root, ReadFixture("main.xml"));
        // An edit of an installed channel is pending before the unit is installed.
        root.Store()->SaveInUnit(*root.Units.FindInUnit(11));
        TUnitV4 *unit = InstallSensor(root, 7);
        ASSERT_NE(unit, nullptr);
        unitId = unit->UnitId;
        EXPECT_EQ(root.MainDB.SaveNewUnit(*unit), 0);
        EXPECT_EQ(root.MainDB.Changes().Count(), 2u);

        // A frame too small for the unit still carries all of it, and it comes first.
        const TConfigOutbox::Batch first = root.MainDB.Changes().Take(1);
        ASSERT_EQ(first.Sent.size(), 1u);
        EXPECT_EQ(first.Sent[0].first, (TConfigOutbox::Key{TConfigOutbox::NewUnit, unitId}));
        EXPECT_EQ(first.Elements, 4);  // the unit, two inputs, one output
        pugi::xml_document doc;
        const pugi::xml_node changes = Parsed(doc, first.Document);
        EXPECT_EQ(changes.first_child().attribute("id").as_int(), unitId);
        EXPECT_STREQ(changes.first_child().name(), "Phdev");
        EXPECT_EQ(changes.first_child().attribute("MBaddr").as_int(), 7);
        int channels = 0;
        for (pugi::xml_node c = changes.first_child().next_sibling(); c; c = c.next_sibling()) {
            EXPECT_EQ(c.attribute("parID").as_int(), unitId);
            ++channels;
        }
        EXPECT_EQ(channels, 3);
        const TConfigOutbox::Batch all = root.MainDB.Changes().Take(100000);
        EXPECT_EQ(all.Elements, 5);
        bundle = all.Document;
    }
    EXPECT_EQ(SqliteValue(dir, QStringLiteral("select Adr from PhDevs where IDPhDev=%1").arg(unitId)), QStringLiteral("7"));
    EXPECT_EQ(SqliteValue(dir, QStringLiteral("select count(*) from LogDevs where IDPhDev=%1").arg(unitId)),
              QStringLiteral("3"));

    // A restarted terminal reads the pending unit back whole.
    {
        TTypeListV4 types;
        TMainDBParamsV4 root(dir, types);
        EXPECT_EQ(root.MainDB.Changes().Document(), bundle);
    }

    // Laid over a document without it, the terminal's merge adds the unit and its channels;
    // the server's merge (no new units) leaves the document as it was.
    std::string served = ReadFixture("main.xml").toStdString(), merged = served;
    TMergeResult result;
    ASSERT_TRUE(MergeConfigChanges(merged, bundle, &result, true));
    EXPECT_EQ(result.Received, 5);
    EXPECT_EQ(result.Applied, 5);
    std::string untouched = served;
    ASSERT_TRUE(MergeConfigChanges(untouched, bundle, &result));
    EXPECT_EQ(result.Applied, 1);  // the edit of channel 11 only
    TTypeListV4 types;
    TMainDBParamsV4 fresh(FreshDir(QStringLiteral("changes-new-unit-load")), types);
    TtypeXMLstor::Load(ReadFixture("types.xml"), types);
    LoadMainDefinitions(fresh, QByteArray::fromStdString(merged));
    const TUnitV4 *loaded = fresh.Units.FindUnit(unitId);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->MBAddress, 7);
    EXPECT_EQ(loaded->InUnits().size(), 2u);
    LoadMainDefinitions(fresh, QByteArray::fromStdString(untouched));
    EXPECT_EQ(fresh.Units.FindUnit(unitId), nullptr);
}

TEST(ConfigChangesAgainstServer, EditedLimitsReachTheServerAndTheNextLogOnOfAnyTerminal) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.1")}));
    const QString dir = FreshDir(QStringLiteral("changes-confirmed"));
    {
        Terminal t(dir);
        ASSERT_TRUE(t.LogOn(server));
        TInUnitV4 *boiler = t.Channel(11);
        ASSERT_NE(boiler, nullptr);
        boiler->Max = 55.5;
        boiler->Min = -5;
        EXPECT_EQ(t.root.Store()->SaveInUnit(*boiler), -1);  // no row yet: inserted now
        ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Configuration changes stored on the server (1).")); }));
        EXPECT_TRUE(t.root.MainDB.Changes().Empty());
    }
    EXPECT_DOUBLE_EQ(StoredMax(dir, 11), 55.5);

    // Another terminal with a database of its own.
    Terminal other(FreshDir(QStringLiteral("changes-other")));
    ASSERT_TRUE(other.LogOn(server));
    EXPECT_DOUBLE_EQ(other.Channel(11)->Max, 55.5);
    EXPECT_DOUBLE_EQ(other.Channel(11)->Min, -5);
    EXPECT_DOUBLE_EQ(other.Channel(12)->Max, 6);
}

TEST(ConfigChangesAgainstServer, ServerWithoutTheRequestLeavesTheChangeLocalAcrossRestarts) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.1"), QStringLiteral("--ignore-changes")}));
    const QString dir = FreshDir(QStringLiteral("changes-local"));
    const QString unanswered = QStringLiteral("The server did not confirm the configuration changes; they are kept locally.");
    std::int32_t installedId = 0;
    {
        Terminal t(dir);
        ASSERT_TRUE(t.LogOn(server, 300));
        t.Channel(21)->Max = 12.25;
        t.root.Store()->SaveInUnit(*t.Channel(21));
        // A unit this terminal installed, with its channels.
        TUnitV4 *unit = InstallSensor(t.root, 7);
        ASSERT_NE(unit, nullptr);
        installedId = unit->UnitId;
        t.root.MainDB.SaveNewUnit(*unit);
        ASSERT_TRUE(WaitUntil([&] { return Logged(unanswered); }));
        EXPECT_EQ(t.root.MainDB.Changes().Count(), 2u);
        EXPECT_TRUE(t.client->IsConnected());  // the terminal keeps working
        EXPECT_TRUE(WaitUntil([&] { return t.Channel(11)->GetTime(0) > 0; }));
    }
    TStatusLog::Instance().Clear();
    Terminal restarted(dir);
    ASSERT_TRUE(restarted.LogOn(server, 300));
    EXPECT_DOUBLE_EQ(restarted.Channel(21)->Max, 12.25);
    const TUnitV4 *kept = restarted.root.Units.FindUnitByAddress(7);
    ASSERT_NE(kept, nullptr) << "the installed unit stays on this terminal";
    EXPECT_EQ(kept->UnitId, installedId);
    EXPECT_EQ(kept->InUnits().size(), 2u);
    EXPECT_TRUE(Logged(QStringLiteral("5 local configuration changes laid over the main definitions.")));
    // A terminal without those changes sees what the server has.
    Terminal other(FreshDir(QStringLiteral("changes-local-other")));
    ASSERT_TRUE(other.LogOn(server, 300));
    EXPECT_DOUBLE_EQ(other.Channel(21)->Max, 40);
    EXPECT_EQ(other.root.Units.FindUnitByAddress(7), nullptr);
}
