// The current page driven as an operator drives it, with mouse clicks and keys on the shown
// window of the whole terminal against the reference server: Graph, Groups, a click on a group
// draws its chart (with the span's history from the server, the terminal recording nothing
// itself), a click on a member thickens its line, a click on a legend entry hides its line, and
// numbers keep their format all along.

#include "CurrentPageFixture.h"
#include "support/ServerProcess.h"
#include "support/ServerTerminal.h"
#include "support/GuiClicks.h"

#include "chart/ui/ChartView.h"
#include "common/Settings.h"
#include "current/ui/CurrTableModels.h"
#include "pickers/ui/groupTreeFrame.h"
#include "serverlink/LogicObj.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/TerminalStartup.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

QTreeWidgetItem *GroupNode(QTreeWidget *tree, const QString &name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    return nullptr;
}

// The value cells of the table as shown; false when one is written with the other separator.
bool ValuesUse(const TCurrTableModel *m, QChar separator, int *withDecimals) {
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    *withDecimals = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 2; c < m->columnCount(); ++c) {
            const QString text = m->index(r, c).data().toString();
            if (text.contains(other)) return false;
            if (text.contains(separator)) ++*withDecimals;
        }
    }
    return true;
}

}  // namespace

TEST(CurrentPageByMouse, AGroupClickDrawsItsHistoryAMemberClickThickensItAndTheLegendHidesALine) {
    ClearSettings();
    SetDecimalSeparator(QLatin1Char('.'));  // the choice of an English terminal at start
    // The run ends with the server's going and the box it brings.
    Settings::user().setValue(QLatin1String(kReconnectSetting), false);
    ServerProcess srv;
    ASSERT_TRUE(srv.Start({QStringLiteral("--period"), QStringLiteral("0.5")}, false));

    TMainDBParamsV4 *root = nullptr;
    TCurrentFrame *frame = nullptr;
    // A fresh bases folder: the terminal's own month files hold nothing.
    TLogicFactories f = ServerTerminalFactories(FreshBasesDir(QStringLiteral("current-mouse")), root);
    const TFrameInstaller install = [&frame](TMainForm &form) { InstallCurrentPage(form, frame); };

    enum class Step { Table, Group, Chart, Member, Thick, Legend, Hidden, Stopping, Done } step = Step::Table;
    QStringList failures;
    TDateTime clickTime = 0;
    int ticks = 0;
    QTreeWidgetItem *tanks = nullptr;
    const auto fail = [&](const QString &what) {
        failures << what;
        step = Step::Stopping;
        srv.Stop();
    };

    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *form = qobject_cast<TserverPathForm *>(modal)) {
            form->pathCB->setEditText(QStringLiteral("127.0.0.1:%1").arg(srv.Port()));
            form->connectBT->click();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (step != Step::Stopping) failures << QStringLiteral("message box: ") + box->text();
            step = Step::Done;
            box->buttons().value(0)->click();
            return;
        }
        if (!frame || !root || !frame->isVisible()) return;
        QTreeWidget *tree = frame->groupTreeFr->TreeV;
        TChartView *chart = frame->CurrentChart;
        ++ticks;
        switch (step) {
        case Step::Table: {
            const TCurrTableModel *m = frame->TableModel;
            if (m->rowCount() == 0) return;
            for (int r = 0; r < m->rowCount(); ++r)
                if (!m->RowAt(r)->HasValue) return;
            int decimals = 0;
            if (!ValuesUse(m, QLatin1Char('.'), &decimals) || decimals == 0)
                return fail(QStringLiteral("the table does not write its values with '.'"));
            ClickTab(frame->CurrPageControl, frame->TabSheet2);
            ClickTab(frame->CurrentPageControl, frame->GroupsTabSheet);
            step = Step::Group;
            break;
        }
        case Step::Group:
            if (!tree->isVisible()) return;
            tanks = GroupNode(tree, QStringLiteral("Tank levels"));
            if (!tanks) return fail(QStringLiteral("no group \"Tank levels\""));
            clickTime = Now();
            ClickItem(tree, tanks);
            ticks = 0;
            step = Step::Chart;
            break;
        case Step::Chart: {
            // The marker series and the four members; their lines begin well before the click.
            if (chart->isHidden() || chart->SeriesCount() != 5) {
                if (ticks > 1500) fail(QStringLiteral("the group's chart was not drawn"));
                return;
            }
            int withHistory = 0;
            for (int k = 1; k < chart->SeriesCount(); ++k)
                if (chart->PointCount(k) > 1 && chart->FirstTime(k) < clickTime - 10.0 / 1440) ++withHistory;
            if (withHistory < 4) {
                if (ticks > 1500) fail(QStringLiteral("the chart holds no history from the server"));
                return;
            }
            // The member nodes: the tree has the focus since the click.
            QTest::keyClick(tree, Qt::Key_Right);
            step = Step::Member;
            break;
        }
        case Step::Member:
            if (!tanks->isExpanded() || tanks->childCount() < 2) return;
            ClickItem(tree, tanks->child(1));
            ticks = 0;
            step = Step::Thick;
            break;
        case Step::Thick:
            if (chart->LineWidth(2) != 3) {
                if (ticks > 1500) fail(QStringLiteral("the clicked member's line is not thick"));
                return;
            }
            if (chart->SeriesCount() != 5 || chart->LineWidth(1) != 1 || chart->LineWidth(3) != 1)
                return fail(QStringLiteral("a click inside the group rebuilt the chart or thickened others"));
            step = Step::Legend;
            break;
        case Step::Legend: {
            const QRect entry = chart->LegendItemRect(1);
            if (entry.isEmpty()) return fail(QStringLiteral("the chart has no legend entry"));
            if (!chart->SeriesTitle(1).contains(QLatin1Char('['))) return fail(QStringLiteral("no unit in the legend"));
            QTest::mouseClick(chart, Qt::LeftButton, {}, entry.center());
            ticks = 0;
            step = Step::Hidden;
            break;
        }
        case Step::Hidden: {
            if (!chart->SeriesHidden(1)) {
                if (ticks > 500) fail(QStringLiteral("the legend click did not hide the line"));
                return;
            }
            int decimals = 0;
            if (DecimalSeparator() != QLatin1Char('.') || !ValuesUse(frame->TableModel, QLatin1Char('.'), &decimals) ||
                decimals == 0)
                failures << QStringLiteral("the number format changed after the chart was drawn");
            if (!chart->ValueLabelFormat().contains(QLatin1Char('.')) && !chart->ValueLabelFormat().isEmpty())
                failures << QStringLiteral("odd axis template ") + chart->ValueLabelFormat();
            step = Step::Stopping;
            srv.Stop();
            break;
        }
        case Step::Stopping:
        case Step::Done: break;
        }
    });
    operatorTimer.start(20);
    EXPECT_EQ(RunTerminalGuarded(std::move(f), install, 120000), 0);
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
}
