// The devices page's widgets: the merged unit tree, its buttons and questions, the channel
// settings edited in place; and a channel's limits edited on the page against the reference
// server, seen in the current-values table, after a restart and from the server.

#include "PropEditKeys.h"
#include "support/ServerProcess.h"

#include "DemoRoot.h"
#include "Installation.h"
#include "Simulation.h"

#include "common/StatusLog.h"
#include "configui/PropTreeModel.h"
#include "configui/ui/ComPortComboBox.h"
#include "configui/ui/DevConfFrame.h"
#include "configui/ui/DevSetFrame.h"
#include "configui/ui/PendingChangesFrame.h"
#include "configui/ui/Install_Units.h"
#include "configui/ui/devConfigFrame.h"
#include "configui/ui/instDevFrame.h"
#include "configui/ui/propEditFrame.h"
#include "current/CurrChartThr.h"
#include "livetable/CurrCells.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "model/UnitV4.h"
#include "model/ValueFormat.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/GuiClicks.h"
#include "support/GuiWait.h"
#include "support/RecordingMainWindowPort.h"
#include "support/StatusLogLines.h"
#include "support/ScriptedUserDialogs.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QProcess>
#include <QCheckBox>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <mutex>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Builds a QString from a UTF-8 literal for expected captions and texts.
QString T(const char *s) { return QString::fromUtf8(s); }

// Types a new value into a setting's editor in the property tree and ends the edit as leaving
// the row would.
void TypeInto(TDevSetFr *set, int category, int row, const QString &text) {
    // Coming to the row opens its editor.
    set->propEditFr->VST->setCurrentIndex(QModelIndex());
    set->propEditFr->SelectSetting(category, row);
    // Pending events are run before the editor is looked up, so the editor the row change opens is
    // there to be found.
    QApplication::processEvents();
    QWidget *editor = set->propEditFr->ActiveEditor();
    ASSERT_NE(editor, nullptr);
    auto *line = qobject_cast<QLineEdit *>(editor);
    ASSERT_NE(line, nullptr);
    // Selecting all first makes the typed text replace the old value instead of being added to it.
    line->selectAll();
    QTest::keyClicks(line, text);
    set->FinishEditing();
}

// The demo installation loaded into a fresh root, and a shown devices page bound to it, to a
// recording port and to scripted dialogs. The page is declared last, so it is destroyed before the
// dialogs, port and root it points at.
class DevicePage : public ::testing::Test {
protected:
    void SetUp() override {
        // Typed and expected numbers use a point; another test in this file switches the separator
        // to a comma.
        SetDecimalSeparator(QLatin1Char('.'));
        root = LoadDemoRoot(types);
        // The page gets its ports before its root, so its main-window messages reach the recording
        // port and its questions go to the scripted dialogs.
        page.devConfigFr->SetPorts(&port, &dialogs);
        page.SetRoot(root.get());
        page.ReloadUnits();
        page.resize(900, 600);
        page.show();
    }
    QTreeWidget *Tree() { return page.devConfigFr->instDevFr->TreeView; }
    // Searches the top-level unit nodes and their direct children for the node whose object is the
    // given pointer, and gives nullptr if none matches.
    QTreeWidgetItem *NodeOf(const void *object) {
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *u = Tree()->topLevelItem(i);
            if (TinstDevFr::ObjectOf(u) == object) return u;
            for (int k = 0; k < u->childCount(); ++k)
                if (TinstDevFr::ObjectOf(u->child(k)) == object) return u->child(k);
        }
        return nullptr;
    }
    // The first unit with output channels and alarm outputs, or with outputs only.
    TUnitV4 *UnitWithOutputs() {
        // Deleted units stay in the list with a flag, so they are skipped; the first live unit
        // with any output unit is taken, or nullptr if none has one.
        for (const auto &u : root->Units.Units())
            if (!u->Deleted() && !u->OutUnits().empty()) return u.get();
        return nullptr;
    }

    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> root;
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    TDevConfFr page;
};

}  // namespace

TEST_F(DevicePage, TreeKeepsOrderAndNodesAcrossFillsAndFollowsChanges) {
    std::vector<TUnitV4 *> live;
    // The tree shows one top-level node per live unit.
    for (const auto &u : root->Units.Units())
        if (!u->Deleted()) live.push_back(u.get());
    ASSERT_EQ(Tree()->topLevelItemCount(), static_cast<int>(live.size()));
    TUnitV4 *unit = UnitWithOutputs();
    ASSERT_NE(unit, nullptr);
    QTreeWidgetItem *node = NodeOf(unit);
    ASSERT_NE(node, nullptr);
    const int children = node->childCount();
    ASSERT_EQ(children, static_cast<int>(UnitChildren(*unit).size()));
    QTreeWidgetItem *firstChild = node->child(0);
    Tree()->setCurrentItem(firstChild);

    // A refill updates the tree in place: the same item pointers, the same children and the same
    // current item survive it.
    page.ReloadUnits();
    EXPECT_EQ(NodeOf(unit), node);  // the same node, with the same children
    EXPECT_EQ(node->child(0), firstChild);
    EXPECT_EQ(node->childCount(), children);
    EXPECT_EQ(Tree()->currentItem(), firstChild);

    // A deleted channel leaves, a disabled one turns grey; a deleted unit leaves with its node.
    TInUnitV4 *second = unit->InUnits()[1].get();
    // The first channel is flagged deleted, and the second gets State 1, which the assertions
    // below expect to show as disabled.
    unit->InUnits()[0]->Deleted = true;
    second->State = 1;
    page.ReloadUnits();
    EXPECT_EQ(node->childCount(), children - 1);
    // The deleted channel's node leaves, so the second channel moves up to be the first child.
    EXPECT_EQ(TinstDevFr::ObjectOf(node->child(0)), second);
    EXPECT_TRUE(node->child(0)->text(0).endsWith(T(" (disabled)")));
    EXPECT_EQ(node->child(0)->foreground(0).color(), QColor(128, 128, 128));
    (live.front() == unit ? live.back() : live.front())->MarkDeleted();
    // A unit other than the one followed is deleted, so the followed node must survive the refill
    // untouched.
    page.ReloadUnits();
    EXPECT_EQ(Tree()->topLevelItemCount(), static_cast<int>(live.size()) - 1);
    EXPECT_EQ(NodeOf(unit), node);
}

TEST_F(DevicePage, EnableButtonFlipsTheChannelAndItsCaption) {
    page.SetAdvancedMode(true);
    TdevConfigFr *f = page.devConfigFr;
    TUnitV4 *unit = UnitWithOutputs();
    TInUnitV4 *ch = unit->InUnits()[0].get();
    // On a unit node Delete is enabled and Enable is not; on an output node neither is enabled.
    Tree()->setCurrentItem(NodeOf(unit));
    EXPECT_TRUE(f->DelButton->isEnabled());
    EXPECT_FALSE(f->btnEnable->isEnabled());
    Tree()->setCurrentItem(NodeOf(unit->OutUnits()[0].get()));
    EXPECT_FALSE(f->DelButton->isEnabled());
    EXPECT_FALSE(f->btnEnable->isEnabled());
    Tree()->setCurrentItem(NodeOf(ch));
    // The caption names the action the click will take, so an enabled channel shows "Disable".
    EXPECT_EQ(f->btnEnable->text(), T("Disable"));
    EXPECT_TRUE(f->mniEnable->isVisible());
    f->btnEnable->click();
    EXPECT_TRUE(ch->IsDisabled());
    EXPECT_EQ(f->btnEnable->text(), T("Enable"));
    EXPECT_TRUE(NodeOf(ch)->text(0).endsWith(T(" (disabled)")));
    f->btnEnable->click();
    EXPECT_FALSE(ch->IsDisabled());
    EXPECT_EQ(f->btnEnable->text(), T("Disable"));
    // The last toggle tells the main window that the definitions changed.
    EXPECT_EQ(port.Messages().back().Msg, WM_DEFINITIONS_LOADED);
}

TEST_F(DevicePage, RemoveAsksAndNoChangesNothingWhileInstallNeedsAPort) {
    page.SetAdvancedMode(true);
    TdevConfigFr *f = page.devConfigFr;
    TUnitV4 *unit = UnitWithOutputs();
    Tree()->setCurrentItem(NodeOf(unit));
    // Queued answers are taken in order by the next message boxes, so No is given to the first
    // delete question and Yes to the second.
    dialogs.QueueAnswer(MB_NO);
    f->DelButton->click();
    EXPECT_FALSE(unit->Deleted());
    dialogs.QueueAnswer(MB_YES);
    f->DelButton->click();
    EXPECT_TRUE(unit->Deleted());
    auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, T("Deleting"));
    EXPECT_EQ(boxes[0].Text, T("Are you sure that You want to delete this unit?"));

    bool started = false;
    f->StartInstallation = [&] { started = true; };
    // With Port 0 the install button shows the no-port error instead of calling StartInstallation;
    // an OK is queued for that box.
    root->Params.Port = 0;
    dialogs.QueueAnswer(MB_OK);
    f->NewButton->click();
    EXPECT_FALSE(started);
    boxes = dialogs.Boxes();
    // Three boxes so far: the two delete questions and the port error.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].Text, T("There is no communication port defined!"));
    EXPECT_EQ(boxes[2].Caption, T("Error!!"));
    EXPECT_EQ(boxes[2].Icon, TMsgIcon::Error);
    // With port 1 the same click reaches StartInstallation.
    root->Params.Port = 1;
    f->NewButton->click();
    EXPECT_TRUE(started);
}

TEST_F(DevicePage, WithoutAdvancedModeTheSettingsAreBrowseOnly) {
    TUnitV4 *unit = UnitWithOutputs();
    TInUnitV4 *ch = unit->InUnits()[0].get();
    Tree()->setCurrentItem(NodeOf(ch));
    TDevSetFr *set = page.devConfigFr->DevSetFr;
    EXPECT_EQ(set->NameLabel->text(), T("Input device properties"));
    // Without advanced mode editing is not allowed, both panels are hidden, and selecting a
    // setting opens no editor.
    EXPECT_FALSE(set->propEditFr->EditingAllowed);
    EXPECT_TRUE(page.devConfigFr->AdvConfPanel->isHidden());
    EXPECT_TRUE(set->ButtonPanel->isHidden());
    set->propEditFr->SelectSetting(0, 1);
    QApplication::processEvents();
    EXPECT_EQ(set->propEditFr->ActiveEditor(), nullptr);

    page.SetAdvancedMode(true);
    EXPECT_TRUE(set->propEditFr->EditingAllowed);
    // Apply stays disabled until a value is edited.
    EXPECT_FALSE(set->ApplyBT->isEnabled());
    TypeInto(set, 0, 1, QStringLiteral("Edited"));
    EXPECT_TRUE(set->ApplyBT->isEnabled());
    EXPECT_TRUE(page.ChannelSettingsChanged());
    EXPECT_EQ(set->Logic.Sheet.Value(T("Name")), QStringLiteral("Edited"));
    // Revert restores the sheet and the tree's shown value from the channel, and clears the
    // changed flag.
    set->RevertBT->click();
    EXPECT_EQ(set->Logic.Sheet.Value(T("Name")), ch->Name);
    EXPECT_EQ(set->propEditFr->Categories[0].Settings[1].Value, ch->Name);
    EXPECT_FALSE(page.ChannelSettingsChanged());

    // Another object while an edit is pending: the question, and Yes applies it.
    TypeInto(set, 0, 1, QStringLiteral("Kept"));
    dialogs.QueueAnswer(MB_YES);
    // Moving to the unit with an edit pending asks once; the Yes queued above applies the name to
    // the channel.
    Tree()->setCurrentItem(NodeOf(unit));
    EXPECT_EQ(ch->Name, QStringLiteral("Kept"));
    EXPECT_EQ(set->NameLabel->text(), T("Physical device properties"));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
}

namespace {

// A click on the node in the device tree.
void ClickNode(QTreeWidget *tree, QTreeWidgetItem *node) {
    // The parent is expanded and the node scrolled into view so that it has an on-screen rectangle
    // for the click.
    if (node->parent()) node->parent()->setExpanded(true);
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

void TypeByKeys(TDevSetFr *set, int category, int row, const QString &text) {
    // Goes through a mouse click and key presses, unlike TypeInto, which drives the editor widget
    // directly.
    TypeIntoSetting(set->propEditFr, category, row, text);
}

}  // namespace

TEST_F(DevicePage, AnEditTakesEffectOnlyWhenAllOfItIsValid) {
    page.SetAdvancedMode(true);
    TUnitV4 *unit = UnitWithOutputs();
    TInUnitV4 *ch = unit->InUnits()[0].get();
    const QString name = ch->Name;
    const double min = ch->Min, max = ch->Max;
    TDevSetFr *set = page.devConfigFr->DevSetFr;
    struct Case {
        const char *what;
        const char *min, *max;
        const char *error;
    } cases[] = {{"a minimum that is no number", "1e999", "100", "'1e999' is not a valid floating point value"},
                 {"a minimum above the maximum", "200", "100", "The minimum 200 is above the maximum 100."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts by clicking the channel's node; the previous case left the page on the
        // unit.
        ClickNode(Tree(), NodeOf(ch));
        ASSERT_EQ(set->NameLabel->text(), T("Input device properties"));
        TypeByKeys(set, 0, 1, QStringLiteral("Renamed"));
        TypeByKeys(set, 1, 0, QString::fromLatin1(c.min));
        TypeByKeys(set, 1, 1, QString::fromLatin1(c.max));
        ASSERT_TRUE(set->ApplyBT->isEnabled());
        // Recorded messages are cleared, so the counts at the end see only what follows this
        // apply.
        port.Clear();
        const std::size_t shown = dialogs.Boxes().size();
        QTest::mouseClick(set->ApplyBT, Qt::LeftButton);
        // The refused apply shows exactly one new box, an error.
        ASSERT_EQ(dialogs.Boxes().size(), shown + 1);
        EXPECT_EQ(dialogs.Boxes().back().Text, T(c.error));
        EXPECT_EQ(dialogs.Boxes().back().Icon, TMsgIcon::Error);
        // Nothing of the edit is taken: not the name either, and nothing is told or stored.
        EXPECT_EQ(ch->Name, name);
        EXPECT_EQ(ch->Min, min);
        EXPECT_EQ(ch->Max, max);
        // Leaving with "No" to the question keeps it so.
        dialogs.QueueAnswer(MB_NO);
        // Leaving the channel with the refused edit pending asks to save, and the queued No
        // discards it.
        ClickNode(Tree(), NodeOf(unit));
        EXPECT_EQ(dialogs.Boxes().back().Text, T("Device settings have been changed. Do you want to save changes?"));
        EXPECT_EQ(ch->Name, name);
        // Neither a definitions-loaded nor an install-list message was sent for the refused edit.
        EXPECT_EQ(port.Count(WM_DEFINITIONS_LOADED), 0u);
        EXPECT_EQ(port.Count(WM_INSTALL_LIST_CHANGED), 0u);
    }
}

TEST(InstallForm, PortListBaudDefaultAndCloseGoesToTheLogic) {
    TUnitsInstallForm form;
    EXPECT_GE(form.ComPortComboBox->count(), 1);
    // Eight rates are offered, and while the default box is checked the rate is fixed at 9600 and
    // the choice is disabled.
    EXPECT_EQ(form.baudRateCB->count(), 8);
    EXPECT_EQ(form.baudRateCB->SelectedRate(), 9600);
    EXPECT_FALSE(form.baudRateCB->isEnabled());
    EXPECT_FALSE(form.rgSelectInstMode->isEnabled());
    EXPECT_EQ(form.BaudRate(), 9600);

    // Unchecking the default enables the rate choice and shows the warning label in dark red.
    form.chkBaudrateDefault->click();  // unchecked
    EXPECT_TRUE(form.baudRateCB->isEnabled());
    EXPECT_EQ(form.lblBaudRateWarning->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    form.baudRateCB->SelectRate(19200);
    EXPECT_EQ(form.BaudRate(), 19200);
    // Checking the default again puts 9600 back and disables the choice.
    form.chkBaudrateDefault->click();  // checked again
    EXPECT_EQ(form.baudRateCB->SelectedRate(), 9600);
    EXPECT_FALSE(form.baudRateCB->isEnabled());

    form.ShowCommand(8, TUnitsInstallForm::EndPage);
    EXPECT_EQ(form.PageControl->currentIndex(), TUnitsInstallForm::EndPage);
    // A page argument of 9 leaves the form on the end page.
    form.ShowCommand(8, 9);
    EXPECT_EQ(form.PageControl->currentIndex(), TUnitsInstallForm::EndPage);
    form.show();
    // With no installation logic attached, the close is refused and the form stays shown.
    EXPECT_FALSE(form.close());  // refused: without a logic nothing asks it to go
    EXPECT_TRUE(form.isVisible());

    TperiodCB periods;
    // A period of 1000 selects the "30 min" entry of 1800 seconds; 700000 matches no entry and
    // leaves nothing selected.
    periods.FillPeriods();
    periods.SelectPeriod(1000);
    EXPECT_EQ(periods.currentText(), T("30 min"));
    EXPECT_EQ(periods.SelectedSeconds(), 1800);
    periods.SelectPeriod(700000);
    EXPECT_EQ(periods.currentIndex(), -1);
}

namespace {

// The simulated server gives a channel a device error for two minutes now and then, and such a
// channel shows its error instead of its limits: take the first channel of the test
// installation that has none in the next three minutes.
std::int32_t SteadyChannel() {
    // Loads the server's installation from the fixtures and simulates each candidate id once per
    // second over the next 180 seconds. It returns the first id whose status stays 0 all that
    // time, or 0 when loading fails or no candidate is steady.
    server::TServerInstallation served;
    std::string error;
    if (!server::LoadInstallation(MERVALO_FIXTURES_DIR "/serverlink/types.xml", MERVALO_FIXTURES_DIR "/serverlink/main.xml",
                                  served, error))
        return 0;
    const std::int64_t now = server::ToMilliseconds(Now());
    for (std::int32_t id : {11, 12, 21})
        for (const server::TServedChannel &c : served.Channels) {
            if (c.Id != id) continue;
            bool steady = true;
            // The loop stops at the first second with a nonzero status.
            for (int s = 0; s < 180 && steady; ++s) steady = server::SimulateChannel(c, now + s * 1000).Status == 0;
            if (steady) return id;
        }
    return 0;
}

}  // namespace

TEST(LimitsAgainstServer, EditedLimitsTurnTheValueRedAndSurviveRestartAndLogOn) {
    TStatusLog::Instance().Clear();
    // Limits are typed with a comma below; the point is put back at the end of the test.
    SetDecimalSeparator(QLatin1Char(','));
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    const QString dir = FreshDir(QStringLiteral("limits-e2e"));
    const std::int32_t id = SteadyChannel();
    ASSERT_NE(id, 0);

    // Logs a client on as the test engineer and waits until its handle thread runs; the caller
    // owns the client, and resetting it ends the session.
    auto logOn = [&](TMainDBParamsV4 &root, RecordingMainWindowPort &port, TNewValueHub &hub) {
        auto client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetCredentials({QLatin1String(kTestEngineer), QLatin1String(kTestEngineerPassword)});
        EXPECT_TRUE(client->Connect(server.Path(), 81));
        EXPECT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
        return client;
    };
    {
        TTypeListV4 types;
        TMainDBParamsV4 root(dir, types);
        RecordingMainWindowPort port;
        ScriptedUserDialogs dialogs;
        TNewValueHub hub;
        TCurrChartThr table(&root, &port, &hub);
        auto client = logOn(root, port, hub);
        table.RequestTable();
        TcurrTableData row;
        // Copies the channel's row from the current-values table into row, and is true only once
        // the row exists and holds a value.
        const auto rowOf = [&] {
            const int at = table.CurrentTable().Rows().IndexOf(id);
            return at >= 0 && table.CurrentTable().Rows().RowAt(at, row) && row.HasValue;
        };
        ASSERT_TRUE(WaitUntil(rowOf));

        TDevConfFr page;
        page.devConfigFr->SetPorts(&port, &dialogs);
        page.SetRoot(&root);
        page.ReloadUnits();
        page.SetAdvancedMode(true);
        page.resize(900, 600);
        page.show();
        // The channel's node is found by scanning the children of every unit node, then made
        // current.
        TInUnitV4 *channel = root.Units.FindInUnit(id);
        QTreeWidget *tree = page.devConfigFr->instDevFr->TreeView;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int k = 0; k < tree->topLevelItem(i)->childCount(); ++k)
                if (TinstDevFr::ObjectOf(tree->topLevelItem(i)->child(k)) == channel)
                    tree->setCurrentItem(tree->topLevelItem(i)->child(k));
        TDevSetFr *set = page.devConfigFr->DevSetFr;
        ASSERT_EQ(set->Logic.InputItem.Channel, channel);
        // Minimum -2000.5 and maximum -1000.5 put every value the channel gets above its maximum.
        TypeInto(set, 1, 0, QStringLiteral("-2000,5"));
        TypeInto(set, 1, 1, QStringLiteral("-1000,5"));
        set->ApplyBT->click();
        EXPECT_DOUBLE_EQ(channel->Max, -1000.5);
        // Every value is above the new maximum from the next push on.
        ASSERT_TRUE(WaitUntil([&] { return rowOf() && row.Status == ChannelStatus::AboveMax; }));
        // Column 2 of the row is coloured as an alarm.
        EXPECT_EQ(CurrCellColour(row, 2, false), TTextColour::Alarm);
        // Waits until no change is pending, so the server has taken the limits before the session
        // closes.
        ASSERT_TRUE(WaitUntil([&] { return root.MainDB.Changes().Empty(); }));
        client.reset();
    }
    // The terminal again, on the same database, and a new log-on.
    TTypeListV4 types;
    // A new root on the same folder stands for the restarted terminal.
    TMainDBParamsV4 root(dir, types);
    RecordingMainWindowPort port;
    TNewValueHub hub;
    auto client = logOn(root, port, hub);
    // After the new log-on the channel still holds the edited limits.
    ASSERT_NE(root.Units.FindInUnit(id), nullptr);
    EXPECT_DOUBLE_EQ(root.Units.FindInUnit(id)->Max, -1000.5);
    EXPECT_DOUBLE_EQ(root.Units.FindInUnit(id)->Min, -2000.5);
    SetDecimalSeparator(QLatin1Char('.'));
}

// An edit by a terminal the server does not let change the configuration: a viewer's, or any on
// a server without accounts. The server's reason reaches the status log and the page's warning
// box, and nothing of the edit stays: not the name, not a pending change.
TEST(ChangesAgainstServer, AnEditTheServerRefusesForTheRoleShowsItsReasonAndChangesNothing) {
    QTemporaryDir accounts;
    const QString users = accounts.filePath(QStringLiteral("users"));
    // A users file with one viewer account, for the case that starts the server with accounts.
    ASSERT_TRUE(WriteAccount(users, QStringLiteral("vera"), QStringLiteral("viewer"), QStringLiteral("vera's password")));
    struct Case {
        const char *Name;
        QStringList Args;
        TLogonCredentials Credentials;
        const char *Reason;
    } cases[] = {
        {"no accounts", {}, {}, "this server has no accounts: start it with --users FILE"},
        {"viewer", {QStringLiteral("--users"), users}, {QStringLiteral("vera"), QStringLiteral("vera's password")},
         "user \"vera\" is a viewer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TStatusLog::Instance().Clear();
        ServerProcess server;
        ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << c.Args));
        TTypeListV4 types;
        TMainDBParamsV4 root(FreshDir(QStringLiteral("refused-") + QLatin1String(c.Name)), types);
        RecordingMainWindowPort port;
        std::mutex textMutex;
        QString refusal;
        // The port callback and the WaitUntil below share the refusal text, so both use textMutex.
        port.OnMessage([&](const SentMessage &m) {
            if (m.Msg != WM_CHANGES_REFUSED) return;
            std::lock_guard lock(textMutex);
            // The message's LParam points at the refusal text, which is copied while the callback
            // runs.
            refusal = *MainWindowPort::FromL<const QString>(m.LParam);
        });
        ScriptedUserDialogs dialogs;
        TNewValueHub hub;
        auto client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetCredentials(c.Credentials);
        ASSERT_TRUE(client->Connect(server.Path(), 81));
        ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));

        TDevConfFr page;
        page.devConfigFr->SetPorts(&port, &dialogs);
        page.SetRoot(&root);
        page.ReloadUnits();
        page.SetAdvancedMode(true);
        page.resize(900, 600);
        page.show();
        // The page must be on screen before the tree is clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QTreeWidget *tree = page.devConfigFr->instDevFr->TreeView;
        tree->expandAll();
        // The first channel of the first unit, reachable once the tree is expanded.
        QTreeWidgetItem *item = tree->topLevelItem(0)->child(0);
        ASSERT_NE(item, nullptr);
        ClickItem(tree, item);
        auto *channel = static_cast<TInUnitV4 *>(TinstDevFr::ObjectOf(item));
        TDevSetFr *set = page.devConfigFr->DevSetFr;
        ASSERT_EQ(set->Logic.InputItem.Channel, channel);
        // The id and the original name are kept to check that the server's version comes back.
        const std::int32_t id = channel->ChannelId();
        const QString original = channel->Name;
        TypeInto(set, 0, 1, QStringLiteral("Renamed without the right"));
        Click(set->ApplyBT);

        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(textMutex);
            return !refusal.isEmpty();
        }, 10000));
        EXPECT_TRUE(refusal.contains(QLatin1String(c.Reason))) << refusal.toStdString();
        EXPECT_TRUE(WaitUntil([&] {
            // The refusal is logged as exactly one error line.
            return LoggedCount(QStringLiteral("The server refused the configuration change: "), TLogLevel::Error) == 1;
        }));
        // The main window hands the text to the page, which shows it above its tree.
        static_cast<IDevConfFrame &>(page).ShowChangesRefused(refusal);
        // The page shows the server's text unchanged in its warning label.
        EXPECT_TRUE(page.WarningLB->isVisible());
        EXPECT_EQ(page.WarningLB->text(), refusal);
        // Nothing of the edit stays: the installation is the server's again, nothing is pending.
        EXPECT_TRUE(WaitUntil([&] {
            const TInUnitV4 *now = root.Units.FindInUnit(id);
            // The channel takes its original name again and no change is left pending.
            return now && now->Name == original && root.MainDB.Changes().Empty();
        }, 10000));
        client.reset();
    }
}

TEST(PendingChangesAgainstServer, ARefusedChangeIsListedWithItsReasonHeldAcrossRestartsAndDiscardedByAClick) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    const QString dir = FreshDir(QStringLiteral("pending-changes"));
    auto logOn = [&](TMainDBParamsV4 &root, RecordingMainWindowPort &port, TNewValueHub &hub) {
        auto client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetCredentials({QLatin1String(kTestEngineer), QLatin1String(kTestEngineerPassword)});
        EXPECT_TRUE(client->Connect(server.Path(), 81));
        EXPECT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
        return client;
    };
    {
        TTypeListV4 types;
        TMainDBParamsV4 root(dir, types);
        RecordingMainWindowPort port;
        TNewValueHub hub;
        auto client = logOn(root, port, hub);
        // A 1500-character name exceeds the 1024-character limit the server reports, so the change
        // is refused and held rather than applied.
        TInUnitV4 *channel = root.Units.FindInUnit(11);
        ASSERT_NE(channel, nullptr);
        channel->Name = QString(1500, QLatin1Char('n'));
        root.Store()->SaveInUnit(*channel);
        ASSERT_TRUE(WaitUntil([&] { return root.MainDB.Changes().HeldCount() == 1; }));
    }
    // The refusal is logged once as an error.
    EXPECT_EQ(LoggedCount(QStringLiteral("did not apply the change of channel 11"), TLogLevel::Error), 1);

    // The terminal again: the refusal is remembered, so the change is not sent again.
    TTypeListV4 types;
    TMainDBParamsV4 root(dir, types);
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    TNewValueHub hub;
    auto client = logOn(root, port, hub);
    // After the restart the refused change is still held, so it is not sent again.
    EXPECT_EQ(root.MainDB.Changes().HeldCount(), 1u);

    TDevConfFr page;
    page.devConfigFr->SetPorts(&port, &dialogs);
    page.SetRoot(&root);
    page.ReloadUnits();
    page.SetAdvancedMode(true);
    page.resize(900, 700);
    page.show();
    TPendingChangesFr *pending = page.PendingChanges;
    // The pending-changes frame appears once it holds its one row.
    ASSERT_TRUE(PumpUntil([&] { return pending->isVisible() && pending->List->topLevelItemCount() == 1; }, 5000));
    QTreeWidgetItem *row = pending->List->topLevelItem(0);
    // The row's columns give the object, the change and the server's reason.
    EXPECT_TRUE(row->text(0).startsWith(QStringLiteral("channel 11 \"nnn"))) << row->text(0).left(40).toStdString();
    EXPECT_TRUE(row->text(1).startsWith(QStringLiteral("name = nnn"))) << row->text(1).left(40).toStdString();
    EXPECT_NE(row->text(2).indexOf(QStringLiteral("longer than 1024 characters")), -1) << row->text(2).toStdString();
    // Discard stays disabled until a row is selected.
    EXPECT_FALSE(pending->DiscardButton->isEnabled());

    ClickItem(pending->List, row);
    ASSERT_TRUE(pending->DiscardButton->isEnabled());
    Click(pending->DiscardButton);
    // Discarding empties the pending changes, hides the frame and puts back the name the server
    // has.
    EXPECT_TRUE(root.MainDB.Changes().Empty());
    EXPECT_FALSE(pending->isVisible());
    EXPECT_EQ(root.Units.FindInUnit(11)->Name, QStringLiteral("Boiler temperature")) << "as the server has it";
    // The database is checked directly: no change or refusal entries may be left in the other
    // table.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {root.MainDB.DatabasePath(),
                                             QStringLiteral("select count(*) from other where Name like 'change:%' or "
                                                            "Name like 'refused:%'")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), QByteArray("0"));
    // Discarding adds no log line; the count is still the one from the refusal.
    EXPECT_EQ(LoggedCount(QStringLiteral("did not apply the change of channel 11"), TLogLevel::Error), 1);
}

TEST(PendingChangesAgainstServer, AnEditMadeOnWhatAnotherTerminalChangedIsDroppedAndShownInRed) {
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.1")} << EngineerAccount()));
    auto logOn = [&](TMainDBParamsV4 &root, RecordingMainWindowPort &port, TNewValueHub &hub) {
        auto client = std::make_unique<TtcpClient>(&root, &port, &hub);
        client->SetCredentials({QLatin1String(kTestEngineer), QLatin1String(kTestEngineerPassword)});
        EXPECT_TRUE(client->Connect(server.Path(), 81));
        EXPECT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
        return client;
    };
    // Two terminals, each with its own folder and database.
    TTypeListV4 typesA, typesB;
    TMainDBParamsV4 a(FreshDir(QStringLiteral("conflict-a")), typesA), b(FreshDir(QStringLiteral("conflict-b")), typesB);
    RecordingMainWindowPort portA, portB;
    ScriptedUserDialogs dialogs;
    TNewValueHub hubA, hubB;
    auto clientA = logOn(a, portA, hubA);
    // A logs on once to take the installation, then goes off line with those names.
    clientA.reset();  // A goes off line with the names of its log-on
    auto clientB = logOn(b, portB, hubB);
    b.Units.FindInUnit(11)->Name = QStringLiteral("Renamed on B");
    b.Store()->SaveInUnit(*b.Units.FindInUnit(11));
    // B's rename is taken by the server while A is away.
    ASSERT_TRUE(WaitUntil([&] { return b.MainDB.Changes().Empty(); }));

    // A renames the same channel off line; its change waits unconfirmed.
    a.Units.FindInUnit(11)->Name = QStringLiteral("Renamed on A");
    a.Store()->SaveInUnit(*a.Units.FindInUnit(11));
    TDevConfFr page;
    page.devConfigFr->SetPorts(&portA, &dialogs);
    page.SetRoot(&a);
    page.ReloadUnits();
    page.SetAdvancedMode(true);
    page.resize(900, 700);
    page.show();
    TPendingChangesFr *pending = page.PendingChanges;
    ASSERT_TRUE(PumpUntil([&] { return pending->List->isVisible() && pending->List->topLevelItemCount() == 1; }, 5000));
    EXPECT_EQ(pending->List->topLevelItem(0)->text(2), QStringLiteral("not confirmed by the server yet"));

    // When A logs on again, the server refuses its change because the channel changed meanwhile,
    // and the page shows the warning.
    clientA = logOn(a, portA, hubA);
    ASSERT_TRUE(PumpUntil([&] { return pending->Warning->isVisible(); }, 10000));
    EXPECT_EQ(pending->Warning->text(),
              QStringLiteral("The change of channel 11 \"Renamed on A\" was refused: it was changed meanwhile on another "
                             "terminal. It is shown again as the server has it."));
    // The list is hidden and A's copy now shows B's name.
    EXPECT_FALSE(pending->List->isVisible());
    EXPECT_EQ(a.Units.FindInUnit(11)->Name, QStringLiteral("Renamed on B"));
    EXPECT_EQ(LoggedCount(QStringLiteral("was changed meanwhile on another terminal"), TLogLevel::Error), 1);
    // Dismissing the warning hides the whole frame.
    Click(pending->DismissButton);
    EXPECT_FALSE(pending->isVisible());
}
