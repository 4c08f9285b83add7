/*
 * Builds the current-measurement page and routes the worker's news and the operator's choices
 * between its views and the refresh thread. The constructor builds four tabs: the table, the chart
 * with its group or device picker, an empty visualisation host and the device errors. InitTexts
 * then titles everything and hides the four action buttons. Table rows arrive through
 * CurrentTable, the error list and chart through SetCurrThread. Change notices go through
 * ViewsChanged, which paces PollViews to one copy per 40 ms, and PollViews marks the news seen
 * before polling each view. Every operator action becomes Set/Request calls on RefreshThread and
 * does nothing while there is no thread.
 */
#include "current/ui/currFrame.h"

#include "chart/ui/ChartView.h"
#include "common/DateTime.h"
#include "common/Translate.h"
#include "current/CurrChartThr.h"
#include "current/PeriodList.h"
#include "current/ui/CurrTableModels.h"
#include "livetable/CurrCells.h"
#include "model/Groups.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace mervalo {

namespace {

// The views copy what changed at most this often (25 times a second).
constexpr qint64 kViewsGapMs = 40;

// Returns a parentless widget; the tab widget or layout it is later added to becomes its owner.
QWidget *Page(const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

// "PrevBegin" or "PrevEnd" pickers; the box is named after them and titled by InitTexts.
QGroupBox *PickerGroup(const QString &name, QDateEdit *&date, QTimeEdit *&time, const QString &suffix) {
    // Names follow the pattern name + part + suffix, e.g. "PrevBeginBox3" and "PrevEndTime3" for
    // the errors page. InitTexts picks each box's title from the "PrevBegin" prefix. The editors
    // are handed back through the reference parameters.
    auto *box = new QGroupBox;
    box->setObjectName(name + QStringLiteral("Box") + suffix);
    auto *l = new QHBoxLayout(box);
    date = new QDateEdit;
    date->setObjectName(name + QStringLiteral("Date") + suffix);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setCalendarPopup(true);
    time = new QTimeEdit;
    time->setObjectName(name + QStringLiteral("Time") + suffix);
    time->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    l->addWidget(date);
    l->addWidget(time);
    return box;
}

// Splits one TDateTime into the date editor and the time editor; PickerTime joins them back.
void SetPicker(QDateEdit *date, QTimeEdit *time, TDateTime t) {
    const QDateTime dt = ToQDateTime(t);
    date->setDate(dt.date());
    time->setTime(dt.time());
}

// The QDateTime is built from the two editors' values, so the result depends on both being set by
// SetPicker or by the operator.
TDateTime PickerTime(const QDateEdit *date, const QTimeEdit *time) {
    return FromQDateTime(QDateTime(date->date(), time->time()));
}

// A flat list view: no root decoration, and uniform row heights so Qt need not measure each row.
// The delegate is parented to delegateParent because setItemDelegate does not take ownership.
QTreeView *VirtualTree(const QString &name, QAbstractItemModel *model, QObject *delegateParent) {
    auto *t = new QTreeView;
    t->setObjectName(name);
    t->setModel(model);
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setAlternatingRowColors(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setItemDelegate(new TCellColourDelegate(delegateParent));
    return t;
}

// The room a column title takes, as the header draws it.
int TitleWidth(const QHeaderView *h, int section) {
    // A multi-line title counts as wide as its widest line, e.g. "Value\n[Unit]" measures the
    // longer of the two. The header margin is added on both sides, plus the sort mark when one is
    // shown. Without a model the text is empty and only the margins count.
    const QString text = h->model() ? h->model()->headerData(section, Qt::Horizontal).toString() : QString();
    int width = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) width = qMax(width, h->fontMetrics().horizontalAdvance(line));
    width += 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    if (h->isSortIndicatorShown()) width += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
    return width;
}

// Fixed widths: sizing to contents would read every row of a large installation. A column is
// never narrower than its title in the interface language ("[Mértékegység]" beside "[Unit]").
void SetColumnWidths(QTreeView *t, std::initializer_list<int> widths, bool stretchLast) {
    // Sections past the end of the list keep Qt's default width; with stretchLast the last section
    // also takes any spare room.
    QHeaderView *h = t->header();
    h->setStretchLastSection(stretchLast);
    int i = 0;
    for (int w : widths) {
        // The larger width wins: a column given 80 whose title measures 95 is set to 95.
        h->resizeSection(i, qMax(w, TitleWidth(h, i)));
        ++i;
    }
}

}  // namespace

// Both models must exist before the pages are built, because BuildTablePage and BuildErrorsPage
// hand them to VirtualTree.
TCurrentFrame::TCurrentFrame(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("CurrentFrame"));
    TableModel = new TCurrTableModel(this);
    ErrorModel = new TErrorTableModel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CurrPageControl = new QTabWidget(this);
    CurrPageControl->setObjectName(QStringLiteral("CurrPageControl"));
    CurrPageControl->setMinimumSize(300, 300);
    layout->addWidget(CurrPageControl);

    TabSheet1 = BuildTablePage();
    TabSheet2 = BuildGraphPage();
    TabSheet4 = Page(QStringLiteral("TabSheet4"));
    // HostVisualFrame adds the hosted frame through TabSheet4->layout(), so this layout must exist
    // first.
    auto *visLayout = new QVBoxLayout(TabSheet4);
    visLayout->setContentsMargins(0, 0, 0, 0);
    TabSheet3 = BuildErrorsPage();
    // The errors page is built before the visualisation page but added after it, so its tab comes
    // last. InitTexts therefore finds tabs with indexOf, not by position.
    CurrPageControl->addTab(TabSheet1, QString());
    CurrPageControl->addTab(TabSheet2, QString());
    CurrPageControl->addTab(TabSheet4, QString());
    CurrPageControl->addTab(TabSheet3, QString());
    // Every switch of the outer tabs is reported to the handler set through SetPageChangeHandler,
    // if any.
    connect(CurrPageControl, &QTabWidget::currentChanged, this, [this] {
        if (pageChanged_) pageChanged_();
    });

    // Creation: the "begin" pickers stay disabled (all eight are), then the texts.
    for (QWidget *w : {static_cast<QWidget *>(PrevBeginDate), static_cast<QWidget *>(PrevBeginTime),
                       static_cast<QWidget *>(PrevBeginDate3), static_cast<QWidget *>(PrevBeginTime3),
                       static_cast<QWidget *>(PrevEndDate), static_cast<QWidget *>(PrevEndTime),
                       static_cast<QWidget *>(PrevEndDate3), static_cast<QWidget *>(PrevEndTime3)})
        w->setEnabled(false);
    // Needs every page built first: it sets texts on every button and finds the picker boxes among
    // the frame's children.
    InitTexts();

    // Single shot: ViewsChanged starts it to hold back one PollViews and never restarts it while
    // it is pending.
    viewsTimer_ = new QTimer(this);
    viewsTimer_->setSingleShot(true);
    connect(viewsTimer_, &QTimer::timeout, this, [this] { PollViews(); });
}

TCurrentFrame::~TCurrentFrame() = default;

QWidget *TCurrentFrame::BuildTablePage() {
    QWidget *page = Page(QStringLiteral("TabSheet1"));
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    top->addWidget(PickerGroup(QStringLiteral("PrevBegin"), PrevBeginDate, PrevBeginTime, QString()));
    top->addWidget(PickerGroup(QStringLiteral("PrevEnd"), PrevEndDate, PrevEndTime, QString()));
    GenTable = new QPushButton(page);
    GenTable->setObjectName(QStringLiteral("GenTable"));
    MeasureButton = new QPushButton(page);
    MeasureButton->setObjectName(QStringLiteral("MeasureButton"));
    top->addWidget(GenTable);
    top->addWidget(MeasureButton);
    top->addStretch(1);
    v->addLayout(top);
    VST = VirtualTree(QStringLiteral("VST"), TableModel, this);
    // Six table columns; the last keeps its width instead of stretching.
    SetColumnWidths(VST, {300, 80, 130, 130, 130, 130}, false);
    v->addWidget(VST, 1);
    connect(GenTable, &QPushButton::clicked, this, [this] { GenTableClick(); });
    connect(MeasureButton, &QPushButton::clicked, this, [this] { MeasureButtonClick(); });
    return page;
}

QWidget *TCurrentFrame::BuildGraphPage() {
    QWidget *page = Page(QStringLiteral("TabSheet2"));
    auto *v = new QVBoxLayout(page);
    Splitter1 = new QSplitter(Qt::Horizontal, page);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    // The chart sits in an area of its own, so hiding it leaves its room empty.
    chartArea_ = new QWidget(Splitter1);
    auto *chartLayout = new QVBoxLayout(chartArea_);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    CurrentChart = new TChartView(chartArea_);
    chartLayout->addWidget(CurrentChart);
    // Hidden until the worker reports ChartEnd through ShowProgress.
    CurrentChart->hide();

    auto *side = new QWidget(Splitter1);
    auto *s = new QVBoxLayout(side);
    s->setContentsMargins(0, 0, 0, 0);
    CurrentPageControl = new QTabWidget(side);
    CurrentPageControl->setObjectName(QStringLiteral("CurrentPageControl"));
    GroupsTabSheet = Page(QStringLiteral("GroupsTabSheet"));
    InUnitsTabSheet = Page(QStringLiteral("InUnitsTabSheet"));
    groupTreeFr = new TgroupTreeFr(GroupsTabSheet);
    inUnitListViewFr = new TinUnitListViewFr(InUnitsTabSheet);
    (new QVBoxLayout(GroupsTabSheet))->addWidget(groupTreeFr);
    (new QVBoxLayout(InUnitsTabSheet))->addWidget(inUnitListViewFr);
    CurrentPageControl->addTab(GroupsTabSheet, QString());
    CurrentPageControl->addTab(InUnitsTabSheet, QString());
    s->addWidget(CurrentPageControl, 1);
    auto *row = new QHBoxLayout;
    PeriodLabel = new QLabel(side);
    periodCB = new QComboBox(side);
    periodCB->setObjectName(QStringLiteral("periodCB"));
    GenChart = new QPushButton(side);
    GenChart->setObjectName(QStringLiteral("GenChart"));
    row->addWidget(PeriodLabel);
    row->addWidget(periodCB, 1);
    row->addWidget(GenChart);
    s->addLayout(row);

    // Both widgets already belong to the splitter through their parent; addWidget fixes the order:
    // chart left, picker right. Only the chart grows when the splitter is resized.
    Splitter1->addWidget(chartArea_);
    Splitter1->addWidget(side);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({700, 260});
    v->addWidget(Splitter1);

    // Switching between the Groups and Devices tabs changes which kind of source the thread
    // charts.
    connect(CurrentPageControl, &QTabWidget::currentChanged, this, [this] { SelectSourceForActiveTab(); });
    connect(groupTreeFr, &TgroupTreeFr::TreeVChanged, this, [this] { groupTreeFrTreeVChange(); });
    connect(inUnitListViewFr, &TinUnitListViewFr::ListVChanged, this, [this] { inUnitListViewFrListVChange(); });
    // activated is emitted only for the operator's choice, so AttachModel's setCurrentIndex
    // requests no chart.
    connect(periodCB, &QComboBox::activated, this, [this] { periodCBChange(); });
    connect(GenChart, &QPushButton::clicked, this, [this] { periodCBChange(); });
    // A queued replot folds the many moves of one drag into fewer repaints.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { CurrentChart->replot(QCustomPlot::rpQueuedReplot); });
    // The hidden flag goes to the thread's chart generator, then the chart polls at once so the
    // series vanishes without waiting for the worker's next news. Ignored while there is no
    // thread.
    connect(CurrentChart, &TChartView::SeriesHideRequested, this, [this](std::int32_t channelId, bool hidden) {
        if (!RefreshThread) return;
        RefreshThread->ChartGen().SetSeriesHidden(channelId, hidden);
        CurrentChart->Poll();
    });
    return page;
}

QWidget *TCurrentFrame::BuildErrorsPage() {
    QWidget *page = Page(QStringLiteral("TabSheet3"));
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    top->addWidget(PickerGroup(QStringLiteral("PrevBegin"), PrevBeginDate3, PrevBeginTime3, QStringLiteral("3")));
    top->addWidget(PickerGroup(QStringLiteral("PrevEnd"), PrevEndDate3, PrevEndTime3, QStringLiteral("3")));
    GenErrors = new QPushButton(page);
    GenErrors->setObjectName(QStringLiteral("GenErrors"));
    ConfirmAlarmBT = new QPushButton(page);
    ConfirmAlarmBT->setObjectName(QStringLiteral("ConfirmAlarmBT"));
    DontShowErrorsCB = new QCheckBox(page);
    DontShowErrorsCB->setObjectName(QStringLiteral("DontShowErrorsCB"));
    top->addWidget(GenErrors);
    top->addWidget(ConfirmAlarmBT);
    top->addStretch(1);
    top->addWidget(DontShowErrorsCB);
    v->addLayout(top);
    errorVST = VirtualTree(QStringLiteral("errorVST"), ErrorModel, this);
    SetColumnWidths(errorVST, {150, 150, 300, 220}, true);
    v->addWidget(errorVST, 1);
    connect(GenErrors, &QPushButton::clicked, this, [this] { GenErrorsClick(); });
    connect(ConfirmAlarmBT, &QPushButton::clicked, this, [this] { ConfirmAlarmBTClick(); });
    return page;
}

void TCurrentFrame::InitTexts() {
    CurrPageControl->setTabText(CurrPageControl->indexOf(TabSheet1), Translate("Table"));
    CurrPageControl->setTabText(CurrPageControl->indexOf(TabSheet2), Translate("Graph"));
    CurrPageControl->setTabText(CurrPageControl->indexOf(TabSheet4), Translate("Zentrovis"));
    CurrPageControl->setTabText(CurrPageControl->indexOf(TabSheet3), Translate("Device Info"));
    // Index 0 and 1 follow the order in which BuildGraphPage added the Groups and Devices tabs.
    CurrentPageControl->setTabText(0, Translate("Groups"));
    CurrentPageControl->setTabText(1, Translate("Devices"));
    // Each group box whose name starts with "PrevBegin" is titled "From date", every other one "To
    // date".
    for (QGroupBox *box : findChildren<QGroupBox *>())
        box->setTitle(box->objectName().startsWith(QLatin1String("PrevBegin")) ? Translate("From date")
                                                                                : Translate("To date"));
    GenTable->setText(Translate("Refresh"));
    MeasureButton->setText(Translate("Measure"));
    GenErrors->setText(Translate("Refresh"));
    ConfirmAlarmBT->setText(Translate("Confirm"));
    GenChart->setText(Translate("Refresh"));
    PeriodLabel->setText(Translate("Period:"));
    DontShowErrorsCB->setText(Translate("Do not call"));
    // The column headers come from the models, translated.
    SetPickersToNow();
    // The Confirm, Measure and both Refresh buttons start hidden; their click handlers stay
    // connected.
    ConfirmAlarmBT->hide();
    MeasureButton->hide();
    GenTable->hide();
    GenErrors->hide();
}

void TCurrentFrame::SetPickersToNow() {
    const TDateTime now = Now();
    SetPicker(PrevBeginDate, PrevBeginTime, now);
    SetPicker(PrevEndDate, PrevEndTime, now);
    SetPicker(PrevBeginDate3, PrevBeginTime3, now);
    SetPicker(PrevEndDate3, PrevEndTime3, now);
}

// Only the first non-null root is taken; later calls return at once. Each interval becomes one
// combo item, its seconds kept as item data, and the item matching the root's chart span is
// selected.
void TCurrentFrame::AttachModel(TMainDBParamsV4 *root) {
    if (Model || !root) return;
    Model = root;
    ErrorModel->SetAlarms(&root->Alarms);
    periodCB->clear();
    for (const currInterval &p : CurrIntervals()) periodCB->addItem(p.Caption, p.Seconds);
    SetPickersToNow();
    periodCB->setCurrentIndex(PeriodIndexForSpan(root->Params.ChartSpan));
}

void TCurrentFrame::SetCurrThread(TCurrChartThr *thread) {
    RefreshThread = thread;
    if (!thread) {
        // The thread is going: nothing may read its objects from now on.
        Rows = nullptr;
        TableModel->SetSource(nullptr);
        if (Visual) Visual->SetRowSource(nullptr);
        ErrorModel->SetSource(nullptr);
        CurrentChart->SetSource(nullptr);
        CurrentChart->hide();
        return;
    }
    // Table rows are not attached here: their list pointer comes later through CurrentTable with
    // kCurrentTableList.
    ErrorModel->SetSource(&thread->ErrorTable());
    CurrentChart->SetSource(&thread->ChartGen().Data());
    // Its rows arrived by WM_CURRENT_TABLE before; fill them for the installation known now.
    if (Model) thread->RequestTable();
}

// Three cases by wParam. kCurrentTableList carries the row list in lParam and re-attaches the
// table and the visualisation. kCurrentTableChanged is paced through ViewsChanged. Any other value
// polls the table at once, unpaced.
void TCurrentFrame::CurrentTable(TWParam wParam, TLParam lParam) {
    if (wParam == kCurrentTableList) {
        // Kept so a visualisation frame hosted later can be handed the same rows.
        Rows = MainWindowPort::FromL<const TcurrMeasList>(lParam);
        TableModel->SetSource(Rows);
        if (Visual) Visual->SetRowSource(Rows);
        return;
    }
    if (wParam == kCurrentTableChanged) {
        ViewsChanged();
        return;
    }
    // A changed row count: repaint now.
    TableModel->Poll();
}

void TCurrentFrame::ViewsChanged() {
    // A pending copy will take this change too, since each poll copies everything since its last
    // mark.
    if (viewsTimer_->isActive()) return;
    // Before the first copy, lastViews_ is invalid and counts as a full gap, so the first notice
    // copies at once. Example: a notice 15 ms after the last copy arms the timer for 40 - 15 = 25
    // ms.
    const qint64 since = lastViews_.isValid() ? lastViews_.elapsed() : kViewsGapMs;
    if (since >= kViewsGapMs)
        PollViews();
    else
        viewsTimer_->start(static_cast<int>(kViewsGapMs - since));
}

// Each view is hidden while the worker rebuilds it and shown again on its End code. Codes not
// listed are ignored.
void TCurrentFrame::ShowProgress(std::uint32_t code) {
    switch (code) {
    case CurrProgress::Started:
        // Started hides the chart and the table, but not the error list.
        CurrentChart->hide();
        VST->hide();
        break;
    case CurrProgress::TableHide1:
    case CurrProgress::TableBegin:
    case CurrProgress::TableHide4:
        VST->hide();
        break;
    case CurrProgress::TableEnd:
        // Polling before show makes the table appear with the finished rows rather than the old
        // copy.
        TableModel->Poll();
        VST->show();
        break;
    case CurrProgress::ChartNoSource:
    case CurrProgress::ChartBegin:
    case CurrProgress::ChartHide4:
        CurrentChart->hide();
        break;
    case CurrProgress::ChartEnd:
        CurrentChart->Poll();
        CurrentChart->show();
        break;
    case CurrProgress::ErrorsHide1:
    case CurrProgress::ErrorsBegin:
    case CurrProgress::ErrorsHide4:
        errorVST->hide();
        break;
    case CurrProgress::ErrorsEnd:
        // Also sent after every new error row: the rows follow with the worker's next news.
        errorVST->show();
        break;
    default:
        break;
    }
}

void TCurrentFrame::ShowErrorsPage() {
    // The new row itself comes with the worker's next news: many devices failing at once cost
    // one repaint, not one per row.
    if (DontShowErrorsCB->isChecked()) return;
    // Only brings the errors tab forward; the rows themselves arrive with the next PollViews.
    CurrPageControl->setCurrentWidget(TabSheet3);
    CurrPageControl->show();
}

void TCurrentFrame::HostVisualFrame(QWidget *frame, IVisualFrame *iface) {
    // A null frame adds nothing to the page, but the interface is still taken or cleared.
    if (frame) TabSheet4->layout()->addWidget(frame);
    Visual = iface;
    if (!Visual) return;
    // A new frame is given the root if known, the current rows (null before the first
    // kCurrentTableList) and the present stale state, so a frame hosted during a lost connection
    // starts grey.
    if (Model) Visual->SetRoot(Model);
    Visual->SetRowSource(Rows);
    Visual->SetStale(TableModel->Stale());
}

void TCurrentFrame::SetConnectionLost(bool lost) {
    // The table and the visualisation always get the same stale flag.
    TableModel->SetStale(lost);
    if (Visual) Visual->SetStale(lost);
}

void TCurrentFrame::SetDontShowErrors(bool on) { DontShowErrorsCB->setChecked(on); }
bool TCurrentFrame::DontShowErrors() const { return DontShowErrorsCB->isChecked(); }
void TCurrentFrame::SelectTablePage() { CurrPageControl->setCurrentWidget(TabSheet1); }
bool TCurrentFrame::VisualisationPageActive() const { return CurrPageControl->currentWidget() == TabSheet4; }

void TCurrentFrame::RefreshLists() {
    if (!Model) return;
    int position = -1;
    // The selected device is noted before the list is refilled, to compare with the one selected
    // after.
    const TInUnitV4 *before = inUnitListViewFr->FirstSelected(position);
    inUnitListViewFr->Fill(Model, false, false);
    // A reload keeps the picked channel by id; the chart follows its new object.
    position = -1;
    const TInUnitV4 *after = inUnitListViewFr->FirstSelected(position);
    // The chart is re-sourced only when the refill changed the selected object, a thread exists
    // and the Devices tab, not Groups, drives the chart.
    if (after && after != before && RefreshThread && CurrentPageControl->currentWidget() != GroupsTabSheet) {
        SelectSourceForActiveTab();
        RefreshThread->RequestChart();
    }
    if (Visual) Visual->SetRoot(Model);
    // The table's rows follow the installation.
    if (RefreshThread) RefreshThread->RequestTable();
}

void TCurrentFrame::RefreshGroups() {
    if (!Model) return;
    const TGroup *before = groupTreeFr->SelectedGroup;
    groupTreeFr->Fill(Model, false);
    // A reload keeps the picked group by id; the chart follows its new object.
    const TGroup *after = groupTreeFr->SelectedGroup;
    // Mirrors RefreshLists, but only while the Groups tab drives the chart.
    if (after && after != before && RefreshThread && CurrentPageControl->currentWidget() == GroupsTabSheet) {
        SelectSourceForActiveTab();
        RefreshThread->RequestChart();
    }
}

// The requested group or channel is set before the source kind is chosen, and SourceKindShown
// records the kind. Without a thread nothing is recorded.
void TCurrentFrame::SelectSourceForActiveTab() {
    if (!RefreshThread) return;
    if (CurrentPageControl->currentWidget() == GroupsTabSheet) {
        SourceKindShown = TCurrChartThr::SourceGroup;
        RefreshThread->SetReqGroup(groupTreeFr->SelectedGroup);
        RefreshThread->SelectSourceKind(TCurrChartThr::SourceGroup);
    } else {
        SourceKindShown = TCurrChartThr::SourceChannel;
        int position = -1;
        RefreshThread->SetReqChannel(inUnitListViewFr->FirstSelected(position));
        RefreshThread->SelectSourceKind(TCurrChartThr::SourceChannel);
    }
}

void TCurrentFrame::groupTreeFrTreeVChange() {
    // The tree frame has refreshed its selection already.
    SelectSourceForActiveTab();
    if (!RefreshThread) return;
    // With a group selected, the highlighted channel is the selected member's, or -1 with no
    // member. Without a group the old highlight id stays.
    if (groupTreeFr->SelectedGroup)
        RefreshThread->SetHighlightId(groupTreeFr->SelectedMember ? groupTreeFr->SelectedMember->ChannelId : -1);
    // Picking within the same group only re-applies the highlight; a different group resets the
    // zoom and asks for a new chart.
    if (groupTreeFr->SelectedGroup == groupTreeFr->PrevGroup) {
        RefreshThread->ApplyHighlight();
    } else {
        RefreshThread->RequestZoomReset();
        RefreshThread->RequestChart();
    }
}

// Any change of device selection resets the zoom and asks for a new chart.
void TCurrentFrame::inUnitListViewFrListVChange() {
    SelectSourceForActiveTab();
    if (!RefreshThread) return;
    int position = -1;
    RefreshThread->SetReqChannel(inUnitListViewFr->FirstSelected(position));
    RefreshThread->RequestZoomReset();
    RefreshThread->RequestChart();
}

// Serves both a period choice and the chart's Refresh button.
void TCurrentFrame::periodCBChange() {
    if (!RefreshThread) return;
    RefreshThread->RequestZoomReset();
    RefreshThread->RequestChart();
}

void TCurrentFrame::GenTableClick() {
    if (!RefreshThread) return;
    // The table period is read from the table page's pickers, begin then end, before the request.
    RefreshThread->SetTablePeriod(PickerTime(PrevBeginDate, PrevBeginTime), PickerTime(PrevEndDate, PrevEndTime));
    RefreshThread->RequestTable();
}

void TCurrentFrame::GenErrorsClick() {
    if (!RefreshThread) return;
    // The error period comes from the errors page's own picker pair.
    RefreshThread->SetErrorPeriod(PickerTime(PrevBeginDate3, PrevBeginTime3), PickerTime(PrevEndDate3, PrevEndTime3));
    RefreshThread->RequestErrors();
}

void TCurrentFrame::MeasureButtonClick() {
    if (measureAction_) measureAction_();
}

void TCurrentFrame::ConfirmAlarmBTClick() {
    if (!Model) return;
    // Every alarm in the model is acknowledged before the outputs action, if any, is run.
    Model->Alarms.AcknowledgeAll();
    if (writeOutputsAction_) writeOutputsAction_();
}

// Dereferences RefreshThread unchecked; in this file it is called only from PollViews after its
// thread check.
void TCurrentFrame::ShowEndTimes() {
    const TDateTime table = RefreshThread->TableEndTime();
    // Zero means the thread has no end time yet. An end picker moves only when the worker reports
    // a new end, so an operator's edit stays until then.
    if (table != 0 && table != shownTableEnd_) {
        shownTableEnd_ = table;
        SetPicker(PrevEndDate, PrevEndTime, table);
    }
    const TDateTime errors = RefreshThread->ErrorEndTime();
    if (errors != 0 && errors != shownErrorEnd_) {
        shownErrorEnd_ = errors;
        SetPicker(PrevEndDate3, PrevEndTime3, errors);
    }
}

void TCurrentFrame::PollViews() {
    // Started before the thread check, so pacing counts from every attempt, even one that copies
    // nothing.
    lastViews_.start();
    if (!RefreshThread) return;
    // Before the copies: a change made while copying is told again.
    RefreshThread->ViewsSeen();
    // The three views are polled, then the end pickers updated, then the visualisation told that
    // rows changed.
    TableModel->Poll();
    ErrorModel->Poll();
    CurrentChart->Poll();
    ShowEndTimes();
    if (Visual) Visual->RowsChanged();
}

}  // namespace mervalo
