// The current page with a real refresh thread behind it: the period box, the choice of chart
// source through the group tree and the channel list, the table under a burst of values and
// the error list, seen in the frame's views.

#include "CurrentPageFixture.h"
#include "chart/ui/ChartView.h"
#include "current/PeriodList.h"
#include "current/ui/CurrTableModels.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"

#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

void CurrentPage::SelectTreeNode(QTreeWidgetItem *node) { frame->groupTreeFr->TreeV->setCurrentItem(node); }

TEST(PeriodBox, PicksTheFirstPeriodNotShorterThanTheChartSpan) {
    ClearSettings();
    TTypeListV4 types;
    const struct {
        int span;
        const char *shown;  // nullptr: nothing selected
    } cases[] = {{5400, "2  h"}, {900, "15 min"}, {3600, "1  h"}, {1, "15 min"}, {604800, "7  d"}, {700000, nullptr}};
    for (const auto &c : cases) {
        TMainDBParamsV4 root(FreshBasesDir(QStringLiteral("period")), types);
        root.Params.ChartSpan = c.span;
        TCurrentFrame frame;
        frame.AttachModel(&root);
        ASSERT_EQ(frame.periodCB->count(), 15);
        EXPECT_EQ(frame.periodCB->itemText(0), QStringLiteral("15 min"));
        EXPECT_EQ(frame.periodCB->itemText(14), QStringLiteral("7  d"));
        if (c.shown)
            EXPECT_EQ(frame.periodCB->currentText(), QString::fromLatin1(c.shown)) << c.span;
        else
            EXPECT_EQ(frame.periodCB->currentIndex(), -1) << c.span;
        // Only the first root counts.
        TMainDBParamsV4 other(FreshBasesDir(QStringLiteral("period2")), types);
        other.Params.ChartSpan = 900;
        frame.AttachModel(&other);
        EXPECT_EQ(frame.Model, &root);
    }
}

TEST_F(CurrentPage, RequestsBeforeAThreadRegisteredAreDropped) {
    // No thread: choosing sources changes nothing and nothing breaks.
    SelectTreeNode(frame->groupTreeFr->TreeV->topLevelItem(0));
    frame->GenChart->click();
    EXPECT_TRUE(frame->CurrentChart->isHidden());
    EXPECT_EQ(frame->groupTreeFr->SelectedGroup, groups[0]);
}

TEST_F(CurrentPage, GroupChartRebuildsPerGroupAndOnlyHighlightsInsideOne) {
    StartThread();
    EXPECT_TRUE(frame->CurrentChart->isHidden());  // hidden until the first build
    QTreeWidget *tree = frame->groupTreeFr->TreeV;
    SelectTreeNode(tree->topLevelItem(0));
    ASSERT_TRUE(Settle(CurrProgress::ChartEnd, 1));
    EXPECT_FALSE(frame->CurrentChart->isHidden());
    EXPECT_EQ(frame->CurrentChart->SeriesCount(), 3);  // the marker and two members

    // Another member of the same group: a thicker line, no rebuild.
    SelectTreeNode(tree->topLevelItem(0)->child(1));
    ASSERT_TRUE(Pump([&] { return frame->CurrentChart->graph(4)->pen().width() == 3; }));
    EXPECT_EQ(frame->CurrentChart->graph(2)->pen().width(), 1);
    EXPECT_EQ(counting.Count(CurrProgress::ChartBegin), 1);

    // Another group: a rebuild.
    SelectTreeNode(tree->topLevelItem(1));
    ASSERT_TRUE(Settle(CurrProgress::ChartEnd, 2));
    EXPECT_EQ(frame->CurrentChart->SeriesCount(), 2);

    // Live values of a charted channel grow its line; a value above MAX is a red point too.
    Value(ch(2), Now(), 40);
    Value(ch(2), Now() + 1.0 / 86400, 150);
    ASSERT_TRUE(Pump([&] { return frame->CurrentChart->PointCount(1) == 2; }));
    EXPECT_EQ(frame->CurrentChart->RedPointCount(1), 1);
}

TEST_F(CurrentPage, DevicesTabWithoutAChannelLeavesTheChartHidden) {
    StartThread();
    SelectTreeNode(frame->groupTreeFr->TreeV->topLevelItem(0));
    ASSERT_TRUE(Settle(CurrProgress::ChartEnd, 1));
    ASSERT_FALSE(frame->CurrentChart->isHidden());

    frame->CurrentPageControl->setCurrentWidget(frame->InUnitsTabSheet);
    ASSERT_TRUE(Settle(CurrProgress::ChartNoSource, 1));
    EXPECT_EQ(thread->SourceKind(), TCurrChartThr::SourceChannel);
    EXPECT_EQ(frame->SourceKindShown, TCurrChartThr::SourceChannel);
    EXPECT_TRUE(frame->CurrentChart->isHidden());

    // Picking a channel builds its chart.
    frame->inUnitListViewFr->ListV->setCurrentRow(2);
    ASSERT_TRUE(Settle(CurrProgress::ChartEnd, 2));
    EXPECT_FALSE(frame->CurrentChart->isHidden());
    ASSERT_EQ(frame->CurrentChart->SeriesCount(), 2);
    EXPECT_EQ(frame->CurrentChart->SeriesTitle(1), ch(2)->Name + QStringLiteral(" [degC]"));  // the legend may shorten it
}

TEST_F(CurrentPage, ABurstOfValuesEndsWithTheLastValueOfEachChannelInFewRepaints) {
    StartThread();
    int changes = 0;
    QObject::connect(frame->TableModel, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    // 3 x 150 values fit the table's queue even if the thread does not drain in between.
    const TDateTime t0 = Now();
    for (int i = 0; i < 150; ++i)
        for (int c : {0, 1, 3}) Value(ch(c), t0 + i / 86400.0, 10 + c + i * 0.5);
    const auto shows = [&](int row, const char *text) {
        return frame->TableModel->index(row, 2).data().toString() == QString::fromLatin1(text);
    };
    ASSERT_TRUE(Pump([&] { return shows(0, "84.50") && shows(1, "85.50") && shows(3, "87.50"); }));
    EXPECT_EQ(frame->TableModel->index(2, 2).data().toString(), QStringLiteral("---"));
    // Every value counted: the average of 10 + i/2 over 150 values is 47.25.
    EXPECT_EQ(frame->TableModel->index(0, 3).data().toString(), QStringLiteral("47.25"));
    EXPECT_EQ(frame->TableModel->index(0, 5).data().toString(), QStringLiteral("10.00"));
    // Repaints follow the worker's news, not the values.
    EXPECT_LT(changes, 60);
}

TEST_F(CurrentPage, AQuietPageRunsNoTimerAndOneValueIsShownByTheWorkersNews) {
    StartThread();
    const auto activeTimers = [&] {
        int n = 0;
        for (const QTimer *t : frame->findChildren<QTimer *>()) n += t->isActive() ? 1 : 0;
        return n;
    };
    const auto shows = [&](int row, const char *text) {
        return frame->TableModel->index(row, 2).data().toString() == QString::fromLatin1(text);
    };
    const TDateTime t0 = Now();
    Value(ch(0), t0, 12.5);
    ASSERT_TRUE(Pump([&] { return shows(0, "12.50") && activeTimers() == 0; }));

    // Half a second with the refresh thread running and nothing arriving: no news, no copy, no
    // timer that would look anyway.
    int changes = 0;
    QObject::connect(frame->TableModel, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    const int news = counting.News();
    Pump([&] {
        EXPECT_EQ(activeTimers(), 0);
        return false;
    }, 500);
    EXPECT_EQ(counting.News(), news);
    EXPECT_EQ(changes, 0);

    // One value: one piece of news, and the row shows it from that news alone.
    Value(ch(1), t0 + 1 / 86400.0, 33);
    ASSERT_TRUE(Pump([&] { return shows(1, "33.00"); }));
    EXPECT_EQ(counting.News(), news + 1);
    EXPECT_EQ(activeTimers(), 0);
    EXPECT_GE(changes, 1);
}

TEST_F(CurrentPage, ANewDeviceErrorShowsTheDeviceInfoPageUnlessDoNotCallIsTicked) {
    StartThread();
    ASSERT_EQ(frame->CurrPageControl->currentWidget(), frame->TabSheet1);
    frame->SetDontShowErrors(true);
    Value(ch(1), Now(), 0, -1);
    ASSERT_TRUE(Pump([&] { return frame->ErrorModel->rowCount() == 1; }));
    EXPECT_EQ(frame->CurrPageControl->currentWidget(), frame->TabSheet1);
    EXPECT_EQ(frame->ErrorModel->index(0, 2).data().toString(), ch(1)->Name + QStringLiteral("  [degC]"));
    EXPECT_EQ(frame->ErrorModel->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    frame->SetDontShowErrors(false);
    Value(ch(3), Now(), 0, 7);
    ASSERT_TRUE(Pump([&] { return frame->ErrorModel->rowCount() == 2; }));
    EXPECT_EQ(frame->CurrPageControl->currentWidget(), frame->TabSheet3);
    EXPECT_TRUE(form.DontShowErrors() == false);

    // The end of the first error closes its row: no longer red.
    Value(ch(1), Now() + 1.0 / 86400, 5);
    ASSERT_TRUE(Pump([&] { return !frame->ErrorModel->index(0, 1).data().toString().isEmpty(); }));
    EXPECT_FALSE(frame->ErrorModel->index(0, 0).data(Qt::ForegroundRole).isValid());
}

TEST_F(CurrentPage, ZoomScalesTheValueAxisAndUndoingItReturnsToTheLiveWindow) {
    StartThread();
    SelectTreeNode(frame->groupTreeFr->TreeV->topLevelItem(1));
    ASSERT_TRUE(Settle(CurrProgress::ChartEnd, 1));
    const TDateTime t = Now();
    Value(ch(2), t, 20);
    Value(ch(2), t + 1.0 / 86400, 30);
    TChartView *chart = frame->CurrentChart;
    ASSERT_TRUE(Pump([&] { return chart->PointCount(1) == 2; }));
    const QCPRange live = chart->ValueRange();

    chart->ZoomTo(t, t + 1.0 / 86400, 22.3, 24.9);
    EXPECT_TRUE(chart->Zoomed());
    // Nice range around what was picked, with the label template of the axis scaling.
    EXPECT_NEAR(chart->ValueRange().lower, 22.222, 1e-9);
    EXPECT_NEAR(chart->ValueRange().upper, 24.978, 1e-9);
    EXPECT_EQ(chart->ValueLabelFormat(), ScaleAxis(22.3, 24.9).LabelFormat);
    // New values do not move a zoomed chart.
    Value(ch(2), t + 2.0 / 86400, 90);
    ASSERT_TRUE(Pump([&] { return chart->PointCount(1) == 3; }));
    EXPECT_NEAR(chart->ValueRange().lower, 22.222, 1e-9);

    chart->UndoZoom();
    EXPECT_FALSE(chart->Zoomed());
    EXPECT_GT(chart->ValueRange().upper, 90);
    EXPECT_LT(live.upper, 90);
}

TEST_F(CurrentPage, GroupTreeRefillKeepsTheNodesAndExpandedStateOfGroupsInPlace) {
    QTreeWidget *tree = frame->groupTreeFr->TreeV;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem *tanks = tree->topLevelItem(1);
    QTreeWidgetItem *meters = tree->topLevelItem(2);
    tanks->setExpanded(true);
    meters->setExpanded(true);
    EXPECT_EQ(meters->childCount(), 2);
    EXPECT_EQ(meters->child(1)->text(0), ch(0)->Name);

    root.Groups.DeleteGroup(groups[0]);
    ch(3)->State = 1;  // disabled: its member goes from the tree
    form.HandleMessage(WM_GROUPS_CHANGED, 0, 0);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0), tanks);
    EXPECT_EQ(tree->topLevelItem(1), meters);
    EXPECT_TRUE(tanks->isExpanded());
    EXPECT_TRUE(meters->isExpanded());
    ASSERT_EQ(meters->childCount(), 1);
    EXPECT_EQ(meters->child(0)->text(0), ch(0)->Name);
}

TEST_F(CurrentPage, GroupTreeSelectionNamesTheGroupAndMember) {
    TgroupTreeFr *fr = frame->groupTreeFr;
    QTreeWidgetItem *boiler = fr->TreeV->topLevelItem(0);
    SelectTreeNode(boiler->child(1));
    EXPECT_EQ(fr->SelectedGroup, groups[0]);
    ASSERT_NE(fr->SelectedMember, nullptr);
    EXPECT_EQ(fr->SelectedMember->Channel, ch(1));
    EXPECT_EQ(fr->GroupNode, boiler);
    EXPECT_TRUE(fr->ReadOnly());

    SelectTreeNode(boiler);
    EXPECT_EQ(fr->SelectedGroup, groups[0]);
    EXPECT_EQ(fr->SelectedMember, nullptr);
    EXPECT_EQ(fr->PrevGroup, groups[0]);
    // Names stay locked, whatever is selected.
    EXPECT_TRUE(fr->ReadOnly());
    fr->NamesLocked = false;
    fr->Refresh();
    EXPECT_FALSE(fr->ReadOnly());

    SelectTreeNode(fr->TreeV->topLevelItem(2));
    EXPECT_EQ(fr->PrevGroup, groups[0]);
    EXPECT_EQ(fr->SelectedGroup, groups[2]);
}

TEST_F(CurrentPage, ChannelListShowsLiveChannelsAndTintsWhatItShowsBesides) {
    TinUnitListViewFr *list = frame->inUnitListViewFr;
    ASSERT_EQ(list->ListV->count(), 4);
    ch(1)->State = 1;
    ch(2)->Deleted = true;
    list->Fill(&root, true, true);
    ASSERT_EQ(list->ListV->count(), 4);
    EXPECT_EQ(list->ListV->item(1)->text(), ch(1)->Name + QStringLiteral(" (disabled)"));
    EXPECT_EQ(list->ListV->item(1)->foreground().color(), QColor(128, 128, 128));
    EXPECT_EQ(list->ListV->item(2)->foreground().color(), QColor(159, 159, 159));
    EXPECT_EQ(list->Fill(nullptr, false, false), -1);
    EXPECT_EQ(list->ListV->count(), 4);

    list->SetMultiSelect(true);
    list->ListV->item(1)->setSelected(true);
    list->ListV->item(3)->setSelected(true);
    EXPECT_EQ(list->SelectedCount(), 2);
    int pos = -1;
    EXPECT_EQ(list->FirstSelected(pos), ch(1));
    EXPECT_EQ(list->NextSelected(pos), ch(3));
    EXPECT_EQ(list->NextSelected(pos), nullptr);
}

TEST_F(CurrentPage, TheVisualisationTabCarriesTheAdvancedOptionsButton) {
    EXPECT_TRUE(form.AdvancedMode->isHidden());
    frame->CurrPageControl->setCurrentWidget(frame->TabSheet4);
    EXPECT_TRUE(frame->VisualisationPageActive());
    EXPECT_FALSE(form.AdvancedMode->isHidden());
    frame->CurrPageControl->setCurrentWidget(frame->TabSheet2);
    EXPECT_TRUE(form.AdvancedMode->isHidden());
}
