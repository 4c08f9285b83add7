// The groups page on a real root: what it shows, the editing controls it keeps hidden, and
// what its handlers leave in config.sqlite.

#include "configui/ui/groupConfigFrame.h"
#include "current/CurrentFixtures.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "support/RecordingMainWindowPort.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Opens its own connection named groups_check on the file, so the frame's connection stays
// untouched. It returns the first column of the first row, or -1 when the open, the query or the
// row fails. The inner block destroys the database handle and the query before removeDatabase
// runs, because Qt warns about removing a connection that is still in use.
int CountRows(const QString &dbPath, const QString &sql) {
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("groups_check"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("groups_check"));
    return n;
}

// Fixture: one unit whose list shows 14 of its 16 channels, because ch(1) is disabled and ch(2) is
// deleted. There is one group "Boiler" holding ch(0) and ch(1).
class GroupPage : public ::testing::Test {
protected:
    void SetUp() override {
        root.Units.AddUnit(AddMeterType(types, 1, 16), 1, 1);
        group = root.Groups.AddGroup(QStringLiteral("Boiler"));
        group->AddChannel(ch(0));
        group->AddChannel(ch(1));
        ch(1)->State = 1;  // disabled
        ch(2)->Deleted = true;
        // The main window reloads the page on WM_GROUPS_CHANGED.
        port.OnMessage([this](const SentMessage &m) {
            // Routing the message back into ReloadGroups lets a handler's notification refresh the
            // tree the way the main window would. The message counts in later tests come from
            // these sends.
            if (m.Msg == WM_GROUPS_CHANGED) frame.ReloadGroups();
        });
        frame.SetRoot(&root);
        frame.ReloadUnits();
        // The page is shown and events are processed so that isVisible on its buttons reports
        // their real state.
        frame.show();
        QApplication::processEvents();
    }
    TInUnitV4 *ch(int i) { return root.Units.UnitAt(0)->InUnits()[std::size_t(i)].get(); }
    QTreeWidgetItem *GroupNode(int i) const { return frame.groupTreeFr->TreeV->topLevelItem(i); }
    QString Db() const { return root.MainDB.DatabasePath(); }
    // Takes list rows, not channel indices. Because ch(1) and ch(2) are left out of the list, row
    // 0 is ch(0) and every row r from 1 up is ch(r+2). For example, rows 10..13 are
    // ch(12)..ch(15).
    void SelectChannels(int from, int count) {
        frame.inUnitListViewFr->ListV->clearSelection();
        for (int i = from; i < from + count; ++i) frame.inUnitListViewFr->ListV->item(i)->setSelected(true);
    }

    TTypeListV4 types;
    // Members initialise in declaration order: types must exist before root uses it, and port
    // before frame receives its address.
    TMainDBParamsV4 root{FreshDir(QStringLiteral("groups")), types};
    TGroup *group = nullptr;
    RecordingMainWindowPort port;
    TgroupConfigFr frame{&port};
};

}  // namespace

TEST_F(GroupPage, ShowsGroupsAndLiveChannelsWithoutAnyEditingControl) {
    // 16 channels minus the deleted one and the disabled one gives 14.
    EXPECT_EQ(frame.inUnitListViewFr->ListV->count(), 14);  // neither the deleted nor the disabled one
    ASSERT_EQ(frame.groupTreeFr->TreeV->topLevelItemCount(), 1);
    EXPECT_EQ(GroupNode(0)->text(0), QStringLiteral("Boiler"));
    EXPECT_EQ(GroupNode(0)->childCount(), 1);  // the disabled member hidden after a units reload
    frame.groupTreeFr->TreeV->setCurrentItem(GroupNode(0));
    SelectChannels(0, 2);
    // The buttons stay hidden even though their enabled states are still computed, as the next
    // three checks show.
    for (QPushButton *b : {frame.AddGroup, frame.DelGroup, frame.AddToGroup, frame.RemFromGroup}) EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(frame.AddToGroup->isEnabled());
    EXPECT_TRUE(frame.DelGroup->isEnabled());
    // The current item is the group node rather than a member, so there is nothing to remove.
    EXPECT_FALSE(frame.RemFromGroup->isEnabled());
    // Without the EditKeyPressed trigger a group name cannot be renamed in place from the
    // keyboard.
    EXPECT_FALSE(frame.groupTreeFr->TreeV->editTriggers() & QAbstractItemView::EditKeyPressed);
}

// The shared tree and list react to the mouse as to the keyboard: a press makes an item current
// before it selects it, and the selection is what counts.
TEST_F(GroupPage, MouseClicksOnTheTreeAndTheListSelectAsTheKeyboardDoes) {
    QTreeWidget *tree = frame.groupTreeFr->TreeV;
    QListWidget *list = frame.inUnitListViewFr->ListV;
    const auto click = [](QAbstractItemView *view, const QRect &r) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    };
    click(tree, tree->visualItemRect(GroupNode(0)));
    EXPECT_EQ(frame.groupTreeFr->SelectedGroup, group);
    EXPECT_EQ(frame.groupTreeFr->SelectedMember, nullptr);
    EXPECT_TRUE(frame.DelGroup->isEnabled());
    GroupNode(0)->setExpanded(true);
    // Making a member current keeps its group selected and swaps the buttons: RemFromGroup turns
    // on and DelGroup turns off.
    click(tree, tree->visualItemRect(GroupNode(0)->child(0)));
    EXPECT_EQ(frame.groupTreeFr->SelectedGroup, group);
    ASSERT_NE(frame.groupTreeFr->SelectedMember, nullptr);
    EXPECT_EQ(frame.groupTreeFr->SelectedMember->Channel, ch(0));
    EXPECT_TRUE(frame.RemFromGroup->isEnabled());
    EXPECT_FALSE(frame.DelGroup->isEnabled());
    // Key_Up returns to the group node, which clears the member again.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(frame.groupTreeFr->SelectedMember, nullptr);

    // No channel is selected yet, so adding is off even though a group is selected.
    EXPECT_FALSE(frame.AddToGroup->isEnabled());
    click(list, list->visualItemRect(list->item(3)));
    int position = -1;
    // FirstSelected fills position as an out-parameter; only the returned channel is checked here.
    EXPECT_EQ(frame.inUnitListViewFr->FirstSelected(position), frame.inUnitListViewFr->ChannelAt(3));
    EXPECT_TRUE(frame.AddToGroup->isEnabled());
}

TEST_F(GroupPage, KeepsTheAlarmConfirmationButtonHidden) {
    QPushButton confirm;
    confirm.show();
    // Setting the button hides it at once, and the later change of tree selection must not show it
    // again.
    frame.SetAlarmConfirmButton(&confirm);
    EXPECT_FALSE(confirm.isVisible());
    confirm.show();
    frame.groupTreeFr->TreeV->setCurrentItem(GroupNode(0));
    EXPECT_FALSE(confirm.isVisible());
}

TEST_F(GroupPage, DisabledMembersShowGreyAfterGroupsChangedAndGoAfterUnitsReloaded) {
    // ReloadGroups alone brings back the disabled member that the fixture's ReloadUnits had
    // dropped. The member appears with a " (disabled)" suffix in grey.
    frame.ReloadGroups();
    ASSERT_EQ(GroupNode(0)->childCount(), 2);
    EXPECT_EQ(GroupNode(0)->child(1)->text(0), ch(1)->Name + QStringLiteral(" (disabled)"));
    EXPECT_EQ(GroupNode(0)->child(1)->foreground(0).color(), QColor(128, 128, 128));
    frame.ReloadUnits();
    EXPECT_EQ(GroupNode(0)->childCount(), 1);
}

TEST_F(GroupPage, AddingToAFullishGroupTakesOnlyTheFirstPickedAndStoresThem) {
    // ch(0) and ch(1) plus ch(3)..ch(10) make 10 members, and Save stores them before the handler
    // runs.
    for (int i = 3; i < 11; ++i) group->AddChannel(ch(i));  // 10 members
    group->Save();
    frame.ReloadUnits();
    frame.groupTreeFr->TreeV->setCurrentItem(GroupNode(0));
    SelectChannels(10, 4);  // list rows 10..13: channels 12..15
    // Four channels are picked but only two fit under the limit of 12, so ch(12) and ch(13) go in
    // and ch(14) and ch(15) are dropped.
    frame.AddToGroupClick();
    ASSERT_EQ(group->MemberCount(), 12);
    EXPECT_EQ(group->Members()[10]->Channel, ch(12));
    EXPECT_EQ(group->Members()[11]->Channel, ch(13));
    // The whole add sends one notification, not one per channel.
    EXPECT_EQ(port.Count(WM_GROUPS_CHANGED), 1u);
    EXPECT_EQ(CountRows(Db(), QStringLiteral("SELECT COUNT(*) FROM GroupDevs WHERE IDGroup = %1").arg(group->Id)), 12);
}

TEST_F(GroupPage, NewRemoveAndMemberRemovalPersist) {
    frame.AddGroupClick();
    ASSERT_EQ(root.Groups.Count(), 2);
    TGroup *added = root.Groups.Items().back().get();
    EXPECT_EQ(added->Name, QStringLiteral("New group"));
    EXPECT_EQ(frame.groupTreeFr->SelectedGroup, added);
    EXPECT_EQ(CountRows(Db(), QStringLiteral("SELECT COUNT(*) FROM Groups WHERE IDGroup = %1").arg(added->Id)), 1);
    const int addedId = added->Id;
    // Deletes the selected group, which is the one just added, and leaves "Boiler".
    frame.DelGroupClick();
    EXPECT_EQ(root.Groups.Count(), 1);
    EXPECT_EQ(frame.groupTreeFr->TreeV->topLevelItemCount(), 1);
    EXPECT_EQ(CountRows(Db(), QStringLiteral("SELECT COUNT(*) FROM Groups WHERE IDGroup = %1").arg(addedId)), 0);

    group->Save();
    // child(0) is ch(0), because ReloadGroups after the delete lists the disabled ch(1) as the
    // second child.
    frame.groupTreeFr->TreeV->setCurrentItem(GroupNode(0)->child(0));
    EXPECT_TRUE(frame.RemFromGroup->isEnabled());
    frame.RemFromGroupClick();
    EXPECT_EQ(group->MemberCount(), 1);
    EXPECT_EQ(group->Members()[0]->Channel, ch(1));
    // The remaining member is renumbered from position 1 to position 0.
    EXPECT_EQ(group->Members()[0]->Position, 0);
    EXPECT_EQ(CountRows(Db(), QStringLiteral("SELECT COUNT(*) FROM GroupDevs WHERE IDGroup = %1").arg(group->Id)), 1);
    // Three notifications were sent, one each for the add, the delete and the member removal.
    EXPECT_EQ(port.Count(WM_GROUPS_CHANGED), 3u);
}
