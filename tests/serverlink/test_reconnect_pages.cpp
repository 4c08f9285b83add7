// The pages of a whole terminal across a server restart, driven by mouse and keys: what the
// operator picked on the current page and the report page is still picked when the server is
// back, Refresh works again, a report asked for while the server is away says why it is
// empty, the server's going is one status-log line, and a setting applied while connected says
// that the server's value will win and is named again in the log when it does.

#include "support/GuiClicks.h"
#include "support/MonthFiles.h"
#include "support/ServerProcess.h"
#include "support/ServerTerminal.h"
#include "support/TestEnvironment.h"
#include "configui/PropTreeModel.h"

#include "chart/ui/ChartView.h"
#include "common/DecimalSeparator.h"
#include "common/Settings.h"
#include "common/StatusLog.h"
#include "configui/SettingsTree.h"
#include "configui/ui/propEditFrame.h"
#include "configui/ui/settingsFrame.h"
#include "current/ui/currFrame.h"
#include "model/Groups.h"
#include "pickers/ui/groupTreeFrame.h"
#include "reports/ReportThr.h"
#include "reports/ui/ReportTableModel.h"
#include "reports/ui/repFrame.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/TerminalStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

const QStringList kRestartArgs{QStringLiteral("--period"), QStringLiteral("0.2")};

QStringList LevelLines(TLogLevel level) {
    QStringList lines;
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Level == level) lines << e.Text;
    return lines;
}

int CountLines(const QString &part) {
    int n = 0;
    for (const auto &e : TStatusLog::Instance().Entries()) n += e.Text.contains(part) ? 1 : 0;
    return n;
}

QTreeWidgetItem *TopNode(QTreeWidget *tree, const QString &name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    return nullptr;
}

TMainForm *TheMainForm() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TMainForm *>(w)) return f;
    return nullptr;
}

}  // namespace

TEST(PagesAcrossAReconnect, SelectionsStayRefreshWorksAndTheServersValueWinsWithAWord) {
    ClearSettings();  // reconnecting is the default
    // A device error of the simulation would bring the error list to the front, over the chart.
    Settings::user().setValue(QStringLiteral("DontShowErrors"), true);
    SetDecimalSeparator(u'.');
    TStatusLog::Instance().Clear();
    ServerProcess server;
    ASSERT_TRUE(server.Start(kRestartArgs, false));  // the demo installation
    const std::uint16_t port = server.Port();

    TMainDBParamsV4 *root = nullptr;
    TCurrentFrame *current = nullptr;
    TReportFrame *reports = nullptr;
    TsettingsFr *settings = nullptr;
    TLogicFactories f = ServerTerminalFactories(FreshBasesDir(QStringLiteral("reconnect-pages")), root);
    f.CreateReportThread = [](TMainDBParamsV4 *r) -> std::unique_ptr<ILogicReportThread> {
        return std::make_unique<TReportThr>(r, MainPort());
    };
    const TFrameInstaller install = [&](TMainForm &form) {
        InstallCurrentPage(form, current);
        reports = new TReportFrame;
        form.SetReportFrame(reports, reports);
        settings = new TsettingsFr(nullptr, {QStringLiteral("/dev/ttyS0")});
        form.SetSettingsFrame(settings, settings);
    };

    enum class Step {
        Start, GroupChart, Hide, Rebuilt, Report, ReportDone, Settings, Applied, Stop, AwayReport, Back,
        AfterReport, Closing
    } step = Step::Start;
    QStringList failures, boxes;
    QElapsedTimer waited, sinceStop;
    int tablesDone = 0;
    bool busy = false;
    const auto fail = [&](const QString &what) {
        failures << QStringLiteral("step %1: ").arg(int(step)) + what;
        step = Step::Closing;
        QApplication::exit(4);
    };
    const auto tooLong = [&](const char *what) {
        if (waited.elapsed() > 60000) fail(QString::fromLatin1(what));
    };
    const auto next = [&](Step s) {
        step = s;
        waited.start();
    };

    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *form = qobject_cast<TserverPathForm *>(modal)) {
            form->pathCB->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
            form->connectBT->click();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->text();
            box->buttons().value(0)->click();
            return;
        }
        TMainForm *form = TheMainForm();
        if (!form || !root || !current || !reports || !form->isVisible()) return;
        // Typing waits in an event loop of its own, where this timer comes again: one step at a time.
        if (busy) return;
        busy = true;
        const auto done = qScopeGuard([&] { busy = false; });
        TChartView *chart = current->CurrentChart;
        QTreeWidget *liveTree = current->groupTreeFr->TreeV;
        QTreeWidget *reportTree = reports->groupTreeFr->TreeV;
        switch (step) {
        case Step::Start:
            if (!current->isVisible() || root->Groups.FindGroup(1) == nullptr ||
                !TopNode(liveTree, QStringLiteral("Boiler house")))
                return;
            ClickTab(current->CurrPageControl, current->TabSheet2);
            ClickTab(current->CurrentPageControl, current->GroupsTabSheet);
            ClickItem(liveTree, TopNode(liveTree, QStringLiteral("Boiler house")));
            next(Step::GroupChart);
            break;
        case Step::GroupChart:
            // A click that came before the page was laid out is lost, as an operator's would be:
            // the tab is clicked again.
            if (!chart->isVisible() && waited.elapsed() > 2000) ClickTab(current->CurrPageControl, current->TabSheet2);
            if (!chart->isVisible() || chart->SeriesCount() != 13 || chart->PointCount(1) < 2) {
                if (waited.elapsed() > 60000)
                    fail(QStringLiteral("no group chart: shown %1, series %2, points %3")
                             .arg(chart->isVisible())
                             .arg(chart->SeriesCount())
                             .arg(chart->PointCount(1)));
                return;
            }
            chart->replot();  // the legend laid out as it is drawn
            if (chart->LegendItemRect(1).isEmpty()) return tooLong("no legend entry");
            QTest::mouseClick(chart, Qt::LeftButton, {}, chart->LegendItemRect(1).center());
            next(Step::Hide);
            break;
        case Step::Hide:
            if (!chart->SeriesHidden(1)) return tooLong("the legend click hid nothing");
            // Refresh rebuilds the chart over the same group: the line stays hidden.
            QTest::mouseClick(current->GenChart, Qt::LeftButton);
            next(Step::Rebuilt);
            break;
        case Step::Rebuilt:
            // The rebuild has come through once the chart holds points again; the line stays hidden.
            if (waited.elapsed() < 1500 || chart->SeriesCount() != 13 || chart->PointCount(1) < 2) return tooLong("no rebuild");
            if (!chart->SeriesHidden(1)) {
                if (waited.elapsed() > 5000) fail(QStringLiteral("Refresh brought the hidden line back"));
                return;
            }
            ClickTab(form->MainPageControl, form->ReportsSheet);
            ClickTab(reports->RepPageControl, reports->RepGroupTabSheet);
            if (!TopNode(reportTree, QStringLiteral("Tank levels"))) return fail(QStringLiteral("no report group"));
            ClickItem(reportTree, TopNode(reportTree, QStringLiteral("Tank levels")));
            reports->SetPickedRange(Now() - 1.0 / 24, Now());
            ClickTab(reports->ShowDataPageControl, reports->ShowTableSheet);
            QTest::mouseClick(reports->RefreshRepBnt, Qt::LeftButton);
            next(Step::ReportDone);
            break;
        case Step::ReportDone:
            if (CountLines(QStringLiteral("Creating of the report (table) done")) < 1 || !reports->VST->isVisible())
                return tooLong("no report table");
            if (reports->TableModel->rowCount() < 10)
                return fail(QStringLiteral("the report table has %1 rows").arg(reports->TableModel->rowCount()));
            tablesDone = 1;
            // Settings: a base time of its own, applied while connected.
            ClickTab(form->MainPageControl, form->Konfiguracja);
            ClickTab(form->pgcConfiguration, settings->parentWidget());
            next(Step::Settings);
            break;
        case Step::Settings:
            if (!settings->isVisible()) return tooLong("no settings page");
            next(Step::Applied);
            // Outside this timer's call: the box Apply opens waits in an event loop of its own,
            // where this timer must come again to close it.
            QTimer::singleShot(0, settings, [&] {
                // In place of the access code's dialog: the main window set the page read-only
                // when it was shown. The value goes in as the tree's editor hands it over (typing
                // into the tree is the settings page's own test).
                settings->SetAdvancedMode(true);
                settings->propEditFr->Model()->setData(
                    settings->propEditFr->Model()->ValueIndex(kBaseTimeRow.Category, kBaseTimeRow.Row),
                    QStringLiteral("02:15:00"));
                QTest::mouseClick(settings->ApplyBT, Qt::LeftButton);
            });
            break;
        case Step::Applied:
            if (boxes.isEmpty()) {
                if (waited.elapsed() > 60000)
                    fail(QStringLiteral("Apply said nothing: base time %1 (served %2), Apply enabled %3, shown \"%4\"")
                             .arg(root->Params.MeasBaseTime)
                             .arg(root->Params.Served ? root->Params.Served->MeasBaseTime : -1)
                             .arg(settings->ApplyBT->isEnabled())
                             .arg(settings->propEditFr->Categories[1].Settings[1].Value));
                return;
            }
            if (root->Params.MeasBaseTime != 8100) return fail(QStringLiteral("the base time was not applied"));
            server.Stop();
            sinceStop.start();
            next(Step::Stop);
            break;
        case Step::Stop:
            if (!form->ConnectionBanner->isVisible()) return tooLong("no banner after the stop");
            // A report asked for now says on the page why it is empty.
            ClickTab(form->MainPageControl, form->ReportsSheet);
            QTest::mouseClick(reports->RefreshRepBnt, Qt::LeftButton);
            next(Step::AwayReport);
            break;
        case Step::AwayReport:
            if (CountLines(QStringLiteral("Creating of the report (table) done")) < 2) return tooLong("no second table");
            if (!reports->TabPanel->isVisible() ||
                reports->TabPanel->text() != QStringLiteral("No connection to the server: the report has no data."))
                return fail(QStringLiteral("the page does not say why the report is empty: ") + reports->TabPanel->text());
            if (sinceStop.elapsed() < 1000) return;
            if (!server.Start(kRestartArgs, false, port)) return fail(QStringLiteral("the server did not come back"));
            next(Step::Back);
            break;
        case Step::Back:
            if (CountLines(QStringLiteral("Connection restored after ")) < 1) return tooLong("no reconnection");
            if (waited.elapsed() < 1000) return;  // the pages have the new installation by then
            // The report page still has its group, under its name, and Refresh works.
            if (!reports->groupTreeFr->TreeV->currentItem() || !reports->groupTreeFr->SelectedGroup ||
                reports->groupTreeFr->SelectedGroup->Name != QStringLiteral("Tank levels"))
                return fail(QStringLiteral("the report page lost its group"));
            if (reports->groupTreeFr->SelectedGroup != root->Groups.FindGroup(reports->groupTreeFr->SelectedGroup->Id))
                return fail(QStringLiteral("the report page holds the old group"));
            QTest::mouseClick(reports->RefreshRepBnt, Qt::LeftButton);
            next(Step::AfterReport);
            break;
        case Step::AfterReport: {
            if (CountLines(QStringLiteral("Creating of the report (table) done")) < 3 || !reports->VST->isVisible())
                return tooLong("Refresh after the reconnection did nothing");
            if (reports->TableModel->rowCount() < 10) return fail(QStringLiteral("the table after the reconnection is empty"));
            if (!reports->TableLabel->text().contains(QStringLiteral("\"Tank levels\"")))
                return fail(QStringLiteral("report label: ") + reports->TableLabel->text());
            // The live chart kept its group and what was hidden in it.
            TGroup *group = current->groupTreeFr->SelectedGroup;
            if (!group || group->Name != QStringLiteral("Boiler house") || group != root->Groups.FindGroup(group->Id))
                return fail(QStringLiteral("the current page lost its group"));
            if (chart->SeriesCount() != 13 || !chart->SeriesHidden(1))
                return fail(QStringLiteral("the live chart lost its group or its hidden line"));
            next(Step::Closing);
            form->activateWindow();
            QApplication::setActiveWindow(form);
            QTest::keyClick(form, Qt::Key_Q, Qt::ControlModifier);
            break;
        }
        case Step::Closing: break;
        }
    });
    operatorTimer.start(20);
    const int rc = RunTerminalGuarded(std::move(f), install, 300000);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(step, Step::Closing);
    EXPECT_EQ(tablesDone, 1);

    // Apply said which value the server's definitions will set back; the log-on said it did.
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.front().contains(QStringLiteral("Base time: 02:15:00 \u2192 00:00:00"))) << boxes.front().toStdString();
    EXPECT_EQ(CountLines(QStringLiteral("the server's definitions set them back at the next log-on: "
                                        "Base time: 02:15:00 \u2192 00:00:00")),
              1);
    EXPECT_EQ(CountLines(QStringLiteral("The server's definitions replaced settings applied on this terminal: "
                                        "Base time: 02:15:00 \u2192 00:00:00")),
              1);
    // One line for the server's going.
    const QStringList errors = LevelLines(TLogLevel::Error);
    EXPECT_EQ(errors.filter(QStringLiteral("closed"), Qt::CaseInsensitive).size(), 1) << errors.join(u'\n').toStdString();
}
