/*
 * Exercises TmainDB, which writes unit, channel, alarm, group and parameter records into its
 * SQLite file and returns 0 on success or -1 on failure. When a unit or channel update finds no
 * matching row, the record is kept as a Phdev, InUnit or OutUnit element in DocumentText, using
 * the attribute forms the main definitions loader reads. Peek opens a separate connection to the
 * same file to see what was really written. Each fixture test gets its own directory; its first
 * parameter write opens the store and creates the tables. Connections are per thread and are
 * closed by the thread that opened them.
 */
#include "model/MainDB.h"

#include "model/AlarmsList.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <future>
#include <thread>

using namespace mervalo;

namespace {

// A second, independent connection to the store's file, as another program would see it.
class Peek {
public:
    explicit Peek(const QString &path) {
        // The fixed name "peek" means only one Peek may exist at a time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        db.open();
    }
    ~Peek() {
        { QSqlDatabase::database(QStringLiteral("peek")).close(); }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    }
    bool Exec(const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("peek")));
        return q.exec(sql);
    }
    // The first row of a query as name -> value.
    QSqlRecord Row(const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("peek")));
        if (q.exec(sql) && q.next())
            return q.record();
        // With no row, the record is empty, so value() is invalid and reads as 0 or an empty
        // string.
        return {};
    }
    int Count(const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("peek")));
        // -1 marks a failed query or an empty result, which no real count can be.
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
};

class MainDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the directory after the running test keeps the tests from sharing a database
        // file.
        dir = test::FreshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        store = std::make_unique<TmainDB>(dir);
        // Opening happens on first use; a parameter write creates the tables.
        ASSERT_EQ(store->WriteParamRecord(QStringLiteral("COMPort"), 1), 0);
        // Opened only after the write above, so the tables already exist when it connects.
        peek = std::make_unique<Peek>(store->DatabasePath());
    }
    pugi::xml_node Document(pugi::xml_document &doc) {
        // Parses the store's kept elements and returns their root element.
        EXPECT_TRUE(doc.load_string(store->DocumentText().toStdString().c_str()));
        return doc.document_element();
    }
    QString dir;
    std::unique_ptr<TmainDB> store;
    std::unique_ptr<Peek> peek;
};

TUnitRecord Boiler() {
    TUnitRecord u;
    u.UnitId = 3;
    u.TypeId = 12;
    u.Address = 17;
    u.Deleted = true;
    u.Added = EncodeDateTime(2007, 6, 15, 15, 4, 5);
    u.DeletedAt = EncodeDate(2008, 1, 2);
    // The quote, semicolon and SQL text in the name let the tests check that it arrives verbatim
    // in a column and in an attribute.
    u.Name = QStringLiteral("Boiler 'B1'; drop table PhDevs;--");
    return u;
}

TChannelRecord FlowChannel() {
    TChannelRecord c;
    c.ChannelId = 41;
    c.UnitId = 3;
    c.RegisterId = 2;
    c.UState = 1;
    c.Name = QStringLiteral("Flow \"main\"");
    c.PointValue = 100;
    // A non-ASCII unit text, to check it round-trips unchanged.
    c.PhUnit = QStringLiteral("m³/h");
    c.Min = -1.5;
    c.Max = 250.25;
    c.DispCol = 4;
    return c;
}

}  // namespace

TEST_F(MainDBTest, UnitUpdateOfAStoredRowWritesEveryColumn) {
    // An empty row with only the key, so the save below has to update it.
    ASSERT_TRUE(peek->Exec(QStringLiteral("insert into PhDevs(IDPhDev) values(3)")));
    EXPECT_EQ(store->SaveUnitRecord(Boiler()), 0);
    const QSqlRecord r = peek->Row(QStringLiteral("select * from PhDevs where IDPhDev=3"));
    EXPECT_EQ(r.value(QStringLiteral("IDType")).toInt(), 12);
    EXPECT_EQ(r.value(QStringLiteral("Adr")).toInt(), 17);
    EXPECT_EQ(r.value(QStringLiteral("DelFlag")).toInt(), 1);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("DateAdd")).toDouble(), Boiler().Added);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("DateDel")).toDouble(), Boiler().DeletedAt);
    EXPECT_EQ(r.value(QStringLiteral("Name")).toString(), Boiler().Name);
    // SN is not part of the record and reads 0 after the update.
    EXPECT_EQ(r.value(QStringLiteral("SN")).toInt(), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from PhDevs")), 1);
    // A successful update keeps nothing in the document.
    EXPECT_EQ(store->DocumentElementCount(), 0);
}

TEST_F(MainDBTest, UnitWithoutARowIsKeptAsAPhdevElement) {
    // No row for unit 3, so the save returns -1 and the record is kept in the document instead.
    EXPECT_EQ(store->SaveUnitRecord(Boiler()), -1);
    pugi::xml_document doc;
    const pugi::xml_node e = Document(doc).child("Phdev");
    ASSERT_TRUE(e);
    EXPECT_EQ(e.attribute("id").as_int(), 3);
    EXPECT_EQ(e.attribute("typeID").as_int(), 12);
    EXPECT_EQ(e.attribute("MBaddr").as_int(), 17);
    EXPECT_STREQ(e.attribute("delFlag").value(), "True");
    // The time is written as "M/D/YYYY h:mm:ss AM/PM". DeletedAt has no time part, so it is
    // written as the date alone.
    EXPECT_STREQ(e.attribute("AddDate").value(), "6/15/2007 3:04:05 PM");
    EXPECT_STREQ(e.attribute("DelDate").value(), "1/2/2008");
    EXPECT_EQ(QString::fromUtf8(e.attribute("name").value()), Boiler().Name);
}

TEST_F(MainDBTest, InputChannelUpdateWritesColumnsAndAlarmText) {
    // IDInDev 99 is set up to show that an input-channel update overwrites it.
    ASSERT_TRUE(peek->Exec(QStringLiteral("insert into LogDevs(IDLogDev, IDPhDev, IDInDev) values(41, 3, 99)")));
    const QString alarms = QStringLiteral("<errors><error id=\"5\"><alarm>1</alarm></error></errors>");
    EXPECT_EQ(store->SaveInUnitRecord(FlowChannel(), alarms), 0);
    const QSqlRecord r = peek->Row(QStringLiteral("select * from LogDevs where IDLogDev=41"));
    EXPECT_EQ(r.value(QStringLiteral("DelFlag")).toInt(), 0);
    EXPECT_EQ(r.value(QStringLiteral("UState")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("Name")).toString(), FlowChannel().Name);
    // Input channels always store -1 here, whatever was in the row.
    EXPECT_EQ(r.value(QStringLiteral("IDInDev")).toInt(), -1);
    EXPECT_EQ(r.value(QStringLiteral("StdPoint")).toInt(), 0);
    EXPECT_EQ(r.value(QStringLiteral("PosPoint")).toInt(), 100);
    EXPECT_EQ(r.value(QStringLiteral("PhUnit")).toString(), QStringLiteral("m³/h"));
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("MinValue")).toDouble(), -1.5);
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("MaxValue")).toDouble(), 250.25);
    EXPECT_EQ(r.value(QStringLiteral("NoCol")).toInt(), 4);
    EXPECT_EQ(r.value(QStringLiteral("alarms")).toString(), alarms);
}

TEST_F(MainDBTest, ChannelRowOfAnotherUnitIsNotTouched) {
    // The row key is the channel id together with the unit id.
    ASSERT_TRUE(peek->Exec(QStringLiteral("insert into LogDevs(IDLogDev, IDPhDev, Name) values(41, 8, 'kept')")));
    // No row matches channel 41 together with unit 3, so the save returns -1 and the other unit's
    // row is left unchanged.
    EXPECT_EQ(store->SaveInUnitRecord(FlowChannel(), QString()), -1);
    EXPECT_EQ(peek->Row(QStringLiteral("select Name from LogDevs where IDLogDev=41")).value(0).toString(),
              QStringLiteral("kept"));
}

TEST_F(MainDBTest, FailedChannelUpdatesBecomeInUnitAndOutUnitElements) {
    TChannelRecord in = FlowChannel();
    in.InUnitId = 77;  // an input channel never stores a link
    in.StdPoint = true;
    // No row exists, so this record goes to the document as an InUnit element.
    EXPECT_EQ(store->SaveInUnitRecord(in, QString()), -1);

    TChannelRecord out;
    out.ChannelId = 50;
    out.UnitId = 3;
    out.RegisterId = 1;
    out.Deleted = true;
    out.Name = QStringLiteral("Burner relay");
    out.InUnitId = 41;
    out.StdPoint = true;
    out.PointValue = 7;
    out.PhUnit = QStringLiteral("ignored");
    out.Min = 5;
    out.DispCol = 9;
    // Likewise kept as an OutUnit element.
    EXPECT_EQ(store->SaveOutUnitRecord(out), -1);

    pugi::xml_document doc;
    const pugi::xml_node root = Document(doc);
    const pugi::xml_node i = root.child("InUnit");
    ASSERT_TRUE(i);
    EXPECT_EQ(i.attribute("id").as_int(), 41);
    EXPECT_EQ(i.attribute("parID").as_int(), 3);
    EXPECT_STREQ(i.attribute("Deleted").value(), "False");
    EXPECT_EQ(i.attribute("UState").as_int(), 1);
    EXPECT_EQ(i.attribute("IDReg").as_int(), 2);
    // For an input element, InUnitID is written as -1 and STDpoint as "False" even though the
    // record set 77 and true.
    EXPECT_EQ(i.attribute("InUnitID").as_int(), -1);
    EXPECT_STREQ(i.attribute("STDpoint").value(), "False");
    EXPECT_EQ(i.attribute("PointValue").as_int(), 100);
    // Real values are written with six decimals.
    EXPECT_STREQ(i.attribute("min").value(), "-1.500000");
    EXPECT_STREQ(i.attribute("max").value(), "250.250000");
    EXPECT_EQ(i.attribute("disp").as_int(), 4);

    const pugi::xml_node o = root.child("OutUnit");
    ASSERT_TRUE(o);
    // Output elements carry no UState. SemValue comes from PointValue, while PhUnit, min, max and
    // disp ignore the record.
    EXPECT_FALSE(o.attribute("UState"));
    EXPECT_STREQ(o.attribute("Deleted").value(), "True");
    EXPECT_EQ(o.attribute("InUnitID").as_int(), 41);
    EXPECT_STREQ(o.attribute("STDpoint").value(), "True");
    EXPECT_EQ(o.attribute("SemValue").as_int(), 7);
    EXPECT_STREQ(o.attribute("PhUnit").value(), "");
    EXPECT_STREQ(o.attribute("min").value(), "0.000000");
    EXPECT_STREQ(o.attribute("max").value(), "0.000000");
    EXPECT_EQ(o.attribute("disp").as_int(), 0);
}

TEST_F(MainDBTest, OutputChannelUpdateUsesTheFixedColumns) {
    ASSERT_TRUE(peek->Exec(QStringLiteral("insert into LogDevs(IDLogDev, IDPhDev) values(50, 3)")));
    TChannelRecord out;
    out.ChannelId = 50;
    out.UnitId = 3;
    out.Name = QStringLiteral("Pump relay");
    out.InUnitId = 41;
    out.StdPoint = true;
    out.PointValue = 2;
    out.Max = 9;
    // The update succeeds on the existing row for channel 50 of unit 3.
    EXPECT_EQ(store->SaveOutUnitRecord(out), 0);
    const QSqlRecord r = peek->Row(QStringLiteral("select * from LogDevs where IDLogDev=50"));
    EXPECT_EQ(r.value(QStringLiteral("IDInDev")).toInt(), 41);
    EXPECT_EQ(r.value(QStringLiteral("StdPoint")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("PosPoint")).toInt(), 2);
    // Outputs store an empty PhUnit, a MaxValue of 0 and a NoCol of -1, whatever the record holds.
    EXPECT_EQ(r.value(QStringLiteral("PhUnit")).toString(), QString());
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("MaxValue")).toDouble(), 0);
    EXPECT_EQ(r.value(QStringLiteral("NoCol")).toInt(), -1);
}

TEST_F(MainDBTest, AlarmAssignmentInsertsThenUpdatesAndRecreatesItsTable) {
    // The second save for the pair (2, 3) updates the first instead of adding a row, so three
    // saves leave two rows.
    EXPECT_EQ(store->SaveAlarmAssignment(2, 3, QStringLiteral("first")), 0);
    EXPECT_EQ(store->SaveAlarmAssignment(2, 3, QStringLiteral("second")), 0);
    // An empty definition is stored and reads back as an empty string.
    EXPECT_EQ(store->SaveAlarmAssignment(2, 4, QString()), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from AlarmDevs")), 2);
    EXPECT_EQ(peek->Row(QStringLiteral("select define from AlarmDevs where IDalarmDev=2 and IDPhDev=3")).value(0),
              QStringLiteral("second"));
    EXPECT_EQ(peek->Row(QStringLiteral("select define from AlarmDevs where IDPhDev=4")).value(0).toString(),
              QString());

    ASSERT_TRUE(peek->Exec(QStringLiteral("drop table AlarmDevs")));
    // After the table is dropped, the next save recreates it and inserts the row.
    EXPECT_EQ(store->SaveAlarmAssignment(5, 3, QStringLiteral("again")), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from AlarmDevs")), 1);
}

TEST_F(MainDBTest, GroupsAndMembers) {
    // Group 4 is saved three times and its row ends up named and inactive; group 9 returns -1 and
    // has no row.
    EXPECT_EQ(store->SaveGroupRecord(4, QStringLiteral("Boiler house"), false, true), 0);
    // A new group whose row exists already falls back to the update.
    EXPECT_EQ(store->SaveGroupRecord(4, QStringLiteral("Boiler room"), true, true), 0);
    EXPECT_EQ(peek->Row(QStringLiteral("select Name, Active from Groups where IDGroup=4")).value(0),
              QStringLiteral("Boiler room"));
    EXPECT_EQ(store->SaveGroupRecord(4, QStringLiteral("Boilers"), false, false), 0);
    EXPECT_EQ(peek->Row(QStringLiteral("select Active from Groups where IDGroup=4")).value(0).toInt(), 0);
    EXPECT_EQ(store->SaveGroupRecord(9, QStringLiteral("Never stored"), false, false), -1);

    EXPECT_EQ(store->AddGroupMemberRecord(4, 41), 0);
    EXPECT_EQ(store->AddGroupMemberRecord(4, 42), 0);
    // Member rows are keyed by group and channel, so channel 41 can belong to both group 4 and
    // group 5.
    EXPECT_EQ(store->AddGroupMemberRecord(5, 41), 0);
    EXPECT_EQ(store->DeleteGroupMemberRecord(4, 41), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from GroupDevs")), 2);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from GroupDevs where IDGroup=4 and IDLogDev=42")), 1);
    // Deleting group 4 removes its row from Groups, leaving that table empty.
    EXPECT_EQ(store->DeleteGroupRecord(4), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from Groups")), 0);
}

TEST_F(MainDBTest, ParametersInsertOnceThenUpdate) {
    EXPECT_EQ(store->WriteParamRecord(QStringLiteral("BaudRate"), 9600), 0);
    // The second write updates the same row, so there is still one BaudRate row.
    EXPECT_EQ(store->WriteParamRecord(QStringLiteral("BaudRate"), 19200), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from Params where Name='BaudRate'")), 1);
    EXPECT_EQ(peek->Row(QStringLiteral("select Val from Params where Name='BaudRate'")).value(0).toInt(), 19200);
    // The COMPort value written in SetUp is still there.
    EXPECT_EQ(peek->Row(QStringLiteral("select Val from Params where Name='COMPort'")).value(0).toInt(), 1);
}

TEST_F(MainDBTest, AlarmDefinitionsGoToOtherUnderAlarm) {
    TalarmsList alarms;
    alarms.AddAlarm(QStringLiteral("Boiler overheat"), QStringLiteral("T > 95 °C"));
    // The alarm list is stored as one row named 'alarm' in table other and rewritten on each call.
    EXPECT_EQ(store->WriteAlarmDefinitions(alarms), 0);
    alarms.AddAlarm(QStringLiteral("Tank low"), QString());
    EXPECT_EQ(store->WriteAlarmDefinitions(alarms), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from other")), 1);
    const QString text = peek->Row(QStringLiteral("select define from other where name='alarm'")).value(0).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("Tank low")));

    ASSERT_TRUE(peek->Exec(QStringLiteral("drop table other")));
    // The text variant also recreates the dropped table before inserting.
    EXPECT_EQ(store->WriteAlarmDefinitionsText(QStringLiteral("<alarms maxID=\"-1\"/>")), 0);
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from other")), 1);
}

TEST_F(MainDBTest, EveryThreadUsesItsOwnConnection) {
    ASSERT_TRUE(peek->Exec(QStringLiteral("insert into PhDevs(IDPhDev) values(3)")));
    // Starts at 1, neither 0 nor -1, so only a real return from the worker can pass the check.
    int fromWorker = 1;
    std::thread worker([&] {
        fromWorker = store->SaveUnitRecord(Boiler());
        store->WriteParamRecord(QStringLiteral("TimeOut"), 500);
    });
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(store->WriteParamRecord(QStringLiteral("TimeOut"), 700), 0);
    // The main thread's later write wins, so both threads reached the same file through their own
    // connections.
    EXPECT_EQ(peek->Row(QStringLiteral("select Val from Params where Name='TimeOut'")).value(0).toInt(), 700);
}

TEST_F(MainDBTest, IndexNamesAreUniqueInTheDatabase) {
    // The store creates exactly seven tables.
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) from sqlite_master where type='table'")), 7);
    // Any name that appears twice in sqlite_master makes this difference non-zero.
    EXPECT_EQ(peek->Count(QStringLiteral("select count(*) - count(distinct name) from sqlite_master")), 0);
}

TEST(MainDBFile, UnopenableDatabaseFailsEveryOperationWithoutThrowing) {
    const QString dir = test::FreshDir(QStringLiteral("maindb-blocked"));
    // A folder where the file should be.
    QDir().mkpath(dir + QStringLiteral("/") + QLatin1String(TmainDB::kFileName));
    TmainDB store(dir);
    EXPECT_EQ(store.WriteParamRecord(QStringLiteral("COMPort"), 1), -1);
    EXPECT_EQ(store.SaveGroupRecord(1, QStringLiteral("g"), false, true), -1);
    EXPECT_EQ(store.SaveUnitRecord(Boiler()), -1);
    // The failed unit save still keeps its record in the document.
    EXPECT_EQ(store.DocumentElementCount(), 1);
}

TEST(MainDBFile, ThreadStopsWhenTold) {
    TmainDB store(test::FreshDir(QStringLiteral("maindb-thread")));
    // The store runs a thread from construction on.
    EXPECT_TRUE(store.IsRunning());
    store.Stop();
    EXPECT_FALSE(store.IsRunning());
    // A second Stop on a stopped store must return normally.
    store.Stop();
}

// Each thread's connection is bound to that thread. Destroying the store closes only the
// destroying thread's connection, and the worker's connection closes the next time that thread
// uses a store.
TEST(MainDBFile, ConnectionsAreClosedByTheThreadsThatOwnThem) {
    auto store = std::make_unique<TmainDB>(test::FreshDir(QStringLiteral("maindb-owners")));
    TmainDB later(test::FreshDir(QStringLiteral("maindb-owners-later")));
    // Returns the name of the connection that Open added in the calling thread, or an empty string
    // if none was added.
    auto opened = [](TmainDB &s) {
        const QStringList before = QSqlDatabase::connectionNames();
        EXPECT_TRUE(s.Open());
        for (const QString &name : QSqlDatabase::connectionNames())
            if (!before.contains(name))
                return name;
        return QString();
    };
    const QString mine = opened(*store);

    std::promise<QString> workerOpened;
    std::promise<void> storeGone;
    bool keptAfterDestruction = false, closedAtNextUse = false;
    std::thread worker([&] {
        const QString name = opened(*store);
        workerOpened.set_value(name);
        // Waits until the main thread has destroyed the store.
        storeGone.get_future().wait();
        // The worker's connection is its own until it ends or uses a store again.
        keptAfterDestruction = QSqlDatabase::contains(name);
        later.WriteParamRecord(QStringLiteral("COMPort"), 2);
        closedAtNextUse = !QSqlDatabase::contains(name);
    });
    // The main thread waits until the worker has opened its own connection.
    const QString theirs = workerOpened.get_future().get();
    store.reset();
    // Destroying the store removed the main thread's connection at once.
    EXPECT_FALSE(QSqlDatabase::contains(mine));
    storeGone.set_value();
    worker.join();
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_TRUE(keptAfterDestruction);
    EXPECT_TRUE(closedAtNextUse);
}
