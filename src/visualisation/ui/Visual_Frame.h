#pragma once
// The visualisation tab of the current-measurement page: tool bars, the channel list that new
// indicators are dragged from, the area with the background picture and the objects, the
// asking timer with its LED, and the file name. Edit mode (objects created, moved, resized,
// re-typed, configured, saved) follows the main window's advanced mode; view mode only shows
// live values and opens files.
//
// GUI thread only. Live values come from the current-values rows of the refresh thread: a
// timer copies the rows changed since its last look and, while the asking switch is on, shows
// them on the indicators of their channels.

#include "livetable/VersionedRows.h"
#include "ports/FrameInterfaces.h"
#include "visualisation/VisCommands.h"
#include "visualisation/ui/VisConfig.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QStringList>
#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QCheckBox;
class QDialog;
class QDropEvent;
class QLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QUndoStack;

namespace mervalo {

class TcurrMeasList;
class TInUnitV4;
class TinUnitListViewFr;

class TVisualFrame : public QFrame, public IVisualFrame, public IVisHost {
    Q_OBJECT
public:
    explicit TVisualFrame(QWidget *parent = nullptr);
    ~TVisualFrame() override;

    // IVisualFrame
    void SetAdvancedMode(bool on) override { SetEditMode(on); }
    void BecameVisible() override { ArrangeBars(); }
    void ShowFrame() override { SetFrameShown(true); }
    void HideFrame() override { SetFrameShown(false); }
    bool MayClose() override { return KeepOrSaveEdits(); }

    void SetEditMode(bool on);
    void ArrangeBars();
    void SetFrameShown(bool on);
    void SetRoot(TMainDBParamsV4 *root) override;
    void ReloadUnits();
    // The current-values rows (none while the refresh thread is gone).
    void SetRowSource(const TcurrMeasList *rows) override;
    // The current page's news of changed rows: PollRows at once, or when 200 ms have passed
    // since the last look (the gauges' pace).
    void RowsChanged() override;
    // Copies the rows changed since the last look.
    void PollRows();
    // Gauges are grey while their values are stale (no connection to the server).
    void SetStale(bool stale) override;
    bool Stale() const { return stale_; }
    void OpenFile(const QString &name);
    // What a tick of the asking timer asks of the acquisition (nothing by default).
    void SetAskAction(std::function<void()> action) { askAction_ = std::move(action); }

    // Tool-bar commands.
    void NewClick();
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void OpenPlanClick();
    void OpenPlan(const QString &picture);
    void ClearPlanClick();
    void RemoveAllObjectsClick();
    void ResetMinMaxClick();
    void AskIntervalChanged();
    void AskSwitchChanged(bool on);
    void AskTick();

    // Popup preparation (also used by the tests without opening the menus).
    void PrepareIndicatorPopup(TIndicatorObj *indicator);
    // False when the popup must not open (view mode).
    bool PrepareShapePopup(TShapeObj *shape);
    // Indicator and shape commands on the lists' Selected.
    void IndicatorTypeCommand(TTypeItem item);
    void IndicatorSubCommand(TSubItem item);
    void IndicatorResetMinMax();
    void RemoveIndicator();
    void SendToBack(TObjVis *object);
    void BringToFront(TObjVis *object);
    void IndicatorSettings();
    void ShapeForm(TShapeType shape);
    void RemoveShape();
    void ShapeSettings();
    // Creates an indicator for the channel dropped at the area position.
    TIndicatorObj *DropChannel(std::int32_t channelId, QPoint areaPos);
    // A left press on the area with the current tool.
    void AreaPressed(QPoint areaPos, QPoint globalPos);

    // IVisHost
    void ObjectsChanged() override { UpdateSaveButton(); }
    void IndicatorPopup(TIndicatorObj *indicator, QPoint globalPos) override;
    void ShapePopup(TShapeObj *shape, QPoint globalPos) override;
    void StatusText(const QString &text) override;
    void GeometryEdited(TObjVis *object, const QRect &from, const QRect &to) override;
    std::optional<std::int32_t> DraggedChannel(const QDropEvent *event) const override;
    void ObjectEdited(TObjVis *object, const TVisObject &before, const QString &what) override;
    void FileNameChanged(const QString &file) override;
    const TInUnitV4 *FindChannel(std::int32_t channelId) const override;
    bool ValuesStale() const override { return stale_; }

    void UpdateSaveButton();
    QStringList RecentFiles() const { return recent_; }
    void PutRecent(const QString &name);
    QString LastStatusText() const { return statusText_; }
    // Runs the modal settings forms and file dialogs (tests answer them without a modal loop).
    void SetDialogRunner(std::function<int(QDialog &)> run) { execDialog_ = std::move(run); }

    std::unique_ptr<TVisConfig> Config;
    QUndoStack *UndoStack = nullptr;

    QWidget *pnlDevices = nullptr;
    TinUnitListViewFr *inUnitListViewFr = nullptr;
    QSplitter *spl1 = nullptr;
    QLabel *lblTitleIndicators = nullptr;
    QWidget *cbarIndicators = nullptr;
    QToolBar *tlbFile = nullptr, *tlbFileSimple = nullptr, *tlbObjects = nullptr, *tlbIndManagement = nullptr;
    QToolBar *tlbEdit = nullptr;  // undo and redo
    QWidget *pnlAskingDevices = nullptr;
    QAction *tbtnNew = nullptr;
    QAction *tbtnOpen = nullptr, *tbtnSave = nullptr, *tbtnSaveAs = nullptr, *tbtnOpenPlan = nullptr,
            *tbtnClearPlan = nullptr, *tbtnRemoveAllObjects = nullptr, *tbtnOpenSimple = nullptr;
    QAction *tbtnUndo = nullptr, *tbtnRedo = nullptr;
    QActionGroup *toolGroup = nullptr;
    QAction *tbtnObjArrow = nullptr, *tbtnObjLabel = nullptr, *tbtnObjRectangle = nullptr, *tbtnObjRndRect = nullptr,
            *tbtnObjCircle = nullptr, *tbtnObjEllipse = nullptr, *tbtnObjTriangle = nullptr, *tbtnObjStar = nullptr;
    // The six shape tools in one drop-down button; it shows the shape tool last chosen.
    QToolButton *tbtnObjShapes = nullptr;
    QMenu *pmShapeTools = nullptr;
    QAction *tbtnResetMinMax = nullptr;
    QTimeEdit *dtpAskIndicators = nullptr;
    QCheckBox *switchAskIndicators = nullptr;
    QLabel *ledAskIndicators = nullptr;
    QScrollArea *scrlboxIndicArea = nullptr;
    QLabel *pnlFileName = nullptr;
    QTimer *tmrAskIndicators = nullptr;
    QMenu *pmAbIndicator = nullptr, *pmShape = nullptr, *pmMRUOpen = nullptr;
    // Indicator popup items.
    QAction *mniAbIndResetMinMax = nullptr, *mniAbIndChangeType = nullptr, *mniAbIndOrientation = nullptr,
            *mniAbIndAngle = nullptr, *mniAbIndRemove = nullptr, *mniAbIndZAxis = nullptr, *mniAbIndSettings = nullptr;
    std::map<TTypeItem, QAction *> mniAbIndType;
    std::map<TSubItem, QAction *> mniAbIndSub;
    // Shape popup items.
    QAction *mniShapeShape = nullptr, *mniShapeRemove = nullptr, *mniShapeZAxis = nullptr, *mniShapeSettings = nullptr;
    std::map<TShapeType, QAction *> mniSS;
    bool LedLit = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // With unsaved edits of the plan, asks whether to save them first: true when they were
    // saved or may be dropped, false when the operator cancelled (or saving failed).
    bool KeepOrSaveEdits();
    void BuildToolBars();
    void BuildPopups();
    void FillRecentMenu();
    void SetLed(bool on);
    void StoreRecent() const;
    void AddObjectCommand(TObjVis *object);
    // Pushes the stacking change as one undo step when the order changed.
    void StackEdited(const std::vector<std::uint64_t> &before, const QString &what);
    void BackgroundEdited(const QString &before, const QString &what);
    // A new kind for the indicator, as one undo step when it differs.
    void RetypeIndicator(TIndicatorObj *o, TObjType kind);
    int ExecDialog(QDialog &dialog);

    QLayout *barLayout_ = nullptr;
    QStringList recent_;
    QString statusText_;
    std::function<void()> askAction_;
    std::function<int(QDialog &)> execDialog_;
    const TcurrMeasList *rows_ = nullptr;
    TRowsMark rowsMark_;
    bool stale_ = false;
    QTimer *liveTimer_ = nullptr;  // single shot: the look held back to keep the pace
    QElapsedTimer lastLive_;
    QTimer *ledTimer_ = nullptr;
    // Panning with the "Normal" tool.
    bool panning_ = false;
    QPoint panCursor_;
    QPoint panScroll_;
};

}  // namespace mervalo
