// The report page end to end: the reference server back-fills a day of simulated history into
// its monthly files, and the page shows a group table and a channel graph over that day from
// what the server reads back out of the files.

#include "ReportPageFixture.h"

#include "current/CurrCells.h"
#include "support/MonthFiles.h"

#include "Simulation.h"

#include <cmath>

using namespace mervalo;
using namespace mervalo::test;

namespace {

class ReportEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetDecimalSeparator(u'.');
        TStatusLog::Instance().Clear();
        // Live values once an hour: the day in the files is the back-filled one.
        ASSERT_TRUE(s.Start({QStringLiteral("--bases"), bases, QStringLiteral("--backfill-days"), QStringLiteral("1.02"),
                             QStringLiteral("--period"), QStringLiteral("3600")}));
        frame = OpenReportFrame(form, s.r.root);
        thr = std::make_unique<TReportThr>(&s.r.root, &port);
        ASSERT_TRUE(Pump([&] { return frame->ReportThr == thr.get(); }));
        // A day on the minute raster of the history, its ends half a minute inside the range.
        end = (std::floor(Now() * 1440.0) - 2) / 1440.0;
        begin = end - 1;
        frame->SetPickedRange(begin - kHalfMinute, end + kHalfMinute);
    }
    void TearDown() override { FreeOffGuiThread(thr); }
    // The log line follows the completion message, which the page has handled by then.
    void Refresh(QWidget *page, const QString &doneLine) {
        frame->ShowDataPageControl->setCurrentWidget(page);
        frame->RefreshRepBnt->click();
        ASSERT_TRUE(Pump([&] { return Logged(doneLine); }, 60000));
        EXPECT_TRUE(frame->RefreshRepBnt->isEnabled());
    }

    QString bases = FreshBasesDir(QStringLiteral("report-e2e"));
    ReferenceServer s;
    TMainForm form;
    TReportFrame *frame = nullptr;
    QtMainWindowPort port{form};
    std::unique_ptr<TReportThr> thr;
    TDateTime begin = 0, end = 0;
    static constexpr double kHalfMinute = 0.5 / 1440;
};

}  // namespace

TEST_F(ReportEndToEnd, AGroupTableOverADayOfStoredHistory) {
    frame->RepPageControl->setCurrentWidget(frame->RepGroupTabSheet);
    frame->groupTreeFr->TreeV->setCurrentItem(frame->groupTreeFr->FindGroupNode(s.r.Group(kWholePlant)));
    Refresh(frame->ShowTableSheet, QStringLiteral("Creating of the report (table) done"));

    ASSERT_FALSE(frame->VST->isHidden());
    EXPECT_EQ(frame->TableModel->columnCount(), 13);
    EXPECT_EQ(frame->TableModel->headerData(12, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Kiln pressure [bar]"));
    // One record a minute, both ends included.
    ASSERT_EQ(frame->TableModel->rowCount(), 1441);

    // The cells hold what the simulation gave at each stored minute, as the screen writes it.
    const server::TServedChannel boiler{11, 10, 90, {}};
    int plain = 0, marked = 0;
    for (int r = 0; r < frame->TableModel->rowCount(); r += 7) {
        const TDateTime t = begin + r / 1440.0;
        const QString date = frame->TableModel->data(frame->TableModel->index(r, 0), Qt::DisplayRole).toString();
        ASSERT_EQ(date, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), t)) << r;
        const auto sim = server::SimulateChannel(boiler, server::ToMilliseconds(t));
        const QModelIndex cell = frame->TableModel->index(r, 1);
        const QString text = cell.data(Qt::DisplayRole).toString();
        if (sim.Status == 0 && sim.Value >= 10 && sim.Value <= 90) {
            ++plain;
            EXPECT_EQ(text, FormatFixed(sim.Value, 1)) << r;
            EXPECT_FALSE(cell.data(TReportTableModel::MarkedRole).toBool()) << r;
        } else {
            ++marked;
            EXPECT_TRUE(cell.data(TReportTableModel::MarkedRole).toBool()) << r << " " << text.toStdString();
        }
    }
    EXPECT_GT(plain, 100);
    EXPECT_TRUE(Logged(QStringLiteral("Creating of the report (table) done (record: 1441)")));
}

TEST_F(ReportEndToEnd, AChannelGraphOverADayOfStoredHistory) {
    frame->RepPageControl->setCurrentWidget(frame->RepInUnitsTabSheet);
    QListWidget *list = frame->inUnitListViewFr->ListV;
    for (int i = 0; i < list->count(); ++i)
        if (frame->inUnitListViewFr->ChannelAt(i) == s.r.Channel(12)) list->setCurrentRow(i);
    Refresh(frame->ShowGraphSheet, QStringLiteral("Creating of the report (graph) done"));

    ASSERT_FALSE(frame->ShowDataChart->isHidden());
    EXPECT_TRUE(frame->ChartLabel->text().startsWith(QStringLiteral("Channel: \"Boiler pressure\" [")));
    ASSERT_EQ(frame->ShowDataChart->SeriesCount(), 2);  // the marker series and the channel
    // Every stored minute with a value is a point; minutes without an answer break the line.
    const server::TServedChannel pressure{12, 0, 6, {}};
    int valued = 0;
    for (int i = 0; i <= 1440; ++i)
        if (server::SimulateChannel(pressure, server::ToMilliseconds(begin + i / 1440.0)).Status != -1) ++valued;
    EXPECT_GE(frame->ShowDataChart->PointCount(1), valued);
    EXPECT_LE(frame->ShowDataChart->PointCount(1), 2 * 1441);
    EXPECT_NEAR(frame->ShowDataChart->TimeRange().lower, begin - kHalfMinute, 1e-6);
    EXPECT_NEAR(frame->ShowDataChart->TimeRange().upper, end + kHalfMinute, 1e-6);
    EXPECT_TRUE(Logged(QStringLiteral("Creating of the report (graph) done")));
}
