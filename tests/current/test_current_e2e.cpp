// The whole terminal against the reference server with the demo installation: the current
// page fills its table with every live channel, opens error rows for the simulated device
// errors and grows the live chart of a group. Each page is saved as a picture.

#include "CurrentPageFixture.h"
#include "support/ServerProcess.h"
#include "support/ServerTerminal.h"

#include "Installation.h"
#include "Simulation.h"
#include "chart/ui/ChartView.h"
#include "common/Settings.h"
#include "current/ui/CurrTableModels.h"
#include "livetable/CurrCells.h"
#include "model/InUnitV4.h"
#include "pickers/ui/groupTreeFrame.h"
#include "serverlink/LogicObj.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/TerminalStartup.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <set>

using namespace mervalo;
using namespace mervalo::test;

namespace {

QString DemoFile(const char *name) { return QStringLiteral(MERVALO_RESOURCES_DIR "/demo/") + QLatin1String(name); }

// Row texts as the table shows them, from the channel's stored value and statistics: a channel
// that never had a valid value since the connection shows "---".
QString ExpectedCurrentCell(const TInUnitV4 &ch, const TcurrTableData &row) {
    if (ch.Count <= 0) return QStringLiteral("---");
    const std::int32_t s = ch.GetStatus(0);
    if (s != 0 && s != ChannelStatus::AboveMax && s != ChannelStatus::BelowMin) return QStringLiteral("???");
    return FormatFixed(ch.GetValue(0), row.Decimals);
}

}  // namespace

TEST(CurrentPageAgainstServer, ShowsEveryLiveChannelTheErrorsAndAGrowingGroupChart) {
    ClearSettings();
    // The end of the run comes with the server's end: the box, then the end.
    Settings::user().setValue(QLatin1String(kReconnectSetting), false);
    SetDecimalSeparator(QLatin1Char('.'));
    server::TServerInstallation served;
    std::string error;
    ASSERT_TRUE(server::LoadInstallation(DemoFile("types.xml").toStdString(), DemoFile("main.xml").toStdString(),
                                         served, error))
        << error;
    // One channel fails every other five seconds, so the error list has rows to open early in
    // every run; the pushes of a period are spread over it in parts.
    ASSERT_FALSE(served.Channels.empty());
    const std::int32_t failing = served.Channels.front().Id;
    const auto simulate = [&](const server::TServedChannel &c, TDateTime t) {
        return server::SimulateChannel(c, server::ToMilliseconds(t), failing);
    };

    ServerProcess srv;
    ASSERT_TRUE(srv.Start({QStringLiteral("--period"), QStringLiteral("0.2"), QStringLiteral("--slices"), QStringLiteral("4"),
                           QStringLiteral("--failing-channel"), QString::number(failing)},
                          false));

    TMainDBParamsV4 *root = nullptr;
    TCurrentFrame *frame = nullptr;
    TLogicFactories f = ServerTerminalFactories(FreshBasesDir(QStringLiteral("current-e2e")), root);
    const TFrameInstaller install = [&frame](TMainForm &form) { InstallCurrentPage(form, frame); };

    const QString outDir = QStringLiteral(MERVALO_TEST_OUTPUT_DIR);
    QDir().mkpath(outDir);
    const auto savePage = [&](QWidget *page, const char *file) {
        frame->CurrPageControl->setCurrentWidget(page);
        QApplication::processEvents();
        frame->window()->grab().save(outDir + QLatin1Char('/') + QLatin1String(file));
    };

    enum class Step { Table, Chart, Errors, Stopping, Checked } step = Step::Table;
    std::vector<QString> boxes;
    QStringList failures;
    std::set<std::int32_t> liveIds;
    int chartStartPoints = -1;
    int checkTicks = 0;
    const auto chartPoints = [&] {
        int n = 0;
        for (int k = 1; k < frame->CurrentChart->SeriesCount(); ++k) n += frame->CurrentChart->PointCount(k);
        return n;
    };

    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *form = qobject_cast<TserverPathForm *>(modal)) {
            form->pathCB->setEditText(QStringLiteral("127.0.0.1:%1").arg(srv.Port()));
            form->connectBT->click();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && step != Step::Stopping) {
            boxes.push_back(box->text());
            box->buttons().value(0)->click();
            return;
        }
        if (!frame || !root) return;
        switch (step) {
        case Step::Table: {
            // Every live channel has its row, each showing a received value.
            if (liveIds.empty()) {
                const auto ids = root->Units.InUnitIds(false, false);
                liveIds.insert(ids.begin(), ids.end());
            }
            const TCurrTableModel *m = frame->TableModel;
            if (liveIds.empty() || m->rowCount() != static_cast<int>(liveIds.size())) return;
            for (int r = 0; r < m->rowCount(); ++r)
                if (!m->RowAt(r)->HasValue) return;
            savePage(frame->TabSheet1, "current-table.png");
            // The chart of the first group.
            frame->CurrPageControl->setCurrentWidget(frame->TabSheet2);
            frame->CurrentPageControl->setCurrentWidget(frame->GroupsTabSheet);
            frame->groupTreeFr->TreeV->setCurrentItem(frame->groupTreeFr->TreeV->topLevelItem(0));
            step = Step::Chart;
            break;
        }
        case Step::Chart:
            if (frame->CurrentChart->isHidden() || frame->CurrentChart->SeriesCount() < 2) return;
            if (chartStartPoints < 0) chartStartPoints = chartPoints();
            // Five more pushes of every member.
            if (chartPoints() < chartStartPoints + 5 * (frame->CurrentChart->SeriesCount() - 1)) return;
            savePage(frame->TabSheet2, "current-graph.png");
            step = Step::Errors;
            break;
        case Step::Errors: {
            // A row of the failing channel has opened (others may have failed as well).
            bool failed = false;
            for (int r = 0; r < frame->ErrorModel->rowCount(); ++r)
                failed = failed || frame->ErrorModel->RowAt(r)->ChannelId == failing;
            if (!failed) return;
            savePage(frame->TabSheet3, "current-device-info.png");
            savePage(frame->TabSheet4, "current-visualisation.png");
            step = Step::Stopping;
            srv.Stop();
            break;
        }
        case Step::Stopping: {
            // The connection is gone and the box is up: values no longer change. Once the views
            // caught up, compare them with what the channels hold and what the server pushed.
            if (!box) return;
            ++checkTicks;
            QStringList mismatches;
            const TCurrTableModel *m = frame->TableModel;
            std::set<std::int32_t> shown;
            for (int r = 0; r < m->rowCount(); ++r) {
                const TcurrTableData *row = m->RowAt(r);
                const TInUnitV4 *ch = row->Channel;
                shown.insert(ch->ChannelId());
                if (m->index(r, 2).data().toString() != ExpectedCurrentCell(*ch, *row))
                    mismatches << QStringLiteral("row %1 shows %2").arg(ch->Name, m->index(r, 2).data().toString());
                const server::TServedChannel *sc = served.Find(ch->ChannelId());
                const server::TSample pushed = simulate(*sc, ch->GetTime(0));
                const std::int32_t status = ch->GetStatus(0);
                const bool same = pushed.Status != 0 ? status == pushed.Status
                                                     : (status == 0 || status == ChannelStatus::AboveMax ||
                                                        status == ChannelStatus::BelowMin) &&
                                                           ch->GetValue(0) == pushed.Value;
                if (!same) mismatches << QStringLiteral("channel %1 holds what was not pushed").arg(ch->Name);
            }
            if (shown != liveIds) mismatches << QStringLiteral("the rows are not the live channels");
            // Every channel in error now has its open row with the status that opened it.
            for (const std::int32_t id : liveIds) {
                const TInUnitV4 *ch = root->Units.FindInUnit(id);
                if (ch->GetStatus(0) == 0) continue;
                bool open = false;
                for (int r = 0; r < frame->ErrorModel->rowCount(); ++r) {
                    const TErrorRow *e = frame->ErrorModel->RowAt(r);
                    open = open || (e->ChannelId == id && e->Active && e->ErrorCode == ch->GetStatus(0));
                }
                if (!open) mismatches << QStringLiteral("no open error row for %1").arg(ch->Name);
            }
            if (!mismatches.isEmpty() && checkTicks < 100) return;
            failures << mismatches;
            boxes.push_back(box->text());
            step = Step::Checked;
            box->buttons().value(0)->click();
            break;
        }
        case Step::Checked:
            break;
        }
    });
    operatorTimer.start(20);
    EXPECT_EQ(RunTerminalGuarded(std::move(f), install, 120000), 0);
    EXPECT_EQ(step, Step::Checked);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Connection closed by server."));
    EXPECT_GT(liveIds.size(), 10u);
}
