// The report page end to end: the reference server back-fills a day of simulated history into
// its monthly files, and the page shows a group table and a channel graph over that day from
// what the server reads back out of the files.

#include "ReportPageFixture.h"

#include "livetable/CurrCells.h"
#include "support/MonthFiles.h"
#include "support/GuiClicks.h"

#include "Simulation.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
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

// Types the date and the time into the pickers, section by section from the first.
void TypeDateTime(QDateEdit *date, QTimeEdit *time, TDateTime t) {
    const QDateTime dt = ToQDateTime(t);
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(6, date->height() / 2));
    QTest::keyClicks(date, dt.date().toString(QStringLiteral("yyyyMMdd")));
    QTest::keyClick(date, Qt::Key_Tab);
    QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(6, time->height() / 2));
    QTest::keyClicks(time, dt.time().toString(QStringLiteral("hhmmss")));
    QTest::keyClick(time, Qt::Key_Tab);
}

}  // namespace

// The page's main path as the operator goes it, by mouse and keyboard on the shown window:
// Reports, Groups, a click on the group, the range typed in, Refresh on the table page, then
// Refresh on the graph page, a legend click that hides lines and the cursor over the chart.
TEST_F(ReportEndToEnd, TheOperatorsPathByMouseAndKeyboard) {
    form.resize(1280, 900);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickTab(form.MainPageControl, form.ReportsSheet);
    ClickTab(frame->RepPageControl, frame->RepGroupTabSheet);
    QTreeWidget *tree = frame->groupTreeFr->TreeV;
    QTreeWidgetItem *plant = frame->groupTreeFr->FindGroupNode(s.r.Group(kWholePlant));
    ASSERT_TRUE(plant);
    ClickItem(tree, plant);
    ASSERT_EQ(frame->groupTreeFr->SelectedGroup, s.r.Group(kWholePlant));
    TypeDateTime(frame->RepStartDate, frame->RepStartTime, begin - kHalfMinute);
    TypeDateTime(frame->RepEndDate, frame->RepEndTime, end + kHalfMinute);
    ASSERT_NEAR(frame->PickedBegin(), begin - kHalfMinute, 1e-7);
    ASSERT_NEAR(frame->PickedEnd(), end + kHalfMinute, 1e-7);

    ClickTab(frame->ShowDataPageControl, frame->ShowTableSheet);
    QTest::mouseClick(frame->RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return Logged(QStringLiteral("Creating of the report (table) done")); }, 60000));
    ASSERT_TRUE(Pump([&] { return frame->VST->isVisible(); }));
    ASSERT_EQ(frame->TableModel->rowCount(), 1441);
    ASSERT_EQ(frame->TableModel->columnCount(), 13);
    // Titles with units, whole; numbers right-aligned; no cell wider than its column.
    const QFontMetrics header(frame->VST->horizontalHeader()->font()), cells(frame->VST->font());
    for (int c = 0; c < 13; ++c) {
        const QString title = frame->TableModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (c > 0) {
            EXPECT_TRUE(title.endsWith(QStringLiteral(" [C]")) || title.endsWith(QStringLiteral(" [bar]"))) << c;
        }
        EXPECT_GE(frame->VST->columnWidth(c), header.horizontalAdvance(title)) << title.toStdString();
        for (int r = 0; r < 50; ++r)
            EXPECT_GT(frame->VST->columnWidth(c), cells.horizontalAdvance(frame->TableModel->index(r, c).data().toString()));
    }
    EXPECT_TRUE(frame->TableModel->index(0, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);

    ClickTab(frame->ShowDataPageControl, frame->ShowGraphSheet);
    QTest::mouseClick(frame->RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return Logged(QStringLiteral("Creating of the report (graph) done")); }, 60000));
    TChartView *chart = frame->ShowDataChart;
    ASSERT_TRUE(Pump([&] { return chart->isVisible() && chart->SeriesCount() == 13; }));
    chart->replot();
    // The temperatures (up to 90 C) and the pressures (up to 6 bar) on one axis; hiding the
    // temperatures by their legend entries scales the axis to the pressures.
    const double upper = chart->ValueRange().upper;
    EXPECT_GT(upper, 50);
    for (int k = 1; k < chart->SeriesCount(); ++k) {
        if (!chart->SeriesTitle(k).endsWith(QStringLiteral("[C]"))) continue;
        const QRect entry = chart->LegendItemRect(k);
        ASSERT_FALSE(entry.isEmpty()) << k;
        QTest::mouseClick(chart, Qt::LeftButton, {}, entry.center());
        ASSERT_TRUE(chart->SeriesHidden(k)) << k;
    }
    EXPECT_LT(chart->ValueRange().upper, 20);
    // A second click shows the line again.
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->LegendItemRect(1).center());
    EXPECT_FALSE(chart->SeriesHidden(1));
    EXPECT_GT(chart->ValueRange().upper, 50);

    // The cursor's hint names the line it follows.
    chart->replot();
    const QPoint inside = chart->axisRect()->rect().center();
    QMouseEvent move(QEvent::MouseMove, inside, chart->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    ASSERT_TRUE(frame->Cursor->Shown());
    EXPECT_EQ(frame->Cursor->HintText().section(QLatin1Char('\n'), 0, 0), chart->SeriesTitle(1));
}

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
    EXPECT_TRUE(Logged(QStringLiteral("Creating of the report (table) done (records: 1441)")));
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
