// Configuration changes of units and channels: kept in the local configuration database, sent to
// the reference server, which serves them with the next main definitions; against a server that
// does not answer them they stay local and are laid over every log-on.

#include "FrameClient.h"
#include "ScriptedPeer.h"
#include "support/ServerProcess.h"

#include "common/StatusLog.h"
#include "model/ConfigChanges.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitV4.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/ChangesAnswer.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <memory>
#include <optional>
#include <pugixml.hpp>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Main definitions with two units sharing id 1, two inputs and one output. The merge test uses it
// to show that a unit change lands on the last unit with its id, and that channels are found by
// parID and IDReg.
const char *kMain = R"(<MainDefinitions>
  <Phdev id="1" typeID="1" name="Boiler"/>
  <Phdev id="1" typeID="1" name="Boiler again"/>
  <InUnit parID="1" IDReg="1" id="11" name="T" min="0.000000" max="90.000000"/>
  <InUnit parID="1" IDReg="2" id="12" name="P" min="0.000000" max="6.000000"/>
  <OutUnit parID="1" IDReg="3" id="13" name="Valve"/>
</MainDefinitions>)";

// The EXPECT records a parse failure but still returns document_element(), which is then an empty
// node. The returned node points into doc, so the caller must keep doc alive while using it.
pugi::xml_node Parsed(pugi::xml_document &doc, const std::string &text) {
    EXPECT_TRUE(doc.load_string(text.c_str()));
    return doc.document_element();
}

// A terminal's configuration root and connection, as one run of the program has them.
struct Terminal {
    // types is declared before root, so it is built first and root is handed a constructed list.
    // Reordering the fields would pass root a list that is not yet built.
    explicit Terminal(const QString &dir) : root(dir, types) {}
    // Each call replaces the previous client, and the old connection is destroyed first. It
    // returns true only if Connect succeeds and the handle thread reaches phRunning before
    // WaitUntil gives up. repeatMs becomes the client's repeat period.
    bool LogOn(const ServerProcess &server, int repeatMs = 10000) {
        client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetRepeatPeriodMs(repeatMs);
        client->SetCredentials({QLatin1String(kTestEngineer), QLatin1String(kTestEngineerPassword)});
        return client->Connect(server.Path(), 81) && WaitUntil([&] {
                   return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning;
               });
    }
    // Returns whatever FindInUnit returns, so an id missing from the installation gives null.
    TInUnitV4 *Channel(std::int32_t id) { return root.Units.FindInUnit(id); }

    // The type list that root reads; it must outlive root.
    TTypeListV4 types;
    TMainDBParamsV4 root;
    // Receives the window messages the client posts; the pushed-changes test counts
    // WM_DEFINITIONS_LOADED on it.
    RecordingMainWindowPort port;
    TNewValueHub hub;
    // Declared last, so it is destroyed first, before the hub, port and root whose addresses it
    // holds. Resetting it takes the terminal off line and leaves root with the installation of its
    // last log-on.
    std::unique_ptr<TtcpClient> client;
};

// A client that logs on and speaks type 7 frame by frame.
class ChangesClient : public FrameClient {
public:
    explicit ChangesClient(std::uint16_t port) : FrameClient(port, 70000) {}
    // The answer to the changes, or none within the time-out.
    std::optional<TChangesAnswer> Change(const std::string &document, int timeoutMs = 10000) {
        // The document's bytes are the whole payload, with no terminator. A time-out and an answer
        // that ReadChangesAnswer cannot parse both give nullopt, so callers cannot tell them
        // apart.
        Send(kFrameConfigChanges, std::vector<unsigned char>(document.begin(), document.end()));
        TChangesAnswer answer;
        if (!Next(kFrameConfigChanges, timeoutMs) || !ReadChangesAnswer(in_.Payload(), in_.Length(), answer))
            return std::nullopt;
        return answer;
    }
    // Asks with an empty payload and returns the served document as raw bytes. A time-out gives an
    // empty string, which callers treat as failure.
    std::string MainDocument() {
        Send(kFrameMainDefinitions);
        if (!Next(kFrameMainDefinitions)) return {};
        return std::string(reinterpret_cast<const char *>(in_.Payload()), in_.Length());
    }
};

// Joins the elements without escaping or checking them. For example, {"<a/>"} gives
// "<Changes><a/></Changes>", and an empty list gives "<Changes></Changes>".
std::string Changes(const std::vector<std::string> &elements) {
    std::string doc = "<Changes>";
    for (const std::string &e : elements) doc += e;
    return doc + "</Changes>";
}

// Unit `id` of the fixture's type 1 (two inputs, one output) at a bus address, with channel
// ids id*10+1 .. id*10+3, as the installation form's Finish sends it.
std::vector<std::string> NewUnit(int id, int address) {
    // Channel ids come from appending the digits 1, 2 and 3 to the decimal id, so id 4 gives 41,
    // 42 and 43, which is id*10+k for non-negative ids. The Phdev element always comes first, and
    // the poison test relies on that when it sends front() alone.
    const std::string u = std::to_string(id);
    return {"<Phdev id=\"" + u + "\" typeID=\"1\" MBaddr=\"" + std::to_string(address) +
                "\" delFlag=\"False\" AddDate=\"5/6/2025 10:00:00 AM\" DelDate=\"12/30/1899\" name=\"New " + u + "\"/>",
            "<InUnit id=\"" + u + "1\" parID=\"" + u + "\" Deleted=\"False\" UState=\"0\" IDReg=\"1\" name=\"T " + u +
                "\" InUnitID=\"-1\" STDpoint=\"False\" PointValue=\"10\" PhUnit=\"C\" min=\"0.000000\" max=\"90.000000\" disp=\"0\"/>",
            "<InUnit id=\"" + u + "2\" parID=\"" + u + "\" Deleted=\"False\" UState=\"0\" IDReg=\"2\" name=\"P " + u +
                "\" InUnitID=\"-1\" STDpoint=\"False\" PointValue=\"100\" PhUnit=\"bar\" min=\"0.000000\" max=\"6.000000\" disp=\"1\"/>",
            "<OutUnit id=\"" + u + "3\" parID=\"" + u + "\" Deleted=\"False\" IDReg=\"3\" name=\"V " + u +
                "\" InUnitID=\"-1\" STDpoint=\"True\" SemValue=\"0\"/>"};
}

// The decoded text is thrown away; only the decoder's error flag matters. An empty string counts
// as valid.
bool ValidUtf8(const std::string &text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// The first column of the first row, as the sqlite3 program reads it from the configuration
// database.
QString SqliteValue(const QString &dir, const QString &sql) {
    // Reads through a separate sqlite3 process, so it sees only what reached the file. It waits at
    // most ten seconds and returns an empty string if the program is missing, fails or prints
    // nothing.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dir + QStringLiteral("/config.sqlite"), sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// -1 means the database did not open or has no row for the channel.
double StoredMax(const QString &dir, std::int32_t channelId) {
    double max = -1;
    {
        // db and q live in the inner block so both are destroyed before removeDatabase. Otherwise
        // Qt would warn that the "peek-changes" connection is still in use, and the next call
        // would reuse a live name.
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
    // Received is 4 because the Group is not counted. Applied is 3 because the InUnit under parID
    // 9 finds no unit.
    EXPECT_EQ(result.Received, 4);  // a group is no change element
    EXPECT_EQ(result.Applied, 3);
    pugi::xml_document doc;
    const pugi::xml_node root = Parsed(doc, main);
    // Both Phdev elements have id 1: the first keeps its name and the second takes the change.
    const pugi::xml_node first = root.child("Phdev"), second = first.next_sibling("Phdev");
    EXPECT_STREQ(first.attribute("name").value(), "Boiler");
    EXPECT_STREQ(second.attribute("name").value(), "Renamed");  // the last unit with the id
    // The change carried only max, so the channel keeps its name "P". The channel with IDReg 1
    // also keeps its max.
    const pugi::xml_node pressure = root.find_child_by_attribute("InUnit", "IDReg", "2");
    EXPECT_STREQ(pressure.attribute("max").value(), "8.500000");
    EXPECT_STREQ(pressure.attribute("name").value(), "P");
    EXPECT_STREQ(root.find_child_by_attribute("InUnit", "IDReg", "1").attribute("max").value(), "90.000000");
    // An attribute the output lacked is added, not only replaced.
    EXPECT_STREQ(root.child("OutUnit").attribute("InUnitID").value(), "12");

    // A document in Latin-1 keeps its other texts; the result says it is UTF-8.
    std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        "<MainDefinitions><Phdev id=\"1\" name=\"K\xf6" "rte\"/>"
                        "<InUnit parID=\"1\" IDReg=\"1\" name=\"x\"/></MainDefinitions>";
    // The document declares ISO-8859-1 and the change is UTF-8. After the merge the whole text is
    // UTF-8, so the one Latin-1 byte of the unit name becomes a two-byte sequence, as the checks
    // below show.
    ASSERT_TRUE(MergeConfigChanges(latin, "<Changes><InUnit parID=\"1\" IDReg=\"1\" name=\"T \xc2\xb0" "C\"/></Changes>"));
    EXPECT_NE(latin.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(latin.find("K\xc3\xb6" "rte"), std::string::npos);
    EXPECT_NE(latin.find("T \xc2\xb0" "C"), std::string::npos);

    // An unparsable main document makes the merge return false and leaves the string exactly as it
    // was.
    std::string broken = "<MainDefinitions>";
    EXPECT_FALSE(MergeConfigChanges(broken, "<Changes/>"));
    EXPECT_EQ(broken, "<MainDefinitions>");
}

TEST(ConfigChanges, OutboxKeepsOneElementPerObjectAndConfirmsOnlyWhatDidNotChangeSince) {
    TConfigOutbox box;
    // A second Put with the same key replaces the first element, so three Puts leave two entries.
    box.Put({TConfigOutbox::InUnit, 11}, "<InUnit id=\"11\" max=\"1\"/>\n");
    box.Put({TConfigOutbox::InUnit, 12}, "<InUnit id=\"12\"/>\n");
    box.Put({TConfigOutbox::InUnit, 11}, "<InUnit id=\"11\" max=\"2\"/>\n");
    EXPECT_EQ(box.Count(), 2u);
    const TConfigOutbox::Batch first = box.Take(1);  // too small: still one element
    ASSERT_EQ(first.Sent.size(), 1u);
    // The element that goes out is the replacing one, with max="2".
    EXPECT_NE(first.Document.find("max=\"2\""), std::string::npos);

    // Key 12 is put again between Take and Confirm. Confirm clears only entries unchanged since
    // the batch was taken, so the newer text of 12 stays pending and channel 11 is cleared.
    const TConfigOutbox::Batch all = box.Take(100000);
    box.Put({TConfigOutbox::InUnit, 12}, "<InUnit id=\"12\" name=\"newer\"/>\n");
    box.Confirm(all);
    EXPECT_EQ(box.Count(), 1u);
    EXPECT_NE(box.Document().find("newer"), std::string::npos);
}

namespace {

// A unit of the fixture's sensor type (2 inputs, 1 output) found at the address and adopted.
TUnitV4 *InstallSensor(TMainDBParamsV4 &root, int address) {
    // NextUnitId is set first so the detected unit gets an id that Units has not used. If
    // detection gives null, nothing is moved; otherwise the unit is taken from FoundUnits and
    // adopted by Units.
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
        TtypeXMLstor::Load(FixtureBytes("types.xml"), types);
        root.MainDB.Load(root, FixtureBytes("main.xml"));
        // An edit of an installed channel is pending before the unit is installed.
        root.Store()->SaveInUnit(*root.Units.FindInUnit(11));
        TUnitV4 *unit = InstallSensor(root, 7);
        ASSERT_NE(unit, nullptr);
        unitId = unit->UnitId;
        // Two outbox entries follow: the earlier edit of channel 11, and the new unit under one
        // NewUnit key.
        EXPECT_EQ(root.MainDB.SaveNewUnit(*unit), 0);
        EXPECT_EQ(root.MainDB.Changes().Count(), 2u);

        // A frame too small for the unit still carries all of it, and it comes first.
        const TConfigOutbox::Batch first = root.MainDB.Changes().Take(1);
        ASSERT_EQ(first.Sent.size(), 1u);
        // The new unit's entry goes out before the channel 11 edit that was put earlier.
        EXPECT_EQ(first.Sent[0].first, (TConfigOutbox::Key{TConfigOutbox::NewUnit, unitId}));
        EXPECT_EQ(first.Elements(), 4);  // the unit, two inputs, one output
        pugi::xml_document doc;
        const pugi::xml_node changes = Parsed(doc, first.Document);
        EXPECT_EQ(changes.first_child().attribute("id").as_int(), unitId);
        EXPECT_STREQ(changes.first_child().name(), "Phdev");
        EXPECT_EQ(changes.first_child().attribute("MBaddr").as_int(), 7);
        int channels = 0;
        // Every element after the Phdev must belong to the new unit, and the three are counted.
        for (pugi::xml_node c = changes.first_child().next_sibling(); c; c = c.next_sibling()) {
            EXPECT_EQ(c.attribute("parID").as_int(), unitId);
            ++channels;
        }
        EXPECT_EQ(channels, 3);
        const TConfigOutbox::Batch all = root.MainDB.Changes().Take(100000);
        // Five elements: the four of the new unit and the one of channel 11.
        EXPECT_EQ(all.Elements(), 5);
        bundle = all.Document;
    }
    // The new unit is also written to the local tables: its bus address and three channel rows.
    EXPECT_EQ(SqliteValue(dir, QStringLiteral("select Adr from PhDevs where IDPhDev=%1").arg(unitId)), QStringLiteral("7"));
    EXPECT_EQ(SqliteValue(dir, QStringLiteral("select count(*) from LogDevs where IDPhDev=%1").arg(unitId)),
              QStringLiteral("3"));

    // A restarted terminal reads the pending unit back whole.
    {
        TTypeListV4 types;
        TMainDBParamsV4 root(dir, types);
        // A new root on the same directory rebuilds the pending document from the database byte
        // for byte.
        EXPECT_EQ(root.MainDB.Changes().Document(), bundle);
    }

    // Laid over a document without it, the terminal's merge adds the unit and its channels;
    // the server's merge (no new units) leaves the document as it was.
    std::string served = FixtureBytes("main.xml").toStdString(), merged = served;
    TMergeResult result;
    // The fourth argument true lets the merge add units missing from the document, as the terminal
    // needs. Without it only the edit of the existing channel 11 applies.
    ASSERT_TRUE(MergeConfigChanges(merged, bundle, &result, true));
    EXPECT_EQ(result.Received, 5);
    EXPECT_EQ(result.Applied, 5);
    std::string untouched = served;
    ASSERT_TRUE(MergeConfigChanges(untouched, bundle, &result));
    EXPECT_EQ(result.Applied, 1);  // the edit of channel 11 only
    TTypeListV4 types;
    TMainDBParamsV4 fresh(FreshDir(QStringLiteral("changes-new-unit-load")), types);
    TtypeXMLstor::Load(FixtureBytes("types.xml"), types);
    LoadMainDefinitions(fresh, QByteArray::fromStdString(merged));
    const TUnitV4 *loaded = fresh.Units.FindUnit(unitId);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->MBAddress, 7);
    EXPECT_EQ(loaded->InUnits().size(), 2u);
    // Loading replaces the installation rather than adding to it, so the document without the unit
    // removes the unit that was loaded before.
    LoadMainDefinitions(fresh, QByteArray::fromStdString(untouched));
    EXPECT_EQ(fresh.Units.FindUnit(unitId), nullptr);
}

TEST(ConfigChangesAgainstServer, EditedLimitsReachTheServerAndTheNextLogOnOfAnyTerminal) {
    // The status log is shared across tests, so it is cleared before counting the lines this test
    // expects.
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    const QString dir = FreshDir(QStringLiteral("changes-confirmed"));
    {
        Terminal t(dir);
        ASSERT_TRUE(t.LogOn(server));
        TInUnitV4 *boiler = t.Channel(11);
        ASSERT_NE(boiler, nullptr);
        boiler->Max = 55.5;
        boiler->Min = -5;
        EXPECT_EQ(t.root.Store()->SaveInUnit(*boiler), -1);  // no row yet: inserted now
        // The server's answer clears the outbox, so Empty is checked only after the stored line
        // appears.
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly(QStringLiteral("Configuration change stored on the server (1).")); }));
        EXPECT_TRUE(t.root.MainDB.Changes().Empty());
    }
    // Read after the terminal is destroyed: the edit is in its local database.
    EXPECT_DOUBLE_EQ(StoredMax(dir, 11), 55.5);

    // Another terminal with a database of its own.
    Terminal other(FreshDir(QStringLiteral("changes-other")));
    // A fresh directory has no local changes, so this terminal sees only what the server serves.
    ASSERT_TRUE(other.LogOn(server));
    EXPECT_DOUBLE_EQ(other.Channel(11)->Max, 55.5);
    EXPECT_DOUBLE_EQ(other.Channel(11)->Min, -5);
    // Channel 12 was not edited and keeps the fixture's maximum.
    EXPECT_DOUBLE_EQ(other.Channel(12)->Max, 6);
}

TEST(ConfigChangesAgainstServer, ServerWithoutTheRequestLeavesTheChangeLocalAcrossRestarts) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    // --ignore-changes leaves changes frames unanswered, and no engineer account is given.
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.1"), QStringLiteral("--ignore-changes")}));
    const QString dir = FreshDir(QStringLiteral("changes-local"));
    const QString unanswered = QStringLiteral("The server did not confirm the configuration changes; they are kept locally.");
    std::int32_t installedId = 0;
    {
        Terminal t(dir);
        // A 300 ms repeat period makes the missing answer show up soon.
        ASSERT_TRUE(t.LogOn(server, 300));
        t.Channel(21)->Max = 12.25;
        t.root.Store()->SaveInUnit(*t.Channel(21));
        // A unit this terminal installed, with its channels.
        TUnitV4 *unit = InstallSensor(t.root, 7);
        ASSERT_NE(unit, nullptr);
        installedId = unit->UnitId;
        t.root.MainDB.SaveNewUnit(*unit);
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly(unanswered); }));
        // Neither the channel edit nor the new unit is cleared without an answer.
        EXPECT_EQ(t.root.MainDB.Changes().Count(), 2u);
        EXPECT_TRUE(t.client->IsConnected());  // the terminal keeps working
        EXPECT_TRUE(WaitUntil([&] { return t.Channel(11)->GetTime(0) > 0; }));
    }
    TStatusLog::Instance().Clear();
    // The restarted terminal reads the pending entries from the same directory and lays them over
    // what the server serves.
    Terminal restarted(dir);
    ASSERT_TRUE(restarted.LogOn(server, 300));
    EXPECT_DOUBLE_EQ(restarted.Channel(21)->Max, 12.25);
    const TUnitV4 *kept = restarted.root.Units.FindUnitByAddress(7);
    ASSERT_NE(kept, nullptr) << "the installed unit stays on this terminal";
    EXPECT_EQ(kept->UnitId, installedId);
    EXPECT_EQ(kept->InUnits().size(), 2u);
    // Five elements: the edit of channel 21, plus the new unit's Phdev and its three channels.
    EXPECT_TRUE(LoggedExactly(QStringLiteral("5 local configuration changes laid over the main definitions.")));
    // A terminal without those changes sees what the server has.
    Terminal other(FreshDir(QStringLiteral("changes-local-other")));
    ASSERT_TRUE(other.LogOn(server, 300));
    // Without the local changes, channel 21 has the server's own maximum.
    EXPECT_DOUBLE_EQ(other.Channel(21)->Max, 40);
    EXPECT_EQ(other.root.Units.FindUnitByAddress(7), nullptr);
}

TEST(ConfigChangesAgainstServer, PoisonBeforeAndAfterLogOnNeverReachesATerminal) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    const std::string poison = R"(<Changes><InUnit parID="1" IDReg="1" min="abc"/></Changes>)";
    // A client that never logs on gets no answer within 1.5 s, and the server prints that it
    // ignored the frame.
    ChangesClient stranger(server.Port());
    EXPECT_FALSE(stranger.Change(poison, 1500)) << "no answer without a log-on";
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("configuration changes before log-on ignored")));

    ChangesClient client(server.Port());
    ASSERT_TRUE(client.LogOnAsEngineer());
    struct Case {
        std::string Element;
        const char *Reason;
    } cases[] = {
        {R"(<InUnit parID="1" IDReg="1" min="abc"/>)", "\"min\" is not a number"},
        {R"(<InUnit parID="1" IDReg="1" Deleted="maybe"/>)", "\"Deleted\" is not a boolean"},
        {R"(<InUnit parID="1" IDReg="2" disp="1.5"/>)", "\"disp\" is not an integer"},
        {R"(<Phdev id="1" AddDate="13/45/2024"/>)", "\"AddDate\" is not a date-time"},
        {R"(<Phdev id="1" typeID="7"/>)", "cannot change"},
        {R"(<Phdev id="2" MBaddr="1"/>)", "taken by unit 1"},
        {R"(<InUnit parID="1" IDReg="2" id="21"/>)", "taken by another channel"},
        {R"(<InUnit parID="1" IDReg="1" Junk="x"/>)", "\"Junk\" is not one"},
        {"<InUnit parID=\"1\" IDReg=\"1\" name=\"" + std::string(2000, 'x') + "\"/>", "longer than 1024"},
        {R"(<InUnit parID="1" IDReg="1" name="a&#1;b"/>)", "control character"},
        {R"(<InUnit parID="9" IDReg="1" max="1"/>)", "there is no unit 9"},
        {R"(<InUnit parID="1" IDReg="7" max="1"/>)", "no input channel with register 7"},
        {R"(<Group id="1" name="x"/>)", "not a change"},
        {NewUnit(8, 8).front(), "lacks its input channel"},
    };
    std::vector<std::string> elements;
    for (const Case &c : cases) elements.push_back(c.Element);
    // The one valid element goes in the middle, so refusals after it are shifted by one. With 14
    // cases good is 7: case 7 sits at index 8 and the valid element at index 7.
    const std::size_t good = elements.size() / 2;
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(good), R"(<InUnit parID="1" IDReg="1" max="77.5"/>)");
    const std::optional<TChangesAnswer> answer = client.Change(Changes(elements));
    ASSERT_TRUE(answer);
    // Received counts all 15 elements, the Group included, and Refused lists exactly the 14 cases
    // in their order.
    EXPECT_EQ(answer->Received, elements.size());
    EXPECT_EQ(answer->Applied, 1u);
    ASSERT_TRUE(answer->HasList);
    ASSERT_EQ(answer->Refused.size(), std::size(cases));
    for (std::size_t i = 0; i < answer->Refused.size(); ++i) {
        // Maps the case number back to its index in the sent document, skipping the valid element.
        const std::size_t index = i < good ? i : i + 1;
        EXPECT_EQ(answer->Refused[i].Index, index);
        EXPECT_NE(answer->Refused[i].Reason.find(cases[i].Reason), std::string::npos)
            << cases[i].Element.substr(0, 80) << ": " << answer->Refused[i].Reason;
    }

    // A terminal that comes now loads the installation and gets values.
    Terminal t(FreshDir(QStringLiteral("changes-after-poison")));
    ASSERT_TRUE(t.LogOn(server));
    // After the refusals the installation still loads and sends values. Only max changed; min and
    // the name keep the fixture's values.
    EXPECT_GT(t.Channel(11)->GetTime(0), 0);
    EXPECT_DOUBLE_EQ(t.Channel(11)->Max, 77.5);
    EXPECT_DOUBLE_EQ(t.Channel(11)->Min, 10);
    EXPECT_EQ(t.Channel(11)->Name, QStringLiteral("Boiler temperature"));
}

TEST(ConfigChangesAgainstServer, ChangesAreReadInTheirDeclaredEncodingAndServedAsUtf8) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    ChangesClient client(server.Port());
    ASSERT_TRUE(client.LogOnAsEngineer());

    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                               "<Changes><InUnit parID=\"1\" IDReg=\"1\" name=\"Caf\xe9\"/></Changes>";
    std::optional<TChangesAnswer> answer = client.Change(latin1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Applied, 1u);

    // UTF-16LE with a byte-order mark. toStdString copies by size, so the zero bytes of the wide
    // text stay in the payload.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                                        "<Changes><InUnit parID=\"1\" IDReg=\"2\" PhUnit=\"\u00b0C\"/></Changes>"));
    answer = client.Change(wide.toStdString());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Received, 1u);
    EXPECT_EQ(answer->Applied, 1u);

    // Bytes that are not UTF-8 in a document that says nothing else are refused.
    answer = client.Change("<Changes><InUnit parID=\"2\" IDReg=\"1\" name=\"Caf\xe9\"/></Changes>");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Applied, 0u);
    ASSERT_EQ(answer->Refused.size(), 1u);
    EXPECT_NE(answer->Refused[0].Reason.find("UTF-8"), std::string::npos);

    // The served document must be UTF-8 and hold both accepted texts in UTF-8 form, whatever
    // encoding they came in.
    const std::string served = client.MainDocument();
    EXPECT_TRUE(ValidUtf8(served));
    EXPECT_NE(served.find("Caf\xc3\xa9"), std::string::npos);
    EXPECT_NE(served.find("\xc2\xb0" "C"), std::string::npos);
    Terminal t(FreshDir(QStringLiteral("changes-encodings")));
    ASSERT_TRUE(t.LogOn(server));
    EXPECT_EQ(t.Channel(11)->Name, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(t.Channel(12)->PhUnit, QStringLiteral("\u00b0C"));
    // The refused change aimed at unit 2, so channel 21 keeps its fixture name.
    EXPECT_EQ(t.Channel(21)->Name, QStringLiteral("Tank temperature"));
}

TEST(ConfigChangesAgainstServer, ChangesAndNewUnitsSurviveARestartWithTheSameBases) {
    const QString bases = FreshDir(QStringLiteral("changes-kept"));
    std::size_t sent = 0;
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--bases"), bases, QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
        // A fresh --bases directory starts with no kept changes.
        ASSERT_TRUE(server.WaitForOutput(QStringLiteral("configuration changes: none kept yet")));
        ChangesClient client(server.Port());
        ASSERT_TRUE(client.LogOnAsEngineer());
        // Thirteen elements: the edit at index 0, unit 4 at 1..4, unit 5 at 5..8 and unit 6 at
        // 9..12.
        std::vector<std::string> elements{R"(<InUnit parID="1" IDReg="1" max="66.25"/>)"};
        for (const auto &[id, address] : {std::pair{4, 5}, std::pair{5, 5}, std::pair{6, 3}})
            for (const std::string &e : NewUnit(id, address)) elements.push_back(e);
        sent = elements.size();
        const std::optional<TChangesAnswer> answer = client.Change(Changes(elements));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Received, sent);
        // Unit 5 wants the address unit 4 took; unit 6 the one of the removed unit 3, which is free.
        EXPECT_EQ(answer->Applied, sent - 4);
        ASSERT_EQ(answer->Refused.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // All four elements of unit 5 are refused, its channels as well as its Phdev, because
            // both ask for bus address 5.
            EXPECT_EQ(answer->Refused[i].Index, 5 + i);
            EXPECT_NE(answer->Refused[i].Reason.find("bus address 5 is taken by unit 4"), std::string::npos);
        }
    }  // the server is stopped
    // The accepted changes are kept in this file under --bases after the server stops.
    EXPECT_TRUE(QFile::exists(bases + QStringLiteral("/configuration-changes.xml")));

    ServerProcess restarted;
    ASSERT_TRUE(restarted.Start(QStringList{QStringLiteral("--bases"), bases, QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    // A restart reads back all 9 kept changes and applies every one.
    EXPECT_TRUE(restarted.WaitForOutput(QStringLiteral("configuration changes: %1 of %1 from").arg(sent - 4)));
    Terminal t(FreshDir(QStringLiteral("changes-kept-terminal")));
    ASSERT_TRUE(t.LogOn(restarted));
    EXPECT_DOUBLE_EQ(t.Channel(11)->Max, 66.25);
    for (const auto &[id, address] : {std::pair{4, 5}, std::pair{6, 3}}) {
        const TUnitV4 *unit = t.root.Units.FindUnit(id);
        ASSERT_NE(unit, nullptr) << id;
        EXPECT_EQ(unit->MBAddress, address);
        EXPECT_FALSE(unit->Deleted());
        ASSERT_NE(t.Channel(id * 10 + 1), nullptr);
        EXPECT_EQ(t.Channel(id * 10 + 2)->Name, QStringLiteral("P %1").arg(id));
    }
    // The refused unit never reaches a terminal.
    EXPECT_EQ(t.root.Units.FindUnit(5), nullptr);
}

TEST(ConfigChangesAgainstServer, JunkFramesDoNotGrowTheServedDocument) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    ChangesClient client(server.Port());
    ASSERT_TRUE(client.LogOnAsEngineer());
    const std::size_t before = client.MainDocument().size();
    const std::string filler(900, 'y');
    for (int frame = 0; frame < 20; ++frame) {
        std::vector<std::string> elements;
        std::size_t bytes = 0;
        // Each frame is filled to at least 58000 bytes. The elements alternate: unknown attributes
        // on a real channel, units the installation lacks, and Group elements. None of these may
        // add to the served document.
        for (int i = 0; bytes < 58000; ++i) {
            // Unknown attributes, objects the installation lacks, elements of other kinds.
            const std::string e = i % 3 == 0   ? "<InUnit parID=\"1\" IDReg=\"1\" x" + std::to_string(i) + "=\"" + filler + "\"/>"
                                  : i % 3 == 1 ? "<Phdev id=\"" + std::to_string(1000 + i) + "\" name=\"" + filler + "\"/>"
                                               : "<Group id=\"" + std::to_string(i) + "\" name=\"" + filler + "\"/>";
            bytes += e.size();
            elements.push_back(e);
        }
        // One real rename per frame: it replaces, never adds.
        elements.push_back("<InUnit parID=\"1\" IDReg=\"1\" name=\"" + std::to_string(frame) + filler + "\"/>");
        const std::optional<TChangesAnswer> answer = client.Change(Changes(elements));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Applied, 1u);
    }
    // Twenty renames of one channel may grow the document by at most one name's worth plus 100
    // bytes, since each rename replaces the last.
    EXPECT_LE(client.MainDocument().size(), before + filler.size() + 100);
}

namespace {

// A terminal whose server is the test: it loads the fixture installation and then reads the
// changes the terminal sends and answers them as the test says.
struct ScriptedServerTerminal {
    explicit ScriptedServerTerminal(const QString &dir) : t(dir) {}
    // Edits of earlier runs: the installation as the last log-on left it, and pending changes
    // of these channels, which go out in one frame once the terminal is connected.
    void EditBeforeConnecting(const std::vector<std::int32_t> &channels) {
        // Loads the fixture straight into root without a server and saves the listed channels so
        // that they are pending. The order of the list gives their indices in the first frame.
        TtypeXMLstor::Load(FixtureBytes("types.xml"), t.types);
        LoadMainDefinitions(t.root, FixtureBytes("main.xml"));
        for (std::int32_t id : channels) t.root.Store()->SaveInUnit(*t.Channel(id));
    }
    bool Connect() {
        t.client = std::make_unique<TtcpClient>(&t.root, &t.port, &t.hub);
        t.client->SetRepeatPeriodMs(2000);
        // The handle thread starts at phTypes, so the scripted peer only has to send the
        // definitions, not answer a log-on.
        t.client->HandleThread().SetStartPhase(TClientHandleThread::phTypes);
        if (!t.client->Connect(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 81) || !peer.Accept() ||
            !SendFixtureDefinitions(peer, *t.client))
            return false;
        // After the definitions the peer sends a current-values frame; only then is phRunning
        // awaited.
        peer.Send(kFrameCurrentValues, {0, 0, 0, 0});
        return WaitUntil([&] { return t.client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; });
    }
    // The elements of the next changes frame, or -1 when none comes in time.
    int NextChanges(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until)
            if (peer.Next(100) && peer.In().Type() == kFrameConfigChanges) {
                pugi::xml_document doc;
                doc.load_buffer(peer.In().Payload(), peer.In().Length());
                int n = 0;
                for (pugi::xml_node e : doc.document_element().children()) n += e.type() == pugi::node_element;
                return n;
            }
        return -1;
    }
    void Answer(const TChangesAnswer &answer) {
        // Writes the answer into the peer's out frame and sends it as the reply to the terminal's
        // changes.
        PutChangesAnswer(peer.Out(), answer, 500000);
        peer.Send();
    }

    ScriptedPeer peer;
    // Declared after peer, so the terminal and its client are destroyed before the peer's socket.
    Terminal t;
};

}  // namespace

TEST(ConfigChangesAnswer, CountsAreJudgedAgainstWhatWasSent) {
    using R = TChangesAnswer::Refusal;
    struct Row {
        const char *Label;
        TChangesAnswer Answer;
        std::size_t Pending, Held;
        int Stored;         // "stored on the server" lines
        int NotApplied;     // error lines naming an element
        bool Mismatch;      // the answer was taken as failed
    } rows[] = {
        {"none applied, named", {3, 0, true, {R{0, "r0"}, R{1, "r1"}, R{2, "r2"}}}, 3, 3, 0, 3, false},
        {"one refused", {3, 2, true, {R{1, "\"min\" is not a number"}}}, 1, 1, 1, 1, false},
        {"all applied, no list", {3, 3, false, {}}, 0, 0, 1, 0, false},
        {"a server that does not name them", {3, 1, false, {}}, 3, 3, 1, 3, false},
        {"more received than sent", {5, 5, false, {}}, 3, 0, 0, 0, true},
        {"applied above received", {3, 4, false, {}}, 3, 0, 0, 0, true},
        {"list that does not add up", {3, 1, true, {R{0, "x"}}}, 3, 0, 0, 0, true},
        {"list naming an element twice", {3, 1, true, {R{2, "x"}, R{2, "x"}}}, 3, 0, 0, 0, true},
    };
    int rowNumber = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Label);
        TStatusLog::Instance().Clear();
        // A fresh directory per row keeps one row's pending entries from reaching the next.
        ScriptedServerTerminal s(FreshDir(QStringLiteral("changes-answer-%1").arg(rowNumber++)));
        // Indices 0, 1 and 2 of the first frame are channels 11, 12 and 21.
        s.EditBeforeConnecting({11, 12, 21});
        ASSERT_TRUE(s.Connect());
        ASSERT_EQ(s.NextChanges(10000), 3);
        s.Answer(row.Answer);
        TConfigOutbox &box = s.t.root.MainDB.Changes();
        // For a failed answer, the row waits for its single error line; otherwise it waits until
        // the outbox counts settle.
        ASSERT_TRUE(WaitUntil([&] {
            return row.Mismatch ? LoggedCount(QStringLiteral("does not match the 3 sent"), TLogLevel::Error) == 1
                                : box.Count() == row.Pending && box.HeldCount() == row.Held;
        }));
        EXPECT_EQ(box.Count(), row.Pending);
        EXPECT_EQ(box.HeldCount(), row.Held);
        EXPECT_EQ(LoggedCount(QStringLiteral(" stored on the server ("), TLogLevel::Info), row.Stored);
        EXPECT_EQ(LoggedCount(QStringLiteral("The server did not apply the change of"), TLogLevel::Error), row.NotApplied);
        // Nothing goes out again on this connection until an element is edited again.
        EXPECT_EQ(s.NextChanges(1500), -1);
        // In the rows that name refusals, index 1 is refused, which is channel 12. Saving it again
        // sends exactly that one element.
        if (row.NotApplied > 0 && row.Answer.HasList) {
            EXPECT_TRUE(LoggedCount(QStringLiteral("channel 12 \"Boiler pressure\""), TLogLevel::Error) == 1);
            s.t.root.Store()->SaveInUnit(*s.t.Channel(12));
            EXPECT_EQ(s.NextChanges(10000), 1);
        }
    }
}

TEST(ConfigChangesAgainstServer, ChangeTheServerRefusesIsNamedAndKeptUntilEditedAgain) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    Terminal t(FreshDir(QStringLiteral("changes-refused")));
    ASSERT_TRUE(t.LogOn(server));
    TInUnitV4 *boiler = t.Channel(11);
    // 1500 characters exceed the server's 1024-character limit, so the change comes back refused
    // and is held.
    boiler->Name = QString(1500, QLatin1Char('n'));
    t.root.Store()->SaveInUnit(*boiler);
    ASSERT_TRUE(WaitUntil([&] { return t.root.MainDB.Changes().HeldCount() == 1; }));
    EXPECT_EQ(LoggedCount(QStringLiteral("did not apply the change of channel 11"), TLogLevel::Error), 1);
    EXPECT_EQ(LoggedCount(QStringLiteral("longer than 1024 characters"), TLogLevel::Error), 1);
    EXPECT_EQ(LoggedCount(QStringLiteral("stored on the server"), TLogLevel::Info), 0);

    // A new edit of the held channel releases it; the valid name is stored and the outbox empties.
    boiler->Name = QStringLiteral("Boiler flow temperature");
    t.root.Store()->SaveInUnit(*boiler);
    ASSERT_TRUE(WaitUntil([&] { return t.root.MainDB.Changes().Empty(); }));
    EXPECT_EQ(LoggedCount(QStringLiteral("Configuration change stored on the server (1)."), TLogLevel::Info), 1);
    Terminal other(FreshDir(QStringLiteral("changes-refused-other")));
    ASSERT_TRUE(other.LogOn(server));
    EXPECT_EQ(other.Channel(11)->Name, QStringLiteral("Boiler flow temperature"));
}

TEST(ConfigChangesAgainstServer, NonsenseIsRefusedWithItsReasonAndNothingOfItIsKept) {
    const QString bases = FreshDir(QStringLiteral("changes-nonsense"));
    const QStringList args = QStringList{QStringLiteral("--bases"), bases, QStringLiteral("--period"), QStringLiteral("0.1")}
                             << EngineerAccount();
    // Seven thousand nested elements inside one change, which must be refused as content of the
    // element.
    std::string nested = R"(<InUnit parID="1" IDReg="1" name="deep">)";
    for (int i = 0; i < 7000; ++i) nested += "<a>";
    for (int i = 0; i < 7000; ++i) nested += "</a>";
    nested += "</InUnit>";
    struct Case {
        std::string Document;
        const char *Reason;
    } cases[] = {
        {Changes({R"(<InUnit parID="1" IDReg="1" max="inf"/>)"}), "\"max\" is not a finite number"},
        {Changes({R"(<InUnit parID="1" IDReg="2" min="-Infinity"/>)"}), "\"min\" is not a finite number"},
        {Changes({R"(<InUnit parID="1" IDReg="1" PointValue="0"/>)"}), "\"PointValue\" 0 is not a decimal divisor"},
        {Changes({R"(<InUnit parID="1" IDReg="1" PointValue="-2147483648"/>)"}), "is not a decimal divisor"},
        {Changes({R"(<InUnit parID="1" IDReg="1" PointValue="20"/>)"}), "\"PointValue\" 20 is not a decimal divisor"},
        {Changes({R"(<InUnit parID="1" IDReg="1" disp="2147483647"/>)"}), "\"disp\" 2147483647 is out of range"},
        {Changes({R"(<InUnit parID="1" IDReg="1" UState="99999"/>)"}), "\"UState\" 99999 is out of range"},
        {Changes({R"(<OutUnit parID="1" IDReg="3" InUnitID="-77"/>)"}), "\"InUnitID\" -77 is out of range"},
        {Changes({R"(<OutUnit parID="1" IDReg="3" InUnitID="99"/>)"}), "\"InUnitID\" 99 is no input channel"},
        {Changes({R"(<InUnit parID="1" IDReg="1" min="100" max="-100"/>)"}), "the minimum 100 is above the maximum -100"},
        // Only the minimum comes, above the maximum the channel has.
        {Changes({R"(<InUnit parID="1" IDReg="1" min="95"/>)"}), "the minimum 95 is above the maximum 90.000000"},
        {Changes({R"(<Phdev id="40" typeID="999" MBaddr="40" delFlag="False" AddDate="5/6/2025 10:00:00 AM" )"
                  R"(DelDate="12/30/1899" name="Nobody"/>)"}),
         "device type 999 is unknown"},
        {Changes({nested}), "holds attributes only, not the element \"a\""},
        {Changes({R"(<InUnit parID="1" IDReg="1">text</InUnit>)"}), "holds attributes only, not content"},
        {"<!DOCTYPE Changes [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]>"
         "<Changes><InUnit parID=\"1\" IDReg=\"1\" name=\"&lol2;\"/></Changes>",
         "declares a document type"},
    };
    std::string before;
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(args));
        ChangesClient client(server.Port());
        ASSERT_TRUE(client.LogOnAsEngineer());
        before = client.MainDocument();
        ASSERT_FALSE(before.empty());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Reason);
            const std::optional<TChangesAnswer> answer = client.Change(c.Document);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->Received, 1u);
            EXPECT_EQ(answer->Applied, 0u);
            ASSERT_EQ(answer->Refused.size(), 1u);
            EXPECT_NE(answer->Refused[0].Reason.find(c.Reason), std::string::npos) << answer->Refused[0].Reason;
        }
        // None of the refusals altered the served document.
        EXPECT_EQ(client.MainDocument(), before);
    }
    // Nothing was accepted, so no changes file was written under --bases.
    EXPECT_FALSE(QFile::exists(bases + QStringLiteral("/configuration-changes.xml")));
    ServerProcess restarted;
    ASSERT_TRUE(restarted.Start(args));
    EXPECT_TRUE(restarted.WaitForOutput(QStringLiteral("configuration changes: none kept yet")));
    ChangesClient client(restarted.Port());
    ASSERT_TRUE(client.LogOnAsEngineer());
    EXPECT_EQ(client.MainDocument(), before);
}

namespace {

// Saves the unit and every channel of it, as the devices page does after an edit of one.
void StoreWholeUnit(TMainDBParamsV4 &root, std::int32_t unitId) {
    TUnitV4 *unit = root.Units.FindUnit(unitId);
    ASSERT_NE(unit, nullptr);
    // Saves the unit and then every channel, whether changed or not. The tests then show that only
    // channels that differ go out.
    root.Store()->SaveUnit(*unit);
    for (const auto &ch : unit->InUnits()) root.Store()->SaveInUnit(*ch);
    for (const auto &out : unit->OutUnits()) root.Store()->SaveOutUnit(*out);
}

}  // namespace

TEST(ConfigChangesAgainstServer, TwoTerminalsEditingOneUnitKeepBothChanges) {
    TStatusLog::Instance().Clear();
    const QString bases = FreshDir(QStringLiteral("changes-two-bases"));
    const QStringList args = QStringList{QStringLiteral("--bases"), bases, QStringLiteral("--period"), QStringLiteral("0.1")}
                             << EngineerAccount();
    const QString dirA = FreshDir(QStringLiteral("changes-two-a"));
    // Held by pointer so it can be stopped before the restart with the same bases.
    auto server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start(args));
    Terminal a(dirA), b(FreshDir(QStringLiteral("changes-two-b")));
    ASSERT_TRUE(a.LogOn(*server));
    ASSERT_TRUE(b.LogOn(*server));

    // A goes off line still showing the installation of its log-on.
    a.client.reset();
    b.Channel(11)->Name = QStringLiteral("Flow temperature");
    b.Channel(11)->Max = 50;
    // All three channels of unit 1 are saved, but only channel 11 differs, so one change is
    // stored.
    StoreWholeUnit(b.root, 1);
    ASSERT_TRUE(WaitUntil([&] { return b.root.MainDB.Changes().Empty(); }));
    EXPECT_EQ(LoggedCount(QStringLiteral("Configuration change stored on the server (1)."), TLogLevel::Info), 1)
        << "only the channel that changed goes out";

    // On the old names A sets the maximum of channel 12, and the one of channel 11 that B
    // changed meanwhile; the whole unit is stored.
    a.Channel(12)->Max = 7.5;
    a.Channel(11)->Max = 60;
    StoreWholeUnit(a.root, 1);
    // A still shows B's old values, and its two changed channels are pending.
    EXPECT_EQ(a.root.MainDB.Changes().Count(), 2u);
    ASSERT_TRUE(a.LogOn(*server));
    ASSERT_TRUE(WaitUntil([&] { return a.root.MainDB.Changes().Empty(); }));
    // The max of channel 11 is refused because B changed the channel meanwhile. The message
    // carries B's name for it, it is not counted as a "did not apply" error, and A is shown the
    // server's value again.
    EXPECT_EQ(LoggedCount(QStringLiteral("The change of channel 11 \"Flow temperature\" was refused: it was changed "
                                         "meanwhile on another terminal"),
                          TLogLevel::Error),
              1);
    EXPECT_EQ(LoggedCount(QStringLiteral("did not apply"), TLogLevel::Error), 0);
    EXPECT_EQ(a.Channel(11)->Name, QStringLiteral("Flow temperature"));
    EXPECT_DOUBLE_EQ(a.Channel(11)->Max, 50) << "shown again as the server has it";
    EXPECT_DOUBLE_EQ(a.Channel(12)->Max, 7.5);
    EXPECT_EQ(SqliteValue(dirA, QStringLiteral("select count(*) from other where Name like 'change:%'")), QStringLiteral("0"));
    // B learns A's maximum from the push.
    ASSERT_TRUE(WaitUntil([&] { return b.Channel(12)->Max == 7.5; }));

    // Both on line: a rename on B reaches A within one push, and the other way round.
    b.Channel(21)->Name = QStringLiteral("Tank top");
    StoreWholeUnit(b.root, 2);
    ASSERT_TRUE(WaitUntil([&] { return a.Channel(21)->Name == QStringLiteral("Tank top"); }));
    a.Channel(12)->Name = QStringLiteral("Boiler gauge");
    StoreWholeUnit(a.root, 1);
    ASSERT_TRUE(WaitUntil([&] { return b.Channel(12)->Name == QStringLiteral("Boiler gauge"); }));
    EXPECT_DOUBLE_EQ(b.Channel(11)->Max, 50);
    // At least three pushes were applied across A and B: A's maximum on B, B's rename on A and A's
    // rename on B.
    EXPECT_GE(LoggedCount(QStringLiteral("Configuration changes of another terminal applied (1)."), TLogLevel::Info), 3);
    // A unit B installs reaches A with every channel, and A can edit it at once.
    TUnitV4 *installed = InstallSensor(b.root, 9);
    ASSERT_NE(installed, nullptr);
    ASSERT_EQ(b.root.MainDB.SaveNewUnit(*installed), 0);
    // A learns of the unit by push, without logging on again.
    ASSERT_TRUE(WaitUntil([&] { return a.root.Units.FindUnitByAddress(9) != nullptr; }));
    TUnitV4 *seen = a.root.Units.FindUnitByAddress(9);
    EXPECT_EQ(seen->UnitId, installed->UnitId);
    ASSERT_EQ(seen->InUnits().size(), installed->InUnits().size());
    // The pushed unit's channels have the same ids and order as on the terminal that installed it,
    // so A's edit refers to the same channel on B.
    for (std::size_t i = 0; i < seen->InUnits().size(); ++i)
        EXPECT_EQ(seen->InUnits()[i]->ChannelId(), installed->InUnits()[i]->ChannelId());
    seen->InUnits()[0]->Name = QStringLiteral("Installed by B, named by A");
    StoreWholeUnit(a.root, seen->UnitId);
    const std::int32_t firstOfInstalled = installed->InUnits()[0]->ChannelId();
    ASSERT_TRUE(WaitUntil([&] { return b.Channel(firstOfInstalled)->Name == QStringLiteral("Installed by B, named by A"); }));
    EXPECT_EQ(LoggedCount(QStringLiteral("did not apply"), TLogLevel::Error), 0);

    // After a restart the revisions still hold: an edit on the first revision is refused.
    a.client.reset();
    // Both clients go off line before the server is stopped.
    b.client.reset();
    server.reset();
    ServerProcess restarted;
    ASSERT_TRUE(restarted.Start(args));
    Terminal c(FreshDir(QStringLiteral("changes-two-c")));
    ASSERT_TRUE(c.LogOn(restarted));
    EXPECT_EQ(c.Channel(11)->Name, QStringLiteral("Flow temperature"));
    EXPECT_DOUBLE_EQ(c.Channel(11)->Max, 50);
    EXPECT_DOUBLE_EQ(c.Channel(12)->Max, 7.5);
    EXPECT_EQ(c.Channel(12)->Name, QStringLiteral("Boiler gauge"));
    EXPECT_EQ(c.Channel(21)->Name, QStringLiteral("Tank top"));
    ChangesClient stale(restarted.Port());
    ASSERT_TRUE(stale.LogOnAsEngineer());
    // Three edits of channel 11 with revisions. max at revision 0 conflicts with the max changed
    // at revision 1. min at revision 1 applies because min never changed. Revision 9 is beyond any
    // the server knows and is refused.
    const std::optional<TChangesAnswer> answer =
        stale.Change(Changes({R"(<InUnit parID="1" IDReg="1" max="20" rev="0"/>)", R"(<InUnit parID="1" IDReg="1" min="1" rev="1"/>)",
                              R"(<InUnit parID="1" IDReg="1" min="2" rev="9"/>)"}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Applied, 1u) << "min was never changed since revision 1";
    ASSERT_EQ(answer->Refused.size(), 2u);
    EXPECT_NE(answer->Refused[0].Reason.find("changed meanwhile on another terminal (\"max\" at revision 1,"),
              std::string::npos)
        << answer->Refused[0].Reason;
    EXPECT_NE(answer->Refused[1].Reason.find("based on revision 9"), std::string::npos) << answer->Refused[1].Reason;
}

TEST(ConfigChangesPushed, APushIsLaidOverTheInstallationButNotOverWhatTheOperatorChangedMeanwhile) {
    TStatusLog::Instance().Clear();
    ScriptedServerTerminal s(FreshDir(QStringLiteral("changes-pushed")));
    ASSERT_TRUE(s.Connect());
    // The scripted peer plays the server and pushes another terminal's changes to the terminal.
    const auto push = [&](const std::string &document) {
        s.peer.Send(kFrameConfigPush, std::vector<unsigned char>(document.begin(), document.end()));
    };
    // The operator's new maximum of channel 11 is on its way; the server has not answered it.
    s.t.Channel(11)->Max = 77;
    s.t.root.Store()->SaveInUnit(*s.t.Channel(11));
    // The operator's maximum is sent as one element and left unanswered, so it stays pending.
    ASSERT_EQ(s.NextChanges(10000), 1);
    // Counts the window's load messages so far, to see that the push adds one.
    const std::size_t shownBefore = s.t.port.Count(WM_DEFINITIONS_LOADED);

    // Revision 1 for channel 11 and unit 2. The name applies, but max 99 does not replace the
    // operator's pending 77.
    push(Changes({R"(<InUnit parID="1" IDReg="1" name="Pushed name" max="99" rev="1"/>)",
                  R"(<Phdev id="2" name="Tank renamed" rev="1"/>)"}));
    ASSERT_TRUE(WaitUntil([&] { return s.t.Channel(11)->Name == QStringLiteral("Pushed name"); }));
    EXPECT_DOUBLE_EQ(s.t.Channel(11)->Max, 77) << "the operator's value stays until the server answers";
    EXPECT_EQ(s.t.root.Units.FindUnit(2)->Name, QStringLiteral("Tank renamed"));
    EXPECT_TRUE(WaitUntil([&] { return s.t.port.Count(WM_DEFINITIONS_LOADED) > shownBefore; }));

    // The same revision again is not applied twice; a later one is; nonsense is named and dropped.
    push(Changes({R"(<InUnit parID="1" IDReg="1" name="Stale" rev="1"/>)"}));
    // A truncated document, which is logged as malformed and dropped.
    push("<Changes><InUnit parID=\"1\"");
    // Revision 1 is new for channel 12, though channel 11 already had one, so the stale check is
    // made for each object. min applies and the infinite max is left out.
    push(Changes({R"(<InUnit parID="1" IDReg="2" min="-5" max="inf" rev="1"/>)"}));
    ASSERT_TRUE(WaitUntil([&] { return s.t.Channel(12)->Min == -5; }));
    EXPECT_DOUBLE_EQ(s.t.Channel(12)->Max, 6) << "a number that is no value is not taken";
    EXPECT_EQ(s.t.Channel(11)->Name, QStringLiteral("Pushed name"));
    // One applied line of 2 for the first push and one of 1 for the channel 12 push. The stale
    // push logs no applied line.
    EXPECT_EQ(LoggedCount(QStringLiteral("Configuration changes of another terminal applied (2)."), TLogLevel::Info), 1);
    EXPECT_EQ(LoggedCount(QStringLiteral("Configuration changes of another terminal applied (1)."), TLogLevel::Info), 1);
    EXPECT_EQ(LoggedCount(QStringLiteral("Malformed configuration changes of another terminal ignored"), TLogLevel::Error), 1);
}
