#pragma once
// The "Reports" page: the operator picks a group or a channel and a time range, Refresh asks
// the report thread for a table or a graph (whichever page is open), and the page shows it:
// the table through a model that reads the table file a page at a time, the graph on the chart
// view with measuring cursors. Print and Export hand the report on screen to paper or a file.
//
// GUI thread only. The report thread tells the page what it does by WM_WORKER_PROGRESS (routed
// here as Progress); the page hides the table before the thread replaces the file behind it.

#include "common/DateTime.h"
#include "ports/FrameInterfaces.h"
#include "reports/ReportRanges.h"

#include <QFrame>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimeEdit;
class QTreeWidget;

namespace mervalo {

class TChartView;
class TReportChartCursor;
class TReportTableModel;
class TgroupTreeFr;
class TinUnitListViewFr;

class TReportFrame : public QFrame, public IReportFrame {
    Q_OBJECT
public:
    // User setting: the folder the export dialog opens in (the last one exported to).
    static constexpr const char *kExportFolderSetting = "ExportFolder";
    // Rows that the table's column widths are taken from.
    static constexpr int kSizingRows = 256;

    // File types of "Export...": the table's, then the graph's.
    enum TExportType : int { CsvFile = 1, TextFile = 2, TablePdf = 3, GraphPdf = 11, GraphPng = 12 };

    explicit TReportFrame(QWidget *parent = nullptr);
    ~TReportFrame() override;

    // IReportFrame
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }
    void ReloadUnits() override { ReloadChannels(); }
    void ReloadGroups() override;
    void SetReportThread(TReportThr *thread) override;
    void Progress(std::uint32_t code) override { HandleProgress(code); }
    void SelectTablePage() override;

    void InitTexts();
    void BindParams(TMainDBParamsV4 *root);
    void ReloadChannels();
    void HandleProgress(std::uint32_t code);

    void RefreshRepBntClick();
    void RefreshTable();
    void RefreshGraph();
    void RepPageControlChange();
    void ShowDataPageControlChange();
    void PrintRepBtnClick();
    void ToFileBtnClick();

    // What the buttons do after their dialogs, for the printer or file chosen.
    int PrintTableTo(QPrinter &printer);
    bool PrintGraphTo(QPrinter &printer);
    bool ExportTo(const QString &fileName, int type);
    // The export types the active page offers, in the dialog's order, with their filters.
    std::vector<std::pair<int, QString>> ExportTypes() const;
    // Where the export dialog opens: the last export folder, else the home folder.
    static QString LastExportFolder();

    TDateTime PickedBegin() const;
    TDateTime PickedEnd() const;
    void SetPickedRange(TDateTime begin, TDateTime end);
    void SetPickersToNow();  // the last 24 hours up to now
    void SetPickedPreset(TRangePreset preset);
    // 1 with the Channels tab, 0 with the Groups tab.
    std::uint8_t Kind() const;

    TMainDBParamsV4 *Params = nullptr;
    TReportThr *ReportThr = nullptr;

    QTabWidget *RepPageControl = nullptr;
    QWidget *RepGroupTabSheet = nullptr;
    QWidget *RepInUnitsTabSheet = nullptr;
    TgroupTreeFr *groupTreeFr = nullptr;
    TinUnitListViewFr *inUnitListViewFr = nullptr;
    QSplitter *Splitter2 = nullptr;
    QTabWidget *ShowDataPageControl = nullptr;
    QWidget *ShowTableSheet = nullptr;
    QWidget *ShowGraphSheet = nullptr;
    QLabel *TabPanel = nullptr;  // its text: the waiting text
    QLabel *TableLabel = nullptr;
    QTableView *VST = nullptr;
    QLabel *ChartPanel = nullptr;
    QLabel *ChartLabel = nullptr;
    TChartView *ShowDataChart = nullptr;
    QTreeWidget *CursorPanel = nullptr;  // what lies between the two pinned cursors
    QPushButton *ClearCursorsBtn = nullptr;
    QPushButton *PrintRepBtn = nullptr;
    QPushButton *ToFileBtn = nullptr;
    QCheckBox *ShowCursorCB = nullptr;
    QLabel *Label1 = nullptr, *Label3 = nullptr;
    QDateEdit *RepStartDate = nullptr, *RepEndDate = nullptr;
    QTimeEdit *RepStartTime = nullptr, *RepEndTime = nullptr;
    QPushButton *RefreshRepBnt = nullptr;
    // "Range": a menu of ready-made ranges (last hour, last 24 hours, yesterday, this month).
    QPushButton *RangeBtn = nullptr;
    QMenu *RangeMenu = nullptr;
    TReportTableModel *TableModel = nullptr;
    TReportChartCursor *Cursor = nullptr;

private:
    QWidget *BuildTablePage();
    QWidget *BuildGraphPage();
    QWidget *BuildControls();
    void SetPanelCaption(QLabel *panel, const QString &text);
    void UpdateOutputButtons();
    void ShowCursorSpans();
    // Columns as wide as their titles and the first rows, at each new table.
    void SizeTableColumns();
    // Hands the report thread the selected group and channel and puts the request into label;
    // false (label cleared) when the kind's tab has nothing selected.
    bool SendSelection(std::uint8_t kind, QLabel *label);
    // A refresh that cannot ask for anything (a reversed range, nothing picked): the page shows
    // why in place of the old report, and true is returned.
    bool RefusedHere(std::uint8_t kind, bool table);
    // The label text of a request: "Group: \"name\"" or "Channel: \"name\"" with the range.
    QString RequestLabel(bool channel, const QString &name) const;
};

}  // namespace mervalo
