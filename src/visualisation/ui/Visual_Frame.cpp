/*
 * Builds the visualisation frame: a splitter with the device list on the left and, on the right,
 * the toolbars in a flow layout, the scroll area holding the configuration's area, and a file-name
 * label. The constructor wires the configuration, the undo stack, three timers and the popups;
 * SetEditMode and ArrangeBars swap between the edit bars and the simple view bar. Live values
 * arrive through SetRowSource and RowsChanged, which throttle PollRows to push changed rows to the
 * indicators bound to their channel ids. The file commands load and save through the
 * configuration, use the undo stack's clean state to detect unsaved edits, and keep a recent-files
 * list in user settings.
 */
#include "visualisation/ui/Visual_Frame.h"

#include "common/Settings.h"
#include "common/Translate.h"
#include "livetable/CurrTableGen.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "ports/UserDialogs.h"
#include "visualisation/VisGeometry.h"
#include "visualisation/ui/BarFlowLayout.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/VisUndo.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <unordered_map>

namespace mervalo {

namespace {

// Length limit of the recent-files list; older names are dropped.
constexpr int kRecentMax = 10;
// The gauges look at changed rows at most this often.
constexpr qint64 kLivePollMs = 200;
// How long the LED stays lit after each asking tick.
constexpr int kLedMs = 300;

// Settings key under which the recent list is stored.
QString RecentKey() { return QStringLiteral("Zentrovis/QVZ_FILES"); }

// Sets the object name and returns the same action, so creating and naming fit one expression.
QAction *Named(QAction *a, const char *name) {
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Filter string shared by the open and save dialogs.
QString QvzFilter() { return Translate("Mervalo Visualisation (*.qvz)") + QStringLiteral(" (*.qvz)"); }

}  // namespace

TVisualFrame::TVisualFrame(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("VisualFrame"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    spl1 = new QSplitter(Qt::Horizontal, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    outer->addWidget(spl1);

    pnlDevices = new QWidget(spl1);
    pnlDevices->setObjectName(QStringLiteral("pnlDevices"));
    auto *devLayout = new QVBoxLayout(pnlDevices);
    devLayout->setContentsMargins(0, 0, 0, 0);
    devLayout->addWidget(new QLabel(Translate("Devices"), pnlDevices));
    inUnitListViewFr = new TinUnitListViewFr(pnlDevices);
    // The list only starts drags; drops are taken by the area through the event filter.
    inUnitListViewFr->ListV->setDragEnabled(true);
    inUnitListViewFr->ListV->setDragDropMode(QAbstractItemView::DragOnly);
    devLayout->addWidget(inUnitListViewFr);

    auto *right = new QWidget(spl1);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    lblTitleIndicators = new QLabel(Translate("Indicators"), right);
    rightLayout->addWidget(lblTitleIndicators);
    cbarIndicators = new QWidget(right);
    cbarIndicators->setObjectName(QStringLiteral("cbarIndicators"));
    // The flow layout starts empty; ArrangeBars fills it for the current mode.
    barLayout_ = new TBarFlowLayout(cbarIndicators);
    rightLayout->addWidget(cbarIndicators);
    scrlboxIndicArea = new QScrollArea(right);
    scrlboxIndicArea->setObjectName(QStringLiteral("scrlboxIndicArea"));
    // Stretch 1 gives the scroll area all spare height on the right.
    rightLayout->addWidget(scrlboxIndicArea, 1);
    pnlFileName = new QLabel(right);
    pnlFileName->setObjectName(QStringLiteral("pnlFileName"));
    rightLayout->addWidget(pnlFileName);
    // Spare width goes to the right side, not to the device list.
    spl1->setStretchFactor(1, 1);

    // Created before BuildToolBars, which makes the undo and redo actions from it.
    UndoStack = new QUndoStack(this);
    Config = std::make_unique<TVisConfig>(scrlboxIndicArea, this);
    // The only way the background path changes, so the button always follows it.
    Config->OnBackgroundChanged = [this](TVisConfig *, const QString &path) { tbtnClearPlan->setEnabled(!path.isEmpty()); };
    // The frame filters the area's events; eventFilter handles panning, object creation and
    // channel drops there.
    Config->Area->installEventFilter(this);
    Config->Area->setAcceptDrops(true);
    // A resize through the nodes records a Resize entry for the object owning the control; a
    // control with no object records none, and the extent is updated in both cases.
    Config->ResizeNodes->OnResized = [this](QWidget *control, const QRect &from, const QRect &to) {
        if (const TObjVis *o = Config->ObjectOf(control))
            UndoStack->push(new TGeometryCommand(Config.get(), o->Uid, from, to, Translate("Resize")));
        Config->UpdateExtent();
    };

    // The asking timer calls AskTick at the interval set in the time edit; it runs only while the
    // switch is on.
    tmrAskIndicators = new QTimer(this);
    tmrAskIndicators->setObjectName(QStringLiteral("tmrAskIndicators"));
    connect(tmrAskIndicators, &QTimer::timeout, this, &TVisualFrame::AskTick);
    ledTimer_ = new QTimer(this);
    // Single-shot, so the LED goes dark once after each tick.
    ledTimer_->setSingleShot(true);
    connect(ledTimer_, &QTimer::timeout, this, [this] { SetLed(false); });
    liveTimer_ = new QTimer(this);
    // Single-shot timer that RowsChanged starts to delay a poll.
    liveTimer_->setSingleShot(true);
    connect(liveTimer_, &QTimer::timeout, this, &TVisualFrame::PollRows);

    // The popups are built before being handed to the lists, which show them for their objects.
    BuildToolBars();
    BuildPopups();
    Config->IndicatorList->PopupMenu = pmAbIndicator;
    Config->ShapeList->PopupMenu = pmShape;

    recent_ = Settings::user().value(RecentKey()).toStringList();
    FillRecentMenu();
    // Starts in view mode; SetEditMode also arranges the bars.
    SetEditMode(false);
    UpdateSaveButton();
}

TVisualFrame::~TVisualFrame() {
    // The recent list is written once more on destruction.
    StoreRecent();
    // The objects go before the area that parents their controls.
    UndoStack->clear();
    // The filter is removed before the configuration, and its area, are destroyed.
    Config->Area->removeEventFilter(this);
    Config.reset();
}

void TVisualFrame::BuildToolBars() {
    tlbFile = new QToolBar(cbarIndicators);
    tlbFile->setObjectName(QStringLiteral("tlbFile"));
    pmMRUOpen = new QMenu(this);
    pmMRUOpen->setObjectName(QStringLiteral("pmMRUOpen"));
    tbtnNew = Named(tlbFile->addAction(Translate("New"), this, &TVisualFrame::NewClick), "tbtnNew");
    tbtnOpen = Named(tlbFile->addAction(Translate("Open..."), this, &TVisualFrame::OpenClick), "tbtnOpen");
    // One recent-files menu serves both Open buttons.
    tbtnOpen->setMenu(pmMRUOpen);
    tbtnSave = Named(tlbFile->addAction(Translate("Save"), this, &TVisualFrame::SaveClick), "tbtnSave");
    tbtnSave->setShortcut(QKeySequence::Save);
    // The shortcut works only while focus is inside the frame; adding the action to the frame
    // keeps it working while its toolbar is hidden, which is why SaveClick checks edit mode
    // itself.
    tbtnSave->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(tbtnSave);
    tbtnSaveAs = Named(tlbFile->addAction(Translate("Save As..."), this, &TVisualFrame::SaveAsClick), "tbtnSaveAs");
    tbtnOpenPlan = Named(tlbFile->addAction(Translate("Open background image..."), this, &TVisualFrame::OpenPlanClick),
                         "tbtnOpenPlan");
    tbtnClearPlan =
        Named(tlbFile->addAction(Translate("Clear background image"), this, &TVisualFrame::ClearPlanClick), "tbtnClearPlan");
    tbtnClearPlan->setEnabled(false);
    tbtnRemoveAllObjects = Named(
        tlbFile->addAction(Translate("Remove all objects"), this, &TVisualFrame::RemoveAllObjectsClick), "tbtnRemoveAllObjects");

    tlbFileSimple = new QToolBar(cbarIndicators);
    tlbFileSimple->setObjectName(QStringLiteral("tlbFileSimple"));
    tbtnOpenSimple = Named(tlbFileSimple->addAction(Translate("Open..."), this, &TVisualFrame::OpenClick), "tbtnOpenSimple");
    tbtnOpenSimple->setMenu(pmMRUOpen);
    // Both Open buttons become split buttons: a click opens the dialog, the arrow opens the recent
    // menu.
    for (QToolBar *bar : {tlbFile, tlbFileSimple})
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(bar == tlbFile ? tbtnOpen : tbtnOpenSimple)))
            b->setPopupMode(QToolButton::MenuButtonPopup);

    tlbEdit = new QToolBar(cbarIndicators);
    tlbEdit->setObjectName(QStringLiteral("tlbEdit"));
    // These actions follow the stack's enabled state and undo text by themselves.
    tbtnUndo = Named(UndoStack->createUndoAction(this, Translate("Undo")), "tbtnUndo");
    tbtnRedo = Named(UndoStack->createRedoAction(this, Translate("Redo")), "tbtnRedo");
    tbtnUndo->setShortcut(QKeySequence::Undo);
    // Both redo keys operators know.
    tbtnRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    tbtnUndo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tbtnRedo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tlbEdit->addAction(tbtnUndo);
    tlbEdit->addAction(tbtnRedo);
    // Added to the frame as well, so the keys work in the frame's focus scope.
    addAction(tbtnUndo);
    addAction(tbtnRedo);

    tlbObjects = new QToolBar(cbarIndicators);
    tlbObjects->setObjectName(QStringLiteral("tlbObjects"));
    toolGroup = new QActionGroup(this);
    // Exclusive, so exactly one tool is checked at a time.
    toolGroup->setExclusive(true);
    // Creates a checkable action in the tool group; the caller decides where it is shown.
    const auto tool = [this](const QString &text, const char *name) {
        auto *a = Named(new QAction(text, this), name);
        a->setCheckable(true);
        toolGroup->addAction(a);
        return a;
    };
    tbtnObjArrow = tool(Translate("Normal"), "tbtnObjArrow");
    tbtnObjLabel = tool(Translate("Label"), "tbtnObjLabel");
    tlbObjects->addAction(tbtnObjArrow);
    tlbObjects->addAction(tbtnObjLabel);
    // The shapes share one drop-down button, so the bar stays short.
    pmShapeTools = new QMenu(this);
    pmShapeTools->setObjectName(QStringLiteral("pmShapeTools"));
    tbtnObjRectangle = tool(Translate("Rectangle"), "tbtnObjRectangle");
    tbtnObjRndRect = tool(Translate("Rounded rectangle"), "tbtnObjRndRect");
    tbtnObjCircle = tool(Translate("Circle"), "tbtnObjCircle");
    tbtnObjEllipse = tool(Translate("Ellipse"), "tbtnObjEllipse");
    tbtnObjTriangle = tool(Translate("Triangle"), "tbtnObjTriangle");
    tbtnObjStar = tool(Translate("Star"), "tbtnObjStar");
    for (QAction *a : {tbtnObjRectangle, tbtnObjRndRect, tbtnObjCircle, tbtnObjEllipse, tbtnObjTriangle, tbtnObjStar})
        pmShapeTools->addAction(a);
    tbtnObjShapes = new QToolButton(tlbObjects);
    tbtnObjShapes->setObjectName(QStringLiteral("tbtnObjShapes"));
    // The button shows one shape at a time, starting with the rectangle, and clicking it picks
    // that tool.
    tbtnObjShapes->setDefaultAction(tbtnObjRectangle);
    tbtnObjShapes->setMenu(pmShapeTools);
    tbtnObjShapes->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnObjShapes->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(pmShapeTools, &QMenu::triggered, this, [this](QAction *a) {
        tbtnObjShapes->setDefaultAction(a);
        // The last picked shape becomes the button's action, and the menu is attached again so the
        // arrow still offers every shape.
        tbtnObjShapes->setMenu(pmShapeTools);
    });
    tlbObjects->addWidget(tbtnObjShapes);
    tbtnObjArrow->setChecked(true);

    pnlAskingDevices = new QWidget(cbarIndicators);
    pnlAskingDevices->setObjectName(QStringLiteral("pnlAskingDevices"));
    auto *askLayout = new QHBoxLayout(pnlAskingDevices);
    askLayout->setContentsMargins(4, 0, 4, 0);
    // Default asking interval of five seconds.
    dtpAskIndicators = new QTimeEdit(QTime(0, 0, 5), pnlAskingDevices);
    dtpAskIndicators->setObjectName(QStringLiteral("dtpAskIndicators"));
    dtpAskIndicators->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    dtpAskIndicators->setToolTip(Translate("Asking interval (hh:mm:ss)"));
    connect(dtpAskIndicators, &QTimeEdit::timeChanged, this, &TVisualFrame::AskIntervalChanged);
    switchAskIndicators = new QCheckBox(Translate("ON/OFF"), pnlAskingDevices);
    switchAskIndicators->setObjectName(QStringLiteral("switchAskIndicators"));
    switchAskIndicators->setToolTip(Translate("Switch ON/OFF asking devices"));
    connect(switchAskIndicators, &QCheckBox::toggled, this, &TVisualFrame::AskSwitchChanged);
    ledAskIndicators = new QLabel(pnlAskingDevices);
    ledAskIndicators->setObjectName(QStringLiteral("ledAskIndicators"));
    // A 14 by 14 label with a radius of 7 in its style sheet draws a round LED.
    ledAskIndicators->setFixedSize(14, 14);
    askLayout->addWidget(dtpAskIndicators);
    askLayout->addWidget(switchAskIndicators);
    askLayout->addWidget(ledAskIndicators);
    SetLed(false);
    // The interval is set now, though the timer only starts once the switch is turned on.
    tmrAskIndicators->setInterval(AskIntervalMs(dtpAskIndicators->time()));

    tlbIndManagement = new QToolBar(cbarIndicators);
    tlbIndManagement->setObjectName(QStringLiteral("tlbIndManagement"));
    tbtnResetMinMax =
        Named(tlbIndManagement->addAction(Translate("Reset MIN/MAX"), this, &TVisualFrame::ResetMinMaxClick), "tbtnResetMinMax");
}

void TVisualFrame::BuildPopups() {
    pmAbIndicator = new QMenu(this);
    pmAbIndicator->setObjectName(QStringLiteral("pmAbIndicator"));
    mniAbIndResetMinMax = Named(pmAbIndicator->addAction(Translate("Reset MIN/MAX"), this, &TVisualFrame::IndicatorResetMinMax),
                                "mniAbIndResetMinMax");
    pmAbIndicator->addSeparator();
    QMenu *types = new QMenu(Translate("Change type"), pmAbIndicator);
    mniAbIndChangeType = Named(pmAbIndicator->addMenu(types), "mniAbIndChangeType");
    auto *typeGroup = new QActionGroup(types);
    // Each type item is checkable in one exclusive group and stored in mniAbIndType so
    // PrepareIndicatorPopup can tick it; the item is captured by value for its command.
    const auto typeItem = [&](TTypeItem item, const char *text, const char *name) {
        QAction *a = Named(types->addAction(Translate(text), this, [this, item] { IndicatorTypeCommand(item); }), name);
        a->setCheckable(true);
        typeGroup->addAction(a);
        mniAbIndType[item] = a;
    };
    // The texts are passed untranslated and translated inside typeItem.
    typeItem(TTypeItem::Meter, TranslateLater("Meter"), "mniAbIndCTMeter");
    typeItem(TTypeItem::Bar, TranslateLater("Bar"), "mniAbIndCTBar");
    typeItem(TTypeItem::Tank, TranslateLater("Tank"), "mniAbIndCTTank");
    typeItem(TTypeItem::Thermometer, TranslateLater("Thermometer"), "mniAbIndCTTherm");
    typeItem(TTypeItem::CircleMeter, TranslateLater("Circle Meter"), "mniAbIndCTCircleMeter");
    typeItem(TTypeItem::Value, TranslateLater("Value"), "mniAbIndCTValueInd");
    pmAbIndicator->addSeparator();
    // Orientation and angle items share mniAbIndSub, while separate action groups keep each
    // sub-menu exclusive on its own.
    const auto subItem = [&](QMenu *menu, QActionGroup *group, TSubItem item, const QString &text, const char *name) {
        QAction *a = Named(menu->addAction(text, this, [this, item] { IndicatorSubCommand(item); }), name);
        a->setCheckable(true);
        group->addAction(a);
        mniAbIndSub[item] = a;
    };
    QMenu *orientation = new QMenu(Translate("Orientation"), pmAbIndicator);
    mniAbIndOrientation = Named(pmAbIndicator->addMenu(orientation), "mniAbIndOrientation");
    auto *orientationGroup = new QActionGroup(orientation);
    subItem(orientation, orientationGroup, TSubItem::Vertical, Translate("Vertical"), "mniAbIndOrientVertical");
    subItem(orientation, orientationGroup, TSubItem::Horizontal, Translate("Horizontal"), "mniAbIndOrientHorizontal");
    QMenu *angle = new QMenu(Translate("Angle"), pmAbIndicator);
    mniAbIndAngle = Named(pmAbIndicator->addMenu(angle), "mniAbIndAngle");
    auto *angleGroup = new QActionGroup(angle);
    subItem(angle, angleGroup, TSubItem::Angle120, QStringLiteral("120\u00b0"), "mniAbIndAngle120");
    subItem(angle, angleGroup, TSubItem::Angle180, QStringLiteral("180\u00b0"), "mniAbIndAngle180");
    subItem(angle, angleGroup, TSubItem::Angle270, QStringLiteral("270\u00b0"), "mniAbIndAngle270");
    mniAbIndRemove = Named(pmAbIndicator->addAction(Translate("Remove"), this, &TVisualFrame::RemoveIndicator), "mniAbIndRemove");
    pmAbIndicator->addSeparator();
    QMenu *zAxis = new QMenu(Translate("Z-Order"), pmAbIndicator);
    mniAbIndZAxis = Named(pmAbIndicator->addMenu(zAxis), "mniAbIndZAxis");
    // The Z-order commands take the list's selected indicator when triggered, not when the menu
    // was built.
    Named(zAxis->addAction(Translate("Send to back"), this, [this] { SendToBack(Config->IndicatorList->Selected()); }),
          "mniAbIndZASendToBack");
    Named(zAxis->addAction(Translate("Bring to front"), this, [this] { BringToFront(Config->IndicatorList->Selected()); }),
          "mniAbIndZABringToFront");
    mniAbIndSettings =
        Named(pmAbIndicator->addAction(Translate("Settings..."), this, &TVisualFrame::IndicatorSettings), "mniAbIndSettings");

    pmShape = new QMenu(this);
    pmShape->setObjectName(QStringLiteral("pmShape"));
    QMenu *forms = new QMenu(Translate("Shape"), pmShape);
    mniShapeShape = Named(pmShape->addMenu(forms), "mniShapeShape");
    auto *formGroup = new QActionGroup(forms);
    // Same pattern as the type items, for the shape forms, stored in mniSS.
    const auto formItem = [&](TShapeType shape, const char *text, const char *name) {
        QAction *a = Named(forms->addAction(Translate(text), this, [this, shape] { ShapeForm(shape); }), name);
        a->setCheckable(true);
        formGroup->addAction(a);
        mniSS[shape] = a;
    };
    formItem(stRectangle, TranslateLater("Rectangle"), "mniSSRectangle");
    formItem(stRoundRect, TranslateLater("Rounded Rectangle"), "mniSSRndRect");
    formItem(stCircle, TranslateLater("Circle"), "mniSSCircle");
    formItem(stEllipse, TranslateLater("Ellipse"), "mniSSEllipse");
    formItem(stTriangle, TranslateLater("Triangle"), "mniSSTriangle");
    formItem(stStar, TranslateLater("Star"), "mniSSStar");
    mniShapeRemove = Named(pmShape->addAction(Translate("Remove"), this, &TVisualFrame::RemoveShape), "mniShapeRemove");
    pmShape->addSeparator();
    QMenu *shapeZ = new QMenu(Translate("Z-Order"), pmShape);
    mniShapeZAxis = Named(pmShape->addMenu(shapeZ), "mniShapeZAxis");
    Named(shapeZ->addAction(Translate("Send to back"), this, [this] { SendToBack(Config->ShapeList->Selected()); }),
          "mniSZASendToBack");
    Named(shapeZ->addAction(Translate("Bring to front"), this, [this] { BringToFront(Config->ShapeList->Selected()); }),
          "mniSZABringToFront");
    mniShapeSettings = Named(pmShape->addAction(Translate("Settings..."), this, &TVisualFrame::ShapeSettings), "mniShapeSettings");
}

// ---- Modes and bars ------------------------------------------------------------------------

void TVisualFrame::SetEditMode(bool on) {
    Config->EditMode = on;
    // The device list and the edit bars appear only in edit mode; the simple bar with its lone
    // Open button only in view mode.
    pnlDevices->setVisible(on);
    tlbFile->setVisible(on);
    tlbObjects->setVisible(on);
    tlbEdit->setVisible(on);
    tlbFileSimple->setVisible(!on);
    // Leaving edit mode hides the handles and resets the tool, so edit mode always resumes with
    // the arrow.
    if (!on) {
        Config->ResizeNodes->Show(false);
        tbtnObjArrow->setChecked(true);
    }
    ArrangeBars();
}

void TVisualFrame::ArrangeBars() {
    while (QLayoutItem *item = barLayout_->takeAt(0)) delete item;
    const bool edit = Config->EditMode;
    QList<QWidget *> order;
    if (edit) order = {tlbFile, tlbEdit, tlbObjects, pnlAskingDevices, tlbIndManagement};
    else order = {tlbFileSimple, pnlAskingDevices, tlbIndManagement};
    for (QWidget *w : order) barLayout_->addWidget(w);
    // The layout is invalidated so the new order is laid out.
    barLayout_->invalidate();
}

void TVisualFrame::SetFrameShown(bool on) {
    // A frame already in the requested state returns at once; the bars are rearranged only when it
    // is shown.
    if (!isHidden() == on) return;
    setVisible(on);
    if (on) ArrangeBars();
}

// ---- Model and live values -----------------------------------------------------------------

void TVisualFrame::SetRoot(TMainDBParamsV4 *root) {
    inUnitListViewFr->Root = root;
    ReloadUnits();
}

void TVisualFrame::ReloadUnits() {
    if (inUnitListViewFr->Root) inUnitListViewFr->Fill(inUnitListViewFr->Root, false, false);
}

const TInUnitV4 *TVisualFrame::FindChannel(std::int32_t channelId) const {
    TMainDBParamsV4 *root = inUnitListViewFr->Root;
    // Without a root no channel is found.
    return root ? root->Units.FindInUnit(channelId) : nullptr;
}

void TVisualFrame::SetRowSource(const TcurrMeasList *rows) {
    rows_ = rows;
    // The mark is reset, so the first poll starts from a fresh mark of the new source.
    rowsMark_ = {};
    Config->IndicatorList->Rows = rows;
    // Indicators follow the new rows: their channels' rows, or greyed without one.
    Config->IndicatorList->RebindRows();
    // A delayed poll belongs to the old source and is cancelled.
    liveTimer_->stop();
    // The gauges show the values the rows hold now, not only those that come later.
    if (rows) PollRows();
}

void TVisualFrame::SetStale(bool stale) {
    stale_ = stale;
    TIndicatorsList &list = *Config->IndicatorList;
    // The state reaches each gauge; indicators without a gauge are skipped.
    for (int i = 0; i < list.Count(); ++i)
        if (TGaugeWidget *g = list.At(i)->Gauge) g->SetStale(stale);
}

void TVisualFrame::RowsChanged() {
    // A poll already scheduled will pick up this change as well.
    if (liveTimer_->isActive()) return;
    // With no poll yet, lastLive_ is invalid and counts as a full period, so the poll runs at
    // once; 50 ms after the last poll the timer is started for 150 ms instead.
    const qint64 since = lastLive_.isValid() ? lastLive_.elapsed() : kLivePollMs;
    if (since >= kLivePollMs)
        PollRows();
    else
        liveTimer_->start(static_cast<int>(kLivePollMs - since));
}

void TVisualFrame::PollRows() {
    // Restarted even with no row source, so the throttle counts from this attempt.
    lastLive_.start();
    if (!rows_) return;
    TIndicatorsList &list = *Config->IndicatorList;
    if (!switchAskIndicators->isChecked()) {
        // Nothing is shown: only follow the marks, and a rebuild of the rows (channels
        // enabled, disabled or removed), after which each indicator takes its channel's row.
        const TRowsMark mark = rows_->CurrentMark();
        // A changed Layout part of the mark means the rows were rebuilt.
        const bool rebuilt = mark.Layout != rowsMark_.Layout;
        rowsMark_ = mark;
        if (rebuilt) list.RebindRows();
        return;
    }
    // The mark advances before the rows are handled, so the next poll starts where this one ends.
    const TRowChanges<TcurrTableData> changes = rows_->ChangesSince(rowsMark_);
    rowsMark_ = changes.Mark;
    // After a reset the indicators rebind to their channels' rows before any value is assigned.
    if (changes.Reset) list.RebindRows();
    if (changes.Rows.empty()) return;
    // A multimap, because several indicators may show the same channel; only bound indicators are
    // included.
    std::unordered_multimap<std::int32_t, TIndicatorObj *> byChannel;
    byChannel.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i)->Bound()) byChannel.emplace(list.At(i)->ChannelId, list.At(i));
    for (const TcurrTableData &row : changes.Rows) {
        const auto [first, last] = byChannel.equal_range(row.ChannelId);
        for (auto it = first; it != last; ++it) {
            // The row is stored even without a value, but the display is refreshed only when
            // HasValue is set.
            it->second->Row = row;
            if (row.HasValue) it->second->DisplayValue();
        }
    }
}

// ---- Asking --------------------------------------------------------------------------------

void TVisualFrame::AskIntervalChanged() {
    // Setting the corrected time fires timeChanged again, and that second call finds the time
    // normalised and sets the interval.
    const QTime t = NormalisedAskTime(dtpAskIndicators->time());
    if (t != dtpAskIndicators->time()) {
        dtpAskIndicators->setTime(t);  // comes back here once
        return;
    }
    tmrAskIndicators->setInterval(AskIntervalMs(t));
}

void TVisualFrame::AskSwitchChanged(bool on) {
    if (on) {
        // The interval is read again at start, so the current time edit value always applies.
        tmrAskIndicators->setInterval(AskIntervalMs(dtpAskIndicators->time()));
        tmrAskIndicators->start();
    } else {
        tmrAskIndicators->stop();
    }
}

void TVisualFrame::AskTick() {
    // The LED flashes on every tick, with or without an asking action.
    if (askAction_) askAction_();
    SetLed(true);
    ledTimer_->start(kLedMs);
}

void TVisualFrame::SetLed(bool on) {
    LedLit = on;
    // Bright green while lit, dark green otherwise, with the same border.
    ledAskIndicators->setStyleSheet(on ? QStringLiteral("background:#00ff00;border-radius:7px;border:1px solid #004000;")
                                       : QStringLiteral("background:#005000;border-radius:7px;border:1px solid #004000;"));
}

// ---- Files ---------------------------------------------------------------------------------

void TVisualFrame::UpdateSaveButton() { tbtnSave->setEnabled(!Config->CurrentFile.isEmpty()); }

void TVisualFrame::FileNameChanged(const QString &file) {
    pnlFileName->setText(Translate("Current visualisation file:") + QStringLiteral(" ") + file);
}

void TVisualFrame::FillRecentMenu() {
    pmMRUOpen->clear();
    // Each entry captures its name by value and opens that file.
    for (const QString &name : recent_) pmMRUOpen->addAction(name, this, [this, name] { OpenFile(name); });
}

void TVisualFrame::StoreRecent() const { Settings::user().setValue(RecentKey(), recent_); }

void TVisualFrame::PutRecent(const QString &name) {
    // Removing first keeps each name only once and moves a reopened file to the top; an eleventh
    // name pushes the oldest off the end.
    recent_.removeAll(name);
    recent_.prepend(name);
    while (recent_.size() > kRecentMax) recent_.removeLast();
    FillRecentMenu();
    StoreRecent();
}

bool TVisualFrame::KeepOrSaveEdits() {
    // A clean stack means nothing needs saving.
    if (UndoStack->isClean()) return true;
    UserDialogs *d = Dialogs();
    // Without a dialogs service the edits are dropped as if No were answered.
    if (!d) return true;
    const int answer = d->MessageBox(QString(), Translate("The visualisation has unsaved changes. Do you want to save them?"),
                                     TMsgIcon::Question, MB_YES | MB_NO | MB_CANCEL, MB_YES);
    if (answer == MB_NO) return true;
    // Cancel, or any other answer, aborts the caller's command.
    if (answer != MB_YES) return false;
    if (Config->CurrentFile.isEmpty()) {
        // Save As marks the stack clean only when it saves, so a cancelled dialog makes this
        // return false.
        SaveAsClick();
    } else if (Config->SaveToFile(Config->CurrentFile) == 0) {
        UndoStack->setClean();
        tbtnSave->setEnabled(false);
    }
    // The answer depends on the stack being clean, so a failed save also aborts.
    return UndoStack->isClean();
}

void TVisualFrame::NewClick() {
    if (!KeepOrSaveEdits()) return;
    Config->ResizeNodes->Show(false);
    Config->IndicatorList->Clear();
    Config->ShapeList->Clear();
    Config->SetBackground(QString());
    Config->CurrentFile.clear();
    Config->WorkFile.clear();
    FileNameChanged(QString());
    // The history is cleared together with the objects it refers to.
    UndoStack->clear();
    tbtnClearPlan->setEnabled(false);
    UpdateSaveButton();
    Config->UpdateExtent();
}

void TVisualFrame::OpenFile(const QString &name) {
    // Only a plan that opened is remembered; one that is gone leaves the list.
    if (Config->LoadFromFile(name) != 0) {
        // Only a file that no longer exists leaves the list; one that exists but fails to load
        // stays listed.
        if (!QFileInfo::exists(name) && recent_.removeAll(name) > 0) {
            FillRecentMenu();
            StoreRecent();
        }
        return;
    }
    // A loaded file starts with an empty undo history.
    UndoStack->clear();
    PutRecent(name);
    tbtnSave->setEnabled(false);
}

void TVisualFrame::OpenClick() {
    QFileDialog dialog(this, Translate("Open visualisation settings"), QString(), QvzFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("qvz"));
    // Unsaved edits are settled before the dialog opens; cancelling that question shows no dialog.
    if (!KeepOrSaveEdits()) return;
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    OpenFile(dialog.selectedFiles().constFirst());
}

void TVisualFrame::SaveClick() {
    // Saving is an edit-mode command, also by its key.
    if (Config->CurrentFile.isEmpty() || !Config->EditMode) return;
    // A failed save leaves the stack dirty, though Save is disabled either way.
    if (Config->SaveToFile(Config->CurrentFile) == 0) UndoStack->setClean();
    tbtnSave->setEnabled(false);
}

void TVisualFrame::SaveAsClick() {
    QFileDialog dialog(this, Translate("Save visualisation settings"), QString(), QvzFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qvz"));
    dialog.selectFile(QStringLiteral("QVZSettings.qvz"));
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString name = dialog.selectedFiles().constFirst();
    // Only a successful save is added to the recent list and marks the stack clean.
    if (Config->SaveToFile(name) == 0) {
        PutRecent(name);
        UndoStack->setClean();
    }
    tbtnSave->setEnabled(false);
}

void TVisualFrame::OpenPlanClick() {
    const QString name = QFileDialog::getOpenFileName(
        this, Translate("Open background image"), QString(),
        Translate("All") + QStringLiteral(" (*.png *.bmp *.jpg *.jpeg);;") + Translate("Portable Network Graphics") +
            QStringLiteral(" (*.png);;") + Translate("Bitmaps") + QStringLiteral(" (*.bmp);;") + Translate("JPEG Image File") +
            QStringLiteral(" (*.jpg *.jpeg)"));
    if (!name.isEmpty()) OpenPlan(name);
}

void TVisualFrame::OpenPlan(const QString &picture) {
    // Kept absolute: the file records where the picture is, whatever folder it is saved in.
    const QString path = QFileInfo(picture).absoluteFilePath();
    const QString before = Config->BackgroundPath;
    // If the picture can't be loaded, an error is shown, the background stays as it was and no
    // undo entry is made.
    if (!Config->LoadPicture(path)) {
        if (UserDialogs *d = Dialogs())
            ShowError(*d, QString(), Translate("The picture can not be read:") + QStringLiteral(" ") + picture);
        return;
    }
    Config->SetBackgroundPath(path);
    BackgroundEdited(before, Translate("Open background image"));
    UpdateSaveButton();
}

void TVisualFrame::ClearPlanClick() {
    // Without a background there is nothing to clear and nothing is recorded.
    if (Config->BackgroundPath.isEmpty()) return;
    const QString before = Config->BackgroundPath;
    Config->SetBackground(QString());
    BackgroundEdited(before, Translate("Clear background image"));
    UpdateSaveButton();
}

void TVisualFrame::RemoveAllObjectsClick() {
    UserDialogs *d = Dialogs();
    // Without a dialogs service nothing is removed; the question defaults to No.
    if (!d || d->MessageBox(QString(), Translate("Are you sure you want to remove all objects?"), TMsgIcon::Question,
                            MB_YES | MB_NO, MB_NO) != MB_YES)
        return;
    Config->ResizeNodes->Show(false);
    // With no objects, no empty macro is pushed.
    if (Config->IndicatorList->Count() + Config->ShapeList->Count() == 0) return;
    // The macro makes all removals one undo step.
    UndoStack->beginMacro(Translate("Remove all objects"));
    Config->ShapeList->SortByZOrder();
    Config->IndicatorList->SortByZOrder();
    // Uids are collected first, shapes then indicators, each in z-order, since every removal
    // changes the lists; each object is looked up again by uid before its command is pushed.
    std::vector<std::uint64_t> uids;
    for (int i = 0; i < Config->ShapeList->Count(); ++i) uids.push_back(Config->ShapeList->At(i)->Uid);
    for (int i = 0; i < Config->IndicatorList->Count(); ++i) uids.push_back(Config->IndicatorList->At(i)->Uid);
    for (std::uint64_t uid : uids)
        if (TObjVis *o = Config->FindUid(uid)) UndoStack->push(new TRemoveCommand(Config.get(), o));
    UndoStack->endMacro();
}

// Records no undo entry.
void TVisualFrame::ResetMinMaxClick() { Config->IndicatorList->ResetAllMinMax(); }

void TVisualFrame::StatusText(const QString &text) {
    statusText_ = text;
    // The first status bar among the window's descendants shows the text; without one the text is
    // only kept.
    if (auto *bar = window()->findChild<QStatusBar *>()) bar->showMessage(text);
}

}  // namespace mervalo
