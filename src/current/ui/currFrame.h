#pragma once
// The "Current measurement" page: the current-values table, the live chart with its choice of
// group or channel, the visualisation tab and the device-error list. It turns the operator's
// choices into requests to the refresh thread and shows, hides and repaints its views on the
// main window's messages. What the worker changed reaches the views when the worker says so
// (a posted WM_CURRENT_TABLE 2, one however many values came): the page then copies only what
// changed since its last look, at most 25 times a second, and sleeps while nothing changes.
//
// GUI thread only; nothing here waits for the refresh thread.

#include "ports/FrameInterfaces.h"

#include <QElapsedTimer>
#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QTreeView;

namespace mervalo {

class TChartView;
class TCurrTableModel;
class TErrorTableModel;
class TcurrMeasList;
class TgroupTreeFr;
class TinUnitListViewFr;

class TCurrentFrame : public QFrame, public ICurrentFrame {
    Q_OBJECT
public:
    explicit TCurrentFrame(QWidget *parent = nullptr);
    ~TCurrentFrame() override;

    // ICurrentFrame
    void SetRoot(TMainDBParamsV4 *root) override { AttachModel(root); }
    void ReloadUnits() override { RefreshLists(); }
    void ReloadGroups() override { RefreshGroups(); }
    void SetCurrThread(TCurrChartThr *thread) override;
    void Progress(std::uint32_t code) override { ShowProgress(code); }
    void NewErrorRow() override { ShowErrorsPage(); }
    void CurrentTable(TWParam wParam, TLParam lParam) override;
    void SetDontShowErrors(bool on) override;
    bool DontShowErrors() const override;
    void SelectTablePage() override;
    bool VisualisationPageActive() const override;
    void SetPageChangeHandler(std::function<void()> handler) override { pageChanged_ = std::move(handler); }
    // Greys the table's rows and the visualisation's gauges while the values are stale.
    void SetConnectionLost(bool lost) override;
    void HostVisualFrame(QWidget *frame, IVisualFrame *iface) override;

    void InitTexts();
    void AttachModel(TMainDBParamsV4 *root);
    void ShowProgress(std::uint32_t code);
    void ShowErrorsPage();
    void RefreshLists();
    void RefreshGroups();
    // Copies what the worker changed into the views: at once, or when 40 ms have passed since
    // the last copy.
    void ViewsChanged();
    void PollViews();

    // What the hidden "Measure" and "Confirm" buttons reach besides the model: the Modbus
    // operations thread, when the program has one.
    void SetMeasureAction(std::function<void()> action) { measureAction_ = std::move(action); }
    void SetWriteOutputsAction(std::function<void()> action) { writeOutputsAction_ = std::move(action); }

    TMainDBParamsV4 *Model = nullptr;
    TCurrChartThr *RefreshThread = nullptr;
    const TcurrMeasList *Rows = nullptr;
    std::uint8_t SourceKindShown = 0;

    QTabWidget *CurrPageControl = nullptr;
    QWidget *TabSheet1 = nullptr;  // "Table"
    QWidget *TabSheet2 = nullptr;  // "Graph"
    QWidget *TabSheet4 = nullptr;  // visualisation
    IVisualFrame *Visual = nullptr;  // handed in by the main window
    QWidget *TabSheet3 = nullptr;  // "Device Info"
    QDateEdit *PrevBeginDate = nullptr, *PrevEndDate = nullptr, *PrevBeginDate3 = nullptr, *PrevEndDate3 = nullptr;
    QTimeEdit *PrevBeginTime = nullptr, *PrevEndTime = nullptr, *PrevBeginTime3 = nullptr, *PrevEndTime3 = nullptr;
    QPushButton *GenTable = nullptr, *MeasureButton = nullptr, *GenErrors = nullptr, *ConfirmAlarmBT = nullptr;
    QPushButton *GenChart = nullptr;
    QTreeView *VST = nullptr;
    QTreeView *errorVST = nullptr;
    TChartView *CurrentChart = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTabWidget *CurrentPageControl = nullptr;
    QWidget *GroupsTabSheet = nullptr;
    QWidget *InUnitsTabSheet = nullptr;
    TgroupTreeFr *groupTreeFr = nullptr;
    TinUnitListViewFr *inUnitListViewFr = nullptr;
    QLabel *PeriodLabel = nullptr;
    QComboBox *periodCB = nullptr;
    QCheckBox *DontShowErrorsCB = nullptr;
    TCurrTableModel *TableModel = nullptr;
    TErrorTableModel *ErrorModel = nullptr;

private:
    QWidget *BuildTablePage();
    QWidget *BuildGraphPage();
    QWidget *BuildErrorsPage();
    void SelectSourceForActiveTab();
    void groupTreeFrTreeVChange();
    void inUnitListViewFrListVChange();
    void periodCBChange();
    void GenTableClick();
    void GenErrorsClick();
    void MeasureButtonClick();
    void ConfirmAlarmBTClick();
    void ShowEndTimes();
    void SetPickersToNow();

    QTimer *viewsTimer_ = nullptr;  // single shot: the copy held back to keep the pace
    QElapsedTimer lastViews_;
    QWidget *chartArea_ = nullptr;
    double shownTableEnd_ = 0;
    double shownErrorEnd_ = 0;
    std::function<void()> pageChanged_;
    std::function<void()> measureAction_;
    std::function<void()> writeOutputsAction_;
};

}  // namespace mervalo
