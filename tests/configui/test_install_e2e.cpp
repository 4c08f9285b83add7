// The whole terminal logged on to the reference server installs two new devices that wait at
// address 255 of the device simulator, the way an operator does it: Configuration → Devices,
// advanced options, "Install devices", "Next >>", "Close". The units land in the configuration
// database, on the devices page and in the current table, the devices answer at their new
// addresses, and a second terminal that logs on sees them. One of them is renamed on the form
// before "Next >>": it is stored and served under the ids it got once installed, and only so.

#include "InstallRig.h"
#include "PropEditKeys.h"
#include "configui/ui/DevSetFrame.h"

#include "acquisition/DevsimLine.h"
#include "current/ui/CurrTableModels.h"
#include "current/ui/currFrame.h"
#include "ports/CmdParms.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "support/ServerProcess.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/PageThreads.h"
#include "shell/ui/PasswordDlg.h"
#include "shell/ui/TerminalStartup.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ServerTerminal.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

using namespace mervalo;
using namespace mervalo::test;

namespace {

struct NewUnit {
    std::int32_t Id = 0;
    int TypeId = 0;
    int Channels = 0;  // inputs and outputs
};

}  // namespace

TEST(InstallFromTheTerminal, TwoWaitingDevicesAreAddressedAdoptedStoredShownAndServed) {
    ClearSettings();
    TStatusLog::Instance().Clear();
    DevsimLine line({"--new-device", "1", "--new-device", "3"});
    ASSERT_TRUE(line.Ready());
    ServerProcess server;
    // The demo installation; the installer logs on as an engineer, as configuration changes need one.
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--period"), QStringLiteral("0.2")} << EngineerAccount(), false));
    const QString dir = FreshDir(QStringLiteral("install-e2e"));

    TMainDBParamsV4 *root = nullptr;
    TMainForm *window = nullptr;
    TDevConfFr *page = nullptr;
    TUnitsInstallForm *form = nullptr;
    TCurrentFrame *current = nullptr;
    TLogicFactories f = ServerTerminalFactories(dir + QLatin1Char('/'), root);
    f.CreateMeasureLog = [](TMainDBParamsV4 *r, const TcmdParms &params) -> std::unique_ptr<ILogicMeasureLog> {
        TMeasureLogEnv env;
        env.Port = MainPort();
        AddPageThreads(env);
        return MakeMeasureLog(r, params, std::move(env));
    };
    const TFrameInstaller frames = [&](TMainForm &w) {
        window = &w;
        InstallCurrentPage(w, current);
        page = new TDevConfFr;
        w.SetDevConfFrame(page, page);
        form = new TUnitsInstallForm(&w);
        w.SetInstallForm(form);
        page->devConfigFr->InstallForm = form;
    };

    enum class Step { LogOn, Advanced, Install, Searching, Editing, Confirming, Closing, Sending, Done } step = Step::LogOn;
    const QString edited = QStringLiteral("Boiler room sensor");
    std::vector<QString> boxes;
    std::map<int, NewUnit> found;      // address -> unit, as the form listed them
    std::map<int, NewUnit> installed;  // address -> unit, once installed
    int liveChannels = 0;
    bool onDevicesPage = false, inCurrentTable = false;
    const auto later = [](std::function<void()> act) { QTimer::singleShot(0, std::move(act)); };

    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *path = qobject_cast<TserverPathForm *>(modal)) {
            path->pathCB->setEditText(server.Path());
            path->userCB->setEditText(QLatin1String(kTestEngineer));
            path->passED->setText(QLatin1String(kTestEngineerPassword));
            Click(path->connectBT);
            return;
        }
        if (auto *password = qobject_cast<TPasswordDlg *>(modal)) {
            QTest::keyClicks(password->Password, QStringLiteral("mervalo engineer"));
            QTest::keyClick(password->Password, Qt::Key_Return);
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->text().startsWith(QStringLiteral("WARNING !"))) {
                Click(box->button(QMessageBox::Yes));
            } else {
                boxes.push_back(box->text());
                Click(box->buttons().value(0));
            }
            return;
        }
        if (!root || !window || !form) return;
        switch (step) {
        case Step::LogOn:
            if (!window->isVisible() || page->devConfigFr->instDevFr->TreeView->topLevelItemCount() == 0) return;
            liveChannels = static_cast<int>(root->Units.InUnitIds(false, false).size());
            ClickTab(window->MainPageControl, window->Konfiguracja);
            ClickTab(window->pgcConfiguration, window->Urzadzenia);
            step = Step::Advanced;
            later([&] { Click(window->AdvancedMode); });  // asks for the code in a dialog of its own
            return;
        case Step::Advanced:
            if (!window->AdvancedModeOn() || !page->devConfigFr->NewButton->isVisible()) return;
            Click(page->devConfigFr->NewButton);
            step = Step::Install;
            return;
        case Step::Install:
            if (form->isVisible()) step = Step::Searching;
            return;
        case Step::Searching:
            // The form names the data logger the line has, as the status log does.
            if (form->NoUnitsLabel->text() != QStringLiteral("System found:       2       devices.") ||
                !form->Next->isEnabled() || !form->RegistratorLabel->text().startsWith(QStringLiteral("Data logger: ver.")))
                return;
            for (const auto &u : root->FoundUnits.Units())
                found[u->MBAddress] = {u->UnitId, u->TypeId, 0};
            step = Step::Editing;
            return;
        case Step::Editing: {
            // The operator picks the device at address 10 on the form and gives it a name.
            QTreeWidget *tree = form->devConfigFr->instDevFr->TreeView;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (TinstDevFr::ObjectOf(tree->topLevelItem(i)) == root->FoundUnits.FindUnitByAddress(10))
                    ClickItem(tree, tree->topLevelItem(i));
            TDevSetFr *set = form->devConfigFr->DevSetFr;
            if (set->NameLabel->text() != QStringLiteral("Physical device properties")) return;
            TypeIntoSetting(set->propEditFr, 0, 1, edited);
            if (!set->ApplyBT->isEnabled()) return;
            Click(set->ApplyBT);
            if (root->FoundUnits.FindUnitByAddress(10)->Name != edited) return;
            Click(form->Next);
            step = Step::Confirming;
            return;
        }
        case Step::Confirming:
            if (form->PageControl->currentIndex() != TUnitsInstallForm::EndPage) return;
            Click(form->Finish);
            step = Step::Closing;
            return;
        case Step::Closing: {
            if (form->isVisible()) return;
            for (int address : {10, 11}) {
                const TUnitV4 *u = root->Units.FindUnitByAddress(static_cast<std::uint8_t>(address));
                if (!u) return;
                installed[address] = {u->UnitId, u->TypeId,
                                      static_cast<int>(u->InUnits().size() + u->OutUnits().size())};
            }
            // The devices page lists both, and the current table has a row for every new input.
            QTreeWidget *tree = page->devConfigFr->instDevFr->TreeView;
            int listed = 0;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const void *object = TinstDevFr::ObjectOf(tree->topLevelItem(i));
                for (int address : {10, 11})
                    if (object == root->Units.FindUnitByAddress(static_cast<std::uint8_t>(address))) ++listed;
            }
            onDevicesPage = listed == 2;
            const int rows = current->TableModel->rowCount();
            const int live = static_cast<int>(root->Units.InUnitIds(false, false).size());
            inCurrentTable = live > liveChannels && rows == live;
            if (!onDevicesPage || !inCurrentTable) return;
            step = Step::Sending;
            return;
        }
        case Step::Sending:
            // The server has answered the new units.
            if (!root->MainDB.Changes().Empty()) return;
            step = Step::Done;
            later([&] { window->close(); });
            return;
        case Step::Done:
            return;
        }
    });
    operatorTimer.start(20);
    EXPECT_EQ(RunTerminalGuarded(std::move(f), frames, 180000), 0);
    operatorTimer.stop();
    ASSERT_EQ(step, Step::Done) << "stopped at step " << static_cast<int>(step);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    EXPECT_EQ(LoggedLines(QStringLiteral("did not apply"), true), 0);
    EXPECT_GE(LoggedLines(QStringLiteral("Configuration changes stored on the server"), false), 1);

    // Both devices were found at 255 and moved to the first free addresses.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(10).TypeId, 1);
    EXPECT_EQ(found.at(11).TypeId, 3);
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_TRUE(onDevicesPage);
    EXPECT_TRUE(inCurrentTable);

    // The configuration database holds both units and all their channels.
    const QString database = dir + QStringLiteral("/config.sqlite");
    EXPECT_EQ(SqliteRows(database, QStringLiteral("select Adr || ':' || IDType from PhDevs order by Adr")),
              (QStringList{QStringLiteral("10:1"), QStringLiteral("11:3")}));
    for (const auto &[address, unit] : installed)
        EXPECT_EQ(SqliteRows(database, QStringLiteral("select count(*) from LogDevs where IDPhDev=%1").arg(unit.Id)),
                  QStringList{QString::number(unit.Channels)})
            << address;
    EXPECT_EQ(SqliteRows(database, QStringLiteral("select Name from PhDevs where Adr=10")), QStringList{edited});
    // Nothing waits for the server any more.
    EXPECT_EQ(SqliteRows(database, QStringLiteral("select count(*) from other where Name like 'change:%'")),
              QStringList{QStringLiteral("0")});

    // The devices answer at their new addresses; the terminal has given the line back.
    {
        TMBMasterRTU master;
        ASSERT_TRUE(master.Open(line.Path()));
        master.SetTimeouts(500);
        for (int address : {10, 11}) {
            std::uint16_t reg = 0;
            EXPECT_EQ(master.ReadRegisters(static_cast<std::uint8_t>(address), 32, &reg, 1), TMBMasterRTU::kDone);
            EXPECT_EQ(reg, address);
        }
        master.Close();
    }

    // A second terminal logging on to the server sees the new units with their channels.
    TTypeListV4 types;
    TMainDBParamsV4 other(FreshDir(QStringLiteral("install-e2e-other")) + QLatin1Char('/'), types);
    RecordingMainWindowPort port;
    TNewValueHub hub;
    TtcpClient client(&other, &port, &hub);
    ASSERT_TRUE(client.Connect(server.Path(), 81));
    ASSERT_TRUE(WaitUntil([&] { return client.HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
    for (const auto &[address, unit] : installed) {
        const TUnitV4 *seen = other.Units.FindUnitByAddress(static_cast<std::uint8_t>(address));
        ASSERT_NE(seen, nullptr) << "unit at " << address;
        EXPECT_EQ(seen->UnitId, unit.Id);
        if (address == 10) EXPECT_EQ(seen->Name, edited);
        EXPECT_EQ(seen->TypeId, unit.TypeId);
        EXPECT_EQ(static_cast<int>(seen->InUnits().size() + seen->OutUnits().size()), unit.Channels);
    }
}
