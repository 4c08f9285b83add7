// "Install devices" on the devices page with the installation's own line: a line that cannot be
// opened (missing, or held by the reference server reading it), a scan closed half-way, and a
// first installation that chooses its port, against the device simulator on a pseudo-terminal.

#include "InstallRig.h"

#include "acquisition/DevsimLine.h"
#include "configui/ui/DevSetFrame.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

using namespace mervalo;
using namespace mervalo::test;

namespace {

int Requests(const DevsimLine &line) {
    const std::string out = line.Output();
    int n = 0;
    for (std::size_t at = out.find("<-"); at != std::string::npos; at = out.find("<-", at + 2)) ++n;
    return n;
}

}  // namespace

TEST(InstallOnTheLine, ALineThatCannotBeOpenedIsNamedAtOnceTheFormStaysAndNothingIsStored) {
    struct Case {
        const char *Name;
        bool HeldByServer;
        const char *Reason;
    };
    for (const Case &c : {Case{"missing", false, "No such file or directory"},
                          Case{"held", true, "Device or resource busy; another program holds this line"}}) {
        SCOPED_TRACE(c.Name);
        ClearSettings();
        TStatusLog::Instance().Clear();
        std::unique_ptr<DevsimLine> line;
        ServerProcess server;
        QString path = FreshDir(QStringLiteral("install-no-line")) + QStringLiteral("/ttyUSB7");
        if (c.HeldByServer) {
            // The reference server is the line's master and holds the device exclusively.
            line = std::make_unique<DevsimLine>();
            ASSERT_TRUE(line->Ready());
            path = line->Path();
            ASSERT_TRUE(server.Start({QStringLiteral("--line"), path, QStringLiteral("--bases"),
                                      FreshDir(QStringLiteral("install-held-bases"))},
                                     false));
            ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Communication port has been opened."), 20000));
        }
        Settings::user().setValue(SerialPortSettingName(1), path);

        InstallRig rig(QStringLiteral("install-no-line-") + QLatin1String(c.Name));
        const int units = rig.root.Units.Count();
        const int formWidth = rig.form->minimumSizeHint().width();
        QElapsedTimer sincePress;
        sincePress.start();
        rig.PressInstallDevices();
        ASSERT_TRUE(PumpUntil([&] { return rig.form->isVisible(); }, 5000));
        ASSERT_TRUE(PumpUntil([&] { return !rig.InstallBoxes().empty(); }, 5000)) << "the message comes at once";
        std::printf("the message came %lld ms after \"Install devices\"\n", static_cast<long long>(sincePress.elapsed()));
        const QString expected = QStringLiteral("Cannot open port 1 (%1): %2").arg(path, QLatin1String(c.Reason));
        const ShownBox box = rig.InstallBoxes().front();
        EXPECT_EQ(box.Text.toStdString(), expected.toStdString());
        EXPECT_EQ(box.Caption.toStdString(), "Devices installation");
        EXPECT_EQ(box.Icon, TMsgIcon::Error);
        EXPECT_EQ(LoggedLines(QStringLiteral("Cannot open port 1"), true), 1);
        // The form says so and waits for the operator; nothing else is asked or shown.
        EXPECT_TRUE(PumpUntil([&] { return rig.form->StatusLabel->text() == expected; }, 5000))
            << rig.form->StatusLabel->text().toStdString();
        EXPECT_FALSE(rig.form->Next->isEnabled());
        EXPECT_EQ(rig.InstallBoxes().size(), 1u);
        // The reason wraps: the form does not grow wider for it.
        EXPECT_LE(rig.form->minimumSizeHint().width(), formWidth);

        Click(rig.form->Finish);
        ASSERT_TRUE(rig.WaitClosed());
        EXPECT_EQ(rig.root.Units.Count(), units);
        EXPECT_EQ(rig.StoredUnits(), 0);
        EXPECT_EQ(rig.PendingChanges(), 0);
        EXPECT_EQ(rig.InstallBoxes().size(), 1u);
        if (c.HeldByServer) {
            EXPECT_TRUE(server.Running()) << "the server keeps its line";
        }
    }
}

TEST(InstallOnTheLine, ClosingDuringAScanStoresNothingClosesTheLineAndAsksNoMore) {
    ClearSettings();
    DevsimLine line({"--verbose", "--new-device", "1"});
    ASSERT_TRUE(line.Ready());
    InstallRig rig(QStringLiteral("install-close-scan"));
    const int units = rig.root.Units.Count();
    rig.PressInstallDevices();
    // Automatic addressing moves the waiting device to the first free address.
    ASSERT_TRUE(PumpUntil([&] { return rig.Logic() && rig.Logic()->FoundCount() == 1; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return rig.form->Next->isEnabled(); }, 5000));

    Click(rig.form->ScanNet);
    ASSERT_TRUE(rig.WaitPhase(TInstallLogic::PhScan));
    ASSERT_TRUE(PumpUntil([&] { return rig.form->ScanNet->text() == QStringLiteral("Break scanning"); }, 5000));
    // The status line follows the address being asked: 11 (10 is the new device's now), 13, ...
    ASSERT_TRUE(PumpUntil([&] { return rig.form->ScanLabel->text() == QStringLiteral("Scanning of address:  13"); },
                          30000));
    EXPECT_TRUE(rig.form->ScanLabel->isVisible());
    EXPECT_EQ(rig.form->NoUnitsLabel->text(), QStringLiteral("System found:       1       device."));
    // The line's data logger, as the status log names it, once it has been read out.
    EXPECT_TRUE(PumpUntil([&] { return rig.form->RegistratorLabel->text().startsWith(QStringLiteral("Data logger: ver.")); },
                          10000))
        << rig.form->RegistratorLabel->text().toStdString();
    // The found device's properties, shown by a click on it in the form's list.
    QTreeWidget *found = rig.form->devConfigFr->instDevFr->TreeView;
    ASSERT_EQ(found->topLevelItemCount(), 1);
    QTest::mouseClick(found->viewport(), Qt::LeftButton, {}, found->visualItemRect(found->topLevelItem(0)).center());
    EXPECT_EQ(rig.form->devConfigFr->DevSetFr->Logic.ShownKind, TDevSetLogic::ShownUnit);

    Click(rig.form->Finish);
    ASSERT_TRUE(rig.WaitClosed());
    EXPECT_EQ(rig.root.Units.Count(), units);
    EXPECT_EQ(rig.root.FoundUnits.Count(), 0);
    EXPECT_EQ(rig.StoredUnits(), 0);
    EXPECT_EQ(rig.PendingChanges(), 0);
    EXPECT_FALSE(rig.log->OpThread()->Active);
    EXPECT_TRUE(InstallRig::LineFree(line.Path())) << "the terminal holds the line no more";
    EXPECT_EQ(LoggedLines(QStringLiteral("Communication port has been closed after the installation."), false), 1);
    // Opened again, the form shows nothing of the last installation.
    rig.PressInstallDevices();
    ASSERT_TRUE(PumpUntil([&] { return rig.form->isVisible(); }, 5000));
    EXPECT_EQ(rig.form->NoUnitsLabel->text(), QStringLiteral("System found:       0       devices."));
    EXPECT_EQ(found->topLevelItemCount(), 0);
    EXPECT_EQ(rig.form->devConfigFr->DevSetFr->Logic.ShownKind, TDevSetLogic::ShownNothing);
    Click(rig.form->Finish);
    ASSERT_TRUE(rig.WaitClosed());
    // Whatever was on its way has been answered; from now on the line stays silent.
    const int asked = Requests(line);
    PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(Requests(line), asked);
}

TEST(InstallOnTheLine, AFirstInstallationChoosesItsPortFindsTheDeviceAndStoresItsChoice) {
    ClearSettings();
    // A site without units: the simulator has only the device waiting at 255 and the logger.
    const QString site = FreshDir(QStringLiteral("install-first-site")) + QStringLiteral("/main.xml");
    {
        QFile f(site);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(DemoDocument("main-new-site.xml"));
    }
    DevsimLine line({"--main", site.toStdString(), "--types", MERVALO_RESOURCES_DIR "/demo/types.xml", "--new-device", "3"});
    ASSERT_TRUE(line.Ready());
    InstallRig rig(QStringLiteral("install-first"), [](TMainDBParamsV4 &root) {
        for (int i = 0; i < root.Units.Count(); ++i) root.Units.At(i)->MarkDeleted();
        root.Params.Port = 0;  // the first installation asks for it
    });
    rig.PressInstallDevices();
    ASSERT_TRUE(PumpUntil([&] { return rig.form->isVisible(); }, 5000));
    EXPECT_TRUE(rig.InstallBoxes().empty()) << "no port is needed to start";
    EXPECT_TRUE(rig.Logic()->FirstInstall());
    EXPECT_EQ(rig.form->PageControl->currentIndex(), TUnitsInstallForm::StartPage);
    EXPECT_FALSE(rig.form->Previous->isEnabled());

    Click(rig.form->Next);
    ASSERT_EQ(rig.form->PageControl->currentIndex(), TUnitsInstallForm::PortPage);
    // The port list holds the simulator's line as port 1.
    const int com1 = rig.form->ComPortComboBox->findText(QStringLiteral("COM1"));
    ASSERT_GE(com1, 0);
    rig.form->ComPortComboBox->setFocus();
    while (rig.form->ComPortComboBox->currentIndex() > com1) QTest::keyClick(rig.form->ComPortComboBox, Qt::Key_Up);
    while (rig.form->ComPortComboBox->currentIndex() < com1) QTest::keyClick(rig.form->ComPortComboBox, Qt::Key_Down);
    EXPECT_EQ(rig.form->ComPort(), 1);
    Click(rig.form->Previous);
    EXPECT_EQ(rig.form->PageControl->currentIndex(), TUnitsInstallForm::StartPage);
    Click(rig.form->Next);
    Click(rig.form->Next);  // the search on the chosen line

    ASSERT_TRUE(rig.WaitPhase(TInstallLogic::PhAuto));
    ASSERT_TRUE(PumpUntil([&] { return rig.form->PageControl->currentIndex() == TUnitsInstallForm::InstallPage; }, 5000));
    EXPECT_TRUE(rig.form->ResetAdrButton->isVisible());
    EXPECT_TRUE(rig.form->ResetAdrButton->isEnabled());
    EXPECT_TRUE(rig.form->Previous->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return rig.Logic()->FoundCount() == 1; }, 30000));
    const TUnitV4 *found = rig.root.FoundUnits.FindUnitByAddress(1);
    ASSERT_NE(found, nullptr) << "the first free address of a site without units";
    EXPECT_EQ(found->TypeId, 3);
    // The embedded device list shows it.
    ASSERT_TRUE(PumpUntil([&] { return rig.form->devConfigFr->instDevFr->TreeView->topLevelItemCount() == 1; }, 5000));

    // "Reset the addresses" asks first; No leaves everything as it is.
    rig.dialogs.QueueAnswer(MB_NO);
    Click(rig.form->ResetAdrButton);
    ASSERT_EQ(rig.InstallBoxes().size(), 1u);
    EXPECT_EQ(rig.InstallBoxes()[0].Caption.toStdString(), "!!WARNING!!");

    ASSERT_TRUE(PumpUntil([&] { return rig.form->Next->isEnabled(); }, 5000));
    Click(rig.form->Next);
    ASSERT_TRUE(PumpUntil([&] { return rig.form->PageControl->currentIndex() == TUnitsInstallForm::EndPage; }, 10000));
    Click(rig.form->Finish);
    ASSERT_TRUE(rig.WaitClosed());
    const TUnitV4 *installed = rig.root.Units.FindUnitByAddress(1);
    ASSERT_NE(installed, nullptr);
    EXPECT_FALSE(installed->Deleted());
    EXPECT_EQ(rig.root.Params.Port, 1);
    const QStringList params = SqliteRows(rig.Database(), QStringLiteral("select Name || '=' || Val from Params order by Name"));
    EXPECT_TRUE(params.contains(QStringLiteral("COMPort=1"))) << params.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(params.contains(QStringLiteral("WasInstall=1")));
    EXPECT_EQ(SqliteRows(rig.Database(), QStringLiteral("select IDType from PhDevs where Adr=1")), QStringList{QStringLiteral("3")});
    // The devices page lists the new unit.
    QTreeWidget *tree = rig.page->devConfigFr->instDevFr->TreeView;
    ASSERT_TRUE(PumpUntil([&] { return tree->topLevelItemCount() == 1; }, 5000));
    EXPECT_EQ(TinstDevFr::ObjectOf(tree->topLevelItem(0)), installed);
}
