#pragma once
// The report page as the terminal builds it: a main window with the report frame and its Qt
// port, the fixture installation, and a real report thread whose series come from a scripted
// peer (the GUI thread keeps turning while the peer answers on a thread of its own).

#include "ReportFixtures.h"

#include "chart/ui/ChartView.h"
#include "model/ValueFormat.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "reports/ReportThr.h"
#include "reports/ui/ReportChartCursor.h"
#include "reports/ui/ReportTableModel.h"
#include "reports/ui/repFrame.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"
#include "support/GuiWait.h"

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTreeWidget>
#include <QListWidget>
#include <atomic>
#include <thread>

namespace mervalo::test {

// Keeps the GUI thread turning while it waits.
template <typename Condition>
bool Pump(Condition condition, int timeoutMs = 20000) {
    return PumpUntil(condition, timeoutMs);
}

// The report frame on the main window, which knows the installation from now on.
inline TReportFrame *OpenReportFrame(TMainForm &form, TMainDBParamsV4 &root) {
    auto *frame = new TReportFrame;
    form.SetReportFrame(frame, frame);
    form.HandleMessage(WM_REGISTER_OBJECT, static_cast<TWParam>(TRegisterKind::ConfigRoot),
                       reinterpret_cast<TLParam>(&root));
    form.HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(&root), 0);
    return frame;
}

class ReportPage : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetDecimalSeparator(u'.');
        frame = OpenReportFrame(form, s.r.root);
        thr = std::make_unique<TReportThr>(&s.r.root, &port);
        ASSERT_TRUE(Pump([&] { return frame->ReportThr == thr.get(); }));
    }
    void TearDown() override { FreeOffGuiThread(thr); }

    void SelectGroup(std::int32_t id) {
        frame->RepPageControl->setCurrentWidget(frame->RepGroupTabSheet);
        frame->groupTreeFr->TreeV->setCurrentItem(frame->groupTreeFr->FindGroupNode(s.r.Group(id)));
    }
    void SelectChannel(std::int32_t id) {
        frame->RepPageControl->setCurrentWidget(frame->RepInUnitsTabSheet);
        QListWidget *list = frame->inUnitListViewFr->ListV;
        for (int i = 0; i < list->count(); ++i)
            if (frame->inUnitListViewFr->ChannelAt(i) == s.r.Channel(id)) list->setCurrentRow(i);
    }
    // Refresh on the active page; the peer answers the request with the rows.
    std::vector<std::int32_t> Refresh(const std::vector<std::vector<Item>> &rows, TDateTime t0, bool graph) {
        std::vector<std::int32_t> ids;
        std::atomic<bool> answered{false};
        std::thread peer([&] {
            ids = s.NextRequest();
            if (!ids.empty()) s.Answer(SeriesBytes(ids, rows, t0));
            answered = true;
        });
        frame->ShowDataPageControl->setCurrentWidget(graph ? frame->ShowGraphSheet : frame->ShowTableSheet);
        frame->RefreshRepBnt->click();
        EXPECT_TRUE(Pump([&] { return answered.load(); }));
        peer.join();
        EXPECT_TRUE(Pump([&] { return frame->RefreshRepBnt->isEnabled(); }));
        return ids;
    }
    QVariant Cell(int row, int column, int role = Qt::DisplayRole) const {
        return frame->TableModel->data(frame->TableModel->index(row, column), role);
    }

    ScriptedServer s;
    TMainForm form;
    TReportFrame *frame = nullptr;
    QtMainWindowPort port{form};
    std::unique_ptr<TReportThr> thr;
};

}  // namespace mervalo::test
