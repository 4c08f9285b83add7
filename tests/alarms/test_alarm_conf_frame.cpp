// The alarms page on a real root: the read-only list it shows, and what its hidden editing
// handlers report and store.

#include "alarms/ui/alarmConfFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Reads the stored alarm definition straight from the SQLite file, so the check sees what reached
// disk rather than what the frame holds. It returns an empty string when the file does not open,
// the query fails or no row is named alarm.
QString StoredAlarmText(const QString &dbPath) {
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alarms_check"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT define FROM other WHERE name = 'alarm'")) && q.next()) text = q.value(0).toString();
        }
    }
    // The connection handle lives only inside the inner block so it is destroyed before
    // removeDatabase; removing a name whose QSqlDatabase is still alive leaves the connection in
    // use, and Qt warns.
    QSqlDatabase::removeDatabase(QStringLiteral("alarms_check"));
    return text;
}

class AlarmPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Adding before SetRoot means the page starts with two rows: row 0 is High and row 1 is
        // Low.
        root.Alarms.AddAlarm(QStringLiteral("High"), QStringLiteral("Too hot"));
        root.Alarms.AddAlarm(QStringLiteral("Low"), QStringLiteral("Too cold"));
        frame.SetRoot(&root);
        // Showing the frame and processing events makes isVisible in the first test reflect the
        // editing controls themselves; on a never-shown frame every widget would report hidden.
        frame.show();
        QApplication::processEvents();
    }
    QAbstractItemModel *Rows() const { return frame.VST->model(); }
    // Making a row current through the view is what fills the name and description fields, as the
    // first test checks.
    void Select(int row) { frame.VST->setCurrentIndex(Rows()->index(row, 0)); }
    void Type(const char *name, const char *desc) {
        frame.alNameED->setText(QString::fromUtf8(name));
        frame.alDescED->setText(QString::fromUtf8(desc));
    }
    // Gives an empty string when no box was shown, so the comparison fails plainly instead of
    // reading from an empty list.
    QString LastBox() const { return dialogs.Boxes().empty() ? QString() : dialogs.Boxes().back().Text; }

    // Members are built in declaration order, so types exists before root takes it, and dialogs
    // exists before frame receives its address.
    TTypeListV4 types;
    TMainDBParamsV4 root{FreshDir(QStringLiteral("alarms")), types};
    ScriptedUserDialogs dialogs;
    TAlarmConfFr frame{&dialogs};
};

}  // namespace

TEST_F(AlarmPage, ListsEveryAlarmAndOffersNoEditingControl) {
    ASSERT_EQ(Rows()->rowCount(), 2);
    EXPECT_EQ(Rows()->index(1, 0).data().toString(), QStringLiteral("Low"));
    EXPECT_EQ(Rows()->index(1, 1).data().toString(), QStringLiteral("Too cold"));
    EXPECT_EQ(Rows()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    // The editing controls exist but stay hidden; the other tests call their click handlers
    // directly.
    for (QWidget *w : std::initializer_list<QWidget *>{frame.alAddBt, frame.alChBt, frame.alDelBt, frame.alNameED, frame.alDescED})
        EXPECT_FALSE(w->isVisible());
    Select(1);
    EXPECT_EQ(frame.alNameED->text(), QStringLiteral("Low"));
    EXPECT_EQ(frame.alDescED->text(), QStringLiteral("Too cold"));

    // A second frame on a separate root with no alarms shows zero rows.
    TAlarmConfFr empty(&dialogs);
    TMainDBParamsV4 other(FreshDir(QStringLiteral("alarms_empty")), types);
    empty.SetRoot(&other);
    EXPECT_EQ(empty.VST->model()->rowCount(), 0);
}

TEST_F(AlarmPage, RefusedEditsShowTheirMessageAndStoreNothing) {
    struct Case {
        const char *name;
        bool change;  // replace the selected "High" instead of adding
        const char *message;
    };
    // Every case first selects High and types the description x. A name of only spaces counts as
    // empty, and Low clashes with the existing alarm, for both adding and changing.
    const Case cases[] = {{"  ", false, "Alarm name can not be empty."},
                          {"Low", false, "Alarm with this name already exist"},
                          {"", true, "Alarm name can not be empty."},
                          {"Low", true, "Alarm with this name already exist"}};
    for (const Case &c : cases) {
        Select(0);
        Type(c.name, "x");
        c.change ? frame.alChBtClick() : frame.alAddBtClick();
        EXPECT_EQ(LastBox(), QString::fromLatin1(c.message)) << c.name << c.change;
        EXPECT_EQ(dialogs.Boxes().back().Caption, QStringLiteral("Alarm creation error"));
    }
    // Exactly one box per refused case, so no handler shows a second message.
    EXPECT_EQ(dialogs.Boxes().size(), 4u);
    EXPECT_EQ(Rows()->rowCount(), 2);
    EXPECT_EQ(Rows()->index(0, 0).data().toString(), QStringLiteral("High"));
    EXPECT_TRUE(StoredAlarmText(root.MainDB.DatabasePath()).isEmpty());
}

// Each edit is checked both in the view and in the database file, one after the other on the same
// page.
TEST_F(AlarmPage, AddReplaceAndDeleteReachTheConfigurationDatabase) {
    const QString db = root.MainDB.DatabasePath();
    Type("Pressure", "Over 6 bar");
    frame.alAddBtClick();
    ASSERT_EQ(Rows()->rowCount(), 3);
    EXPECT_TRUE(StoredAlarmText(db).contains(QStringLiteral("Over 6 bar")));

    Select(0);
    Type("Very high", "Far too hot");
    // Changing keeps the row in place: row 0 now shows the new name.
    frame.alChBtClick();
    EXPECT_EQ(Rows()->index(0, 0).data().toString(), QStringLiteral("Very high"));
    EXPECT_TRUE(StoredAlarmText(db).contains(QStringLiteral("Far too hot")));

    // Row 1 is still Low, since the change above did not move any row.
    Select(1);
    frame.alDelBtClick();
    ASSERT_EQ(Rows()->rowCount(), 2);
    EXPECT_FALSE(root.Alarms.Exists(1));  // "Low"
    EXPECT_FALSE(StoredAlarmText(db).contains(QStringLiteral("Too cold")));
    // Successful edits show no message box at all.
    EXPECT_TRUE(dialogs.Boxes().empty());
}
