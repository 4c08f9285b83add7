// The configuration store and the alarm list working on a loaded installation.

#include "model/AlarmsList.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace mervalo;

namespace {

// Reads a file from the resource directory fixed at build time. If the file cannot be opened it
// gives an empty array, so a missing resource shows up later as a failed load rather than here.
QByteArray Resource(const char *name) {
    QFile file(QStringLiteral(MERVALO_RESOURCES_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own fresh directory, named after the test, and a root built on the demo type
// list with the demo main document loaded into it.
class StoreOnDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is constructed with the type list, so the list is filled before the root is
        // made.
        TtypeXMLstor::Load(Resource("demo/types.xml"), types);
        root = std::make_unique<TMainDBParamsV4>(
            test::FreshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())),
            types);
        // Load takes the root itself as well as the document bytes.
        root->MainDB.Load(*root, Resource("demo/main.xml"));
        // Stops the test in SetUp when the demo gave no units, so later lookups never run against
        // an empty model.
        ASSERT_GT(root->Units.Count(), 0);
    }
    void TearDown() override {
        // By now the handle made in Column has gone out of scope, so the named connection can be
        // dropped. The next test then starts with a new connection.
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    }

    // Runs a query on a separate connection and gives the first column of every row.
    QStringList Column(const QString &sql) {
        QStringList values;
        {
            // Reuses the "peek" connection if an earlier call in this test made it; otherwise adds
            // an SQLite connection under that name.
            QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("peek"))
                                  ? QSqlDatabase::database(QStringLiteral("peek"))
                                  : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            // Points at the store's own database file, so the test reads what the store wrote,
            // apart from the store's own connection.
            db.setDatabaseName(root->MainDB.DatabasePath());
            // The result of open is not checked; a failed open or query simply gives an empty
            // list.
            db.open();
            QSqlQuery q(db);
            // Also used for inserts, which return no rows and so give an empty list.
            q.exec(sql);
            while (q.next())
                values << q.value(0).toString();
        }
        return values;
    }

    // One alarm pass in the order these tests always use: begin, raise each given id, commit.
    void Pass(std::initializer_list<std::int32_t> raised) {
        root->Alarms.BeginPass();
        for (std::int32_t id : raised)
            root->Alarms.RaiseAlarm(id);
        root->Alarms.CommitPass();
    }

    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> root;
};

}  // namespace

// Unit 1 is renamed and saved twice. First it is saved before the database is opened and before it
// has a row: Save gives -1, and the change goes into the document text with its loaded AddDate
// unchanged. After a row is inserted, Save gives 0 and the name is in the table.
TEST_F(StoreOnDemo, UnitSavedBeforeItHasARowIsKeptInTheDocumentThenInTheDatabase) {
    TUnitV4 *boiler = root->Units.FindUnit(1);
    ASSERT_NE(boiler, nullptr);
    boiler->Name = QStringLiteral("Boiler 1 (renamed)");
    EXPECT_EQ(boiler->Save(), -1);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(root->MainDB.DocumentText().toStdString().c_str()));
    // The first Phdev element under MainDefinitions is expected to be unit 1.
    const pugi::xml_node element = doc.child("MainDefinitions").child("Phdev");
    EXPECT_EQ(element.attribute("id").as_int(), 1);
    EXPECT_STREQ(element.attribute("name").value(), "Boiler 1 (renamed)");
    EXPECT_STREQ(element.attribute("AddDate").value(), "3/2/2021 8:15:00 AM");

    ASSERT_TRUE(root->MainDB.Open());
    // A bare row, written through the separate connection, gives the next Save a row to update.
    Column(QStringLiteral("insert into PhDevs(IDPhDev) values(1)"));
    EXPECT_EQ(boiler->Save(), 0);
    EXPECT_EQ(Column(QStringLiteral("select Name from PhDevs where IDPhDev=1")),
              QStringList{QStringLiteral("Boiler 1 (renamed)")});
}

// Group 1 from the demo is saved, then changed (a channel added, a name set) and saved again. The
// member table must then hold one row per member, with no duplicate from the second save.
TEST_F(StoreOnDemo, LoadedGroupReachesTheDatabaseWithItsMembersOnce) {
    TGroup *group = root->Groups.FindGroup(1);
    ASSERT_NE(group, nullptr);
    ASSERT_GT(group->MemberCount(), 0);
    EXPECT_EQ(group->Save(), 0);
    // A successful save clears New, so the second Save takes the path for a stored group.
    EXPECT_FALSE(group->New);
    // A channel added later is stored by the group's own member step.
    group->AddChannel(root->Units.FindInUnit(17));
    group->Name = QStringLiteral("Boiler house west");
    EXPECT_EQ(group->Save(), 0);
    EXPECT_EQ(Column(QStringLiteral("select Name from Groups")), QStringList{QStringLiteral("Boiler house west")});
    // Equal counts mean each member has exactly one row after both saves.
    EXPECT_EQ(Column(QStringLiteral("select IDLogDev from GroupDevs where IDGroup=1")).size(), group->MemberCount());

    TInUnitV4 *first = group->Members().front()->Channel;
    // The removal is checked without another Save, so RemoveChannel must write its row change
    // itself.
    group->RemoveChannel(first);
    EXPECT_FALSE(Column(QStringLiteral("select IDLogDev from GroupDevs where IDGroup=1"))
                     .contains(QString::number(first->ChannelId())));
    root->Groups.DeleteGroup(group);
    // Only group 1 was ever stored in this test, so after DeleteGroup both tables must be empty
    // for it.
    EXPECT_TRUE(Column(QStringLiteral("select IDGroup from Groups")).isEmpty());
    EXPECT_TRUE(Column(QStringLiteral("select IDLogDev from GroupDevs where IDGroup=1")).isEmpty());
}

TEST_F(StoreOnDemo, ParametersAreWrittenUnderTheirNames) {
    // The integer is written under its name and read back as the text "19200".
    root->Params.Store->WriteParam(QStringLiteral("BaudRate"), 19200);
    EXPECT_EQ(Column(QStringLiteral("select Val from Params where Name='BaudRate'")),
              QStringList{QStringLiteral("19200")});
}

// The single output of unit 8 maps alarm 0 to 1 and alarm 1 to 5. After each pass its CurrValue
// must be the highest value among alarms that are both active and unacknowledged. PrevValue must
// hold the value from before ComputeOutput.
TEST_F(StoreOnDemo, AlarmOutputDrivesTheHighestUnacknowledgedValue) {
    TUnitV4 *siren = root->Units.FindUnit(8);
    ASSERT_NE(siren, nullptr);
    ASSERT_EQ(siren->AlarmUnits().size(), 1u);
    TAlarmUnitV4 &out = *siren->AlarmUnits().front();
    // Return value 0 means the alarm was added. The first two alarms added are taken as ids 0 and
    // 1, which the AlarmValues pairs below use.
    ASSERT_EQ(root->Alarms.AddAlarm(QStringLiteral("Boiler overheat"), {}), 0);
    ASSERT_EQ(root->Alarms.AddAlarm(QStringLiteral("Flue gas high"), {}), 0);
    // Each pair is {alarm id, output value}.
    out.AlarmValues = {{0, 1}, {1, 5}};

    // Trace of the third row: only alarm 0 is raised, and it is still acknowledged from the second
    // row; alarm 1 is inactive, so nothing counts and the level is 0. In the fourth row alarm 1 is
    // raised anew and is unacknowledged again, so the level is 5.
    const struct {
        std::initializer_list<std::int32_t> Raised;
        bool Acknowledge;
        std::int32_t Level;
    } passes[] = {
        {{0, 1}, false, 5},  // both active
        {{0, 1}, true, 0},   // acknowledged: switched off
        {{0}, false, 0},     // 5 goes away, 1 stays acknowledged
        {{0, 1}, false, 5},  // 5 returns unacknowledged
        {{}, false, 0},
    };
    for (const auto &p : passes) {
        Pass(p.Raised);
        if (p.Acknowledge)
            root->Alarms.AcknowledgeAll();
        // Kept so the check below can show that ComputeOutput moves the old CurrValue into
        // PrevValue.
        const std::int32_t before = out.CurrValue;
        out.ComputeOutput(root->Alarms);
        EXPECT_EQ(out.CurrValue, p.Level);
        EXPECT_EQ(out.PrevValue, before);
    }
}

// Channel 14 ties status 0 to alarm 0 and status -4 to alarm 1. A repeated assignment of the same
// status and alarm gives -1.
TEST_F(StoreOnDemo, ChannelRaisesOnlyTheAlarmsOfItsLiveNonZeroStatus) {
    TInUnitV4 *flow = root->Units.FindInUnit(14);
    ASSERT_NE(flow, nullptr);
    root->Alarms.AddAlarm(QStringLiteral("A"), {});
    root->Alarms.AddAlarm(QStringLiteral("B"), {});
    EXPECT_EQ(flow->AssignAlarm(0, 0), 0);
    EXPECT_EQ(flow->AssignAlarm(-4, 1), 0);
    EXPECT_EQ(flow->AssignAlarm(-4, 1), -1);

    // Stored without evaluation, the channel's status stays 0. Although alarm 0 is assigned to
    // that status, it must not be raised.
    flow->StoreServerValue(0, Now(), 0, 10);
    root->Alarms.BeginPass();
    flow->RaiseAlarms(root->Alarms);
    root->Alarms.CommitPass();
    EXPECT_FALSE(root->Alarms.IsActive(0));

    flow->StoreServerValue(0, Now(), 0, 1000);
    // After evaluation the value of 1000 must give the status tied to alarm 1, since only alarm 1
    // comes up.
    flow->EvaluateServerValue(0);
    root->Alarms.BeginPass();
    flow->RaiseAlarms(root->Alarms);
    root->Alarms.CommitPass();
    EXPECT_TRUE(root->Alarms.IsUnacknowledged(1));
    EXPECT_FALSE(root->Alarms.IsActive(0));
}

// Alarm 1 is deleted and the units are purged. Channel 14 must lose alarm 1 and be the only
// channel written to the document. The panel's second output must be emptied, and every one of the
// eight panel outputs must be written to AlarmDevs.
TEST_F(StoreOnDemo, PurgeDropsDeletedAlarmsAndStoresWhatChanged) {
    root->Alarms.AddAlarm(QStringLiteral("Kept"), {});
    root->Alarms.AddAlarm(QStringLiteral("Deleted"), {});
    TInUnitV4 *flow = root->Units.FindInUnit(14);
    TInUnitV4 *untouched = root->Units.FindInUnit(16);
    flow->AssignAlarm(-4, 0);
    flow->AssignAlarm(-4, 1);
    // Channel 16 refers only to alarm 0, which survives, so the purge must leave it unchanged and
    // unstored.
    untouched->AssignAlarm(-3, 0);
    TUnitV4 *panel = root->Units.FindUnit(9);
    ASSERT_EQ(panel->AlarmUnits().size(), 8u);
    panel->AlarmUnits()[0]->AlarmValues = {{0, 1}};
    panel->AlarmUnits()[1]->AlarmValues = {{1, 1}};
    // A stale row: the second output once had alarms.
    ASSERT_TRUE(root->MainDB.Open());
    // The columns are output id, unit 9 and a text. Exactly eight rows afterwards means this row
    // for the second output was not left beside a new one.
    Column(QStringLiteral("insert into AlarmDevs values(%1, 9, 'stale')").arg(panel->AlarmUnits()[1]->Id));

    ASSERT_EQ(root->Alarms.DeleteAlarm(1), 0);
    root->Units.PurgeAlarms(root->Alarms);

    EXPECT_EQ(*flow->AlarmMaker.AlarmsFor(-4), std::vector<std::int32_t>{0});
    EXPECT_TRUE(panel->AlarmUnits()[1]->AlarmValues.empty());
    // Only the changed channel was stored (into the document: it has no row).
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(root->MainDB.DocumentText().toStdString().c_str()));
    std::vector<int> stored;
    for (pugi::xml_node n : doc.child("MainDefinitions").children("InUnit"))
        stored.push_back(n.attribute("id").as_int());
    // Only id 14 appears: channel 16 had nothing removed, so it was not stored.
    EXPECT_EQ(stored, std::vector<int>{14});
    // Every output of the panel is stored with its own text; the emptied one with an empty text.
    const QStringList texts = Column(QStringLiteral("select define from AlarmDevs where IDPhDev=9 order by IDalarmDev"));
    ASSERT_EQ(texts.size(), 8);
    // The first output keeps a mapping, so its text is not empty.
    EXPECT_TRUE(texts[0].contains(QStringLiteral("alarmUnit")));
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(texts[i].isEmpty()) << i;
}

// Channel 14 is given a LogDevs row, a maximum and an alarm for status -4. SaveInUnit must write
// the maximum as a number and the alarms as XML of the form errors/error[id]/alarm.
TEST_F(StoreOnDemo, ChannelSettingsAndAlarmTextReachTheRow) {
    TInUnitV4 *flow = root->Units.FindInUnit(14);
    ASSERT_TRUE(root->MainDB.Open());
    // The row carries the id of the channel's unit as well as the channel id.
    Column(QStringLiteral("insert into LogDevs(IDLogDev, IDPhDev) values(14, %1)").arg(flow->Unit->UnitId));
    root->Alarms.AddAlarm(QStringLiteral("Flow high"), {});
    flow->AssignAlarm(-4, 0);
    flow->Max = 45.5;
    EXPECT_EQ(root->MainDB.SaveInUnit(*flow), 0);
    // The stored 45.5 comes back as the text "45.5".
    EXPECT_EQ(Column(QStringLiteral("select MaxValue from LogDevs where IDLogDev=14")), QStringList{QStringLiteral("45.5")});
    const QString alarms = Column(QStringLiteral("select alarms from LogDevs where IDLogDev=14")).value(0);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(alarms.toStdString().c_str()));
    EXPECT_EQ(doc.child("errors").child("error").attribute("id").as_int(), -4);
    EXPECT_EQ(doc.child("errors").child("error").child("alarm").text().as_int(), 0);
}
