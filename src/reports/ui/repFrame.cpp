/*
 * Builds the report page and drives the report thread from it: range pickers and buttons on top, a
 * table tab and a graph tab on the left, group and device pickers on the right. Refresh checks the
 * range and the selection, hands range, kind and selection to the thread and asks for a table or a
 * graph. The thread's progress codes arrive in HandleProgress, which hides old output, shows wait
 * or failure captions, and reloads the model or fills the chart. Print and Export act on the
 * current output tab, through TReportPrinter for paper, PDF and PNG and through TPrintRep for CSV
 * and text. Pins set with the chart cursor feed a panel of span statistics under the chart.
 */
#include "reports/ui/repFrame.h"

#include "chart/ui/ChartView.h"
#include "common/Settings.h"
#include "common/StatusLog.h"
#include "common/LocalDates.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "reports/PrintRep.h"
#include "reports/ReportThr.h"
#include "reports/ui/DateTimeTyping.h"
#include "reports/ui/ReportChartCursor.h"
#include "reports/ui/ReportPrinter.h"
#include "reports/ui/ReportTableModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace mervalo {

namespace {

// The page starts without a parent; adding it to a tab widget later reparents it, and the tab
// widget then owns it.
QWidget *Page(const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

// Returns the widget it was given, so a widget can be created, named and stored in one expression.
template <typename T>
T *Named(T *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A time difference in days as "[-][d ]hh:mm:ss".
QString SpanTime(double days) {
    const bool negative = days < 0;
    // The magnitude is rounded to whole seconds and the sign is put back at the end. For example,
    // -1.5 days gives 129600 s, so d = 1 with 43200 s left, which reads "-1 12:00:00".
    qint64 seconds = qRound64(std::fabs(days) * 86400.0);
    const qint64 d = seconds / 86400;
    seconds %= 86400;
    // seconds / 60 % 60 gives the minutes within the hour; the day part is only prefixed when at
    // least one whole day is present.
    QString text = QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (d > 0) text = QString::number(d) + QLatin1Char(' ') + text;
    return negative ? QLatin1Char('-') + text : text;
}

}  // namespace

TReportFrame::TReportFrame(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ReportFrame"));
    // The model must exist before BuildTablePage, which hands it to the table view.
    TableModel = new TReportTableModel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The range and the buttons span the whole page: beside the picker their longer
    // translations would be squeezed.
    layout->addWidget(BuildControls());
    Splitter2 = Named(new QSplitter(Qt::Horizontal, this), "Splitter2");
    // Neither side of the splitter can be dragged shut, so both the output tabs and the pickers
    // stay reachable.
    Splitter2->setChildrenCollapsible(false);
    layout->addWidget(Splitter2, 1);

    auto *left = new QWidget(Splitter2);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    ShowDataPageControl = Named(new QTabWidget(left), "ShowDataPageControl");
    ShowTableSheet = BuildTablePage();
    ShowGraphSheet = BuildGraphPage();
    ShowDataPageControl->addTab(ShowTableSheet, QString());
    ShowDataPageControl->addTab(ShowGraphSheet, QString());
    leftLayout->addWidget(ShowDataPageControl, 1);

    RepPageControl = Named(new QTabWidget(Splitter2), "RepPageControl");
    RepPageControl->setMinimumWidth(168);
    RepGroupTabSheet = Page(QStringLiteral("RepGroupTabSheet"));
    RepInUnitsTabSheet = Page(QStringLiteral("RepInUnitsTabSheet"));
    groupTreeFr = new TgroupTreeFr(RepGroupTabSheet);
    inUnitListViewFr = new TinUnitListViewFr(RepInUnitsTabSheet);
    (new QVBoxLayout(RepGroupTabSheet))->addWidget(groupTreeFr);
    (new QVBoxLayout(RepInUnitsTabSheet))->addWidget(inUnitListViewFr);
    RepPageControl->addTab(RepGroupTabSheet, QString());
    RepPageControl->addTab(RepInUnitsTabSheet, QString());

    Splitter2->addWidget(left);
    Splitter2->addWidget(RepPageControl);
    // The stretch factors give any extra width to the output side only; the picker side keeps its
    // size.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    Splitter2->setSizes({760, 220});

    // These connections need the buttons and Cursor, so they come after BuildControls and
    // BuildGraphPage have created them.
    connect(RepPageControl, &QTabWidget::currentChanged, this, [this] { RepPageControlChange(); });
    connect(ShowDataPageControl, &QTabWidget::currentChanged, this, [this] { ShowDataPageControlChange(); });
    connect(RefreshRepBnt, &QPushButton::clicked, this, [this] { RefreshRepBntClick(); });
    connect(PrintRepBtn, &QPushButton::clicked, this, [this] { PrintRepBtnClick(); });
    connect(ToFileBtn, &QPushButton::clicked, this, [this] { ToFileBtnClick(); });
    connect(ShowCursorCB, &QCheckBox::toggled, this, [this](bool on) { Cursor->SetEnabled(on); });

    // InitTexts also moves the pickers to the last 24 hours, through SetPickersToNow.
    InitTexts();
    // Both picker tabs stay in view, however long their captions are in the chosen language.
    RepPageControl->setMinimumWidth(std::max(RepPageControl->minimumWidth(), RepPageControl->tabBar()->sizeHint().width()));
    // The tabs were added before currentChanged was connected, so this call sets the cursor
    // checkbox and the output buttons for the first tab.
    ShowDataPageControlChange();
}

TReportFrame::~TReportFrame() = default;

QWidget *TReportFrame::BuildControls() {
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(4, 4, 4, 0);
    Label1 = new QLabel(box);
    Label3 = new QLabel(box);
    const auto date = [box](const char *name) {
        auto *d = Named(new QDateEdit(box), name);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    const auto time = [box](const char *name) {
        auto *t = Named(new QTimeEdit(box), name);
        t->setDisplayFormat(QStringLiteral("hh:mm:ss"));
        return t;
    };
    RepStartDate = date("RepStartDate");
    RepStartTime = time("RepStartTime");
    RepEndDate = date("RepEndDate");
    RepEndTime = time("RepEndTime");
    // All four date and time fields get the same TDateTimeTyping handling.
    for (QDateTimeEdit *field : std::initializer_list<QDateTimeEdit *>{RepStartDate, RepStartTime, RepEndDate, RepEndTime})
        TDateTimeTyping::Attach(field);
    RefreshRepBnt = Named(new QPushButton(box), "RefreshRepBnt");
    RangeBtn = Named(new QPushButton(box), "RangeBtn");
    RangeMenu = new QMenu(RangeBtn);
    RangeMenu->setObjectName(QStringLiteral("RangeMenu"));
    RangeBtn->setMenu(RangeMenu);
    PrintRepBtn = Named(new QPushButton(box), "PrintRepBtn");
    ToFileBtn = Named(new QPushButton(box), "ToFileBtn");
    ShowCursorCB = Named(new QCheckBox(box), "ShowCursorCB");
    ShowCursorCB->setChecked(true);
    // Print and Export start disabled; UpdateOutputButtons enables them only while the current tab
    // shows output.
    PrintRepBtn->setEnabled(false);
    ToFileBtn->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, RepStartDate, RepStartTime, Label3, RepEndDate, RepEndTime,
                                                       RangeBtn, RefreshRepBnt})
        row->addWidget(w);
    // The stretch pushes the cursor checkbox, Print and Export to the right edge of the row.
    row->addStretch(1);
    row->addWidget(ShowCursorCB);
    row->addWidget(PrintRepBtn);
    row->addWidget(ToFileBtn);
    return box;
}

QWidget *TReportFrame::BuildTablePage() {
    QWidget *page = Page(QStringLiteral("ShowTableSheet"));
    auto *v = new QVBoxLayout(page);
    TableLabel = Named(new QLabel(page), "TableLabel");
    TableLabel->setAlignment(Qt::AlignCenter);
    TableLabel->setAutoFillBackground(true);
    TableLabel->setBackgroundRole(QPalette::Highlight);
    TableLabel->setForegroundRole(QPalette::HighlightedText);
    TabPanel = Named(new QLabel(page), "TabPanel");
    TabPanel->setAlignment(Qt::AlignCenter);
    VST = Named(new QTableView(page), "VST");
    VST->setModel(TableModel);
    // The delegate is parented to the view, so it is deleted along with it.
    VST->setItemDelegate(new TReportCellDelegate(VST));
    VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VST->verticalHeader()->setVisible(false);
    // Rows of one height: the view never measures a month of rows.
    VST->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VST->verticalHeader()->setDefaultSectionSize(VST->fontMetrics().height() + 4);
    VST->horizontalHeader()->setSectionsMovable(true);
    VST->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    VST->setWordWrap(false);
    v->addWidget(TableLabel);
    v->addWidget(VST, 1);
    // TabPanel shares the stretch with VST. SetPanelCaption shows the panel only when it has text,
    // so the table, a caption or both fill the page.
    v->addWidget(TabPanel, 1);
    // The label and the table stay hidden until TableEnd brings a table.
    TableLabel->hide();
    VST->hide();
    return page;
}

QWidget *TReportFrame::BuildGraphPage() {
    QWidget *page = Page(QStringLiteral("ShowGraphSheet"));
    auto *v = new QVBoxLayout(page);
    ChartLabel = Named(new QLabel(page), "ChartLabel");
    ChartLabel->setAlignment(Qt::AlignCenter);
    ChartPanel = Named(new QLabel(page), "ChartPanel");
    ChartPanel->setAlignment(Qt::AlignCenter);
    ShowDataChart = new TChartView(page);
    ShowDataChart->setObjectName(QStringLiteral("ShowDataChart"));
    Cursor = new TReportChartCursor(ShowDataChart);
    // A legend's hide request is applied to the thread's chart generator, then Poll copies the
    // changed chart into the view; without a thread it is ignored.
    connect(ShowDataChart, &TChartView::SeriesHideRequested, this, [this](std::int32_t channelId, bool hidden) {
        if (!ReportThr) return;
        ReportThr->ChartGen().SetSeriesHidden(channelId, hidden);
        ShowDataChart->Poll();
    });

    CursorPanel = Named(new QTreeWidget(page), "CursorPanel");
    CursorPanel->setRootIsDecorated(false);
    // Six columns, matching the six header labels set in InitTexts and the six texts
    // ShowCursorSpans writes per series.
    CursorPanel->setColumnCount(6);
    CursorPanel->setMaximumHeight(140);
    ClearCursorsBtn = Named(new QPushButton(page), "ClearCursorsBtn");
    auto *cursorRow = new QHBoxLayout;
    cursorRow->addWidget(CursorPanel, 1);
    cursorRow->addWidget(ClearCursorsBtn, 0, Qt::AlignTop);

    v->addWidget(ChartLabel);
    v->addWidget(ShowDataChart, 1);
    v->addWidget(ChartPanel, 1);
    v->addLayout(cursorRow);
    ChartLabel->hide();
    ShowDataChart->hide();
    CursorPanel->hide();
    ClearCursorsBtn->hide();
    // Every change of the pins rebuilds the span panel.
    connect(Cursor, &TReportChartCursor::PinsChanged, this, [this] { ShowCursorSpans(); });
    connect(ClearCursorsBtn, &QPushButton::clicked, this, [this] { Cursor->ClearPins(); });
    return page;
}

void TReportFrame::InitTexts() {
    RepPageControl->setTabText(RepPageControl->indexOf(RepGroupTabSheet), Translate("Groups"));
    RepPageControl->setTabText(RepPageControl->indexOf(RepInUnitsTabSheet), Translate("Devices"));
    ShowDataPageControl->setTabText(ShowDataPageControl->indexOf(ShowTableSheet), Translate("Table"));
    ShowDataPageControl->setTabText(ShowDataPageControl->indexOf(ShowGraphSheet), Translate("Graph"));
    TableLabel->setText(Translate("Table ........"));
    ChartLabel->setText(Translate("Graph ........"));
    PrintRepBtn->setText(Translate("Print..."));
    ToFileBtn->setText(Translate("Export..."));
    ShowCursorCB->setText(Translate("Show cursor"));
    ShowCursorCB->setToolTip(Translate("Click the chart to follow the next line; right-click to set two measuring cursors"));
    Label1->setText(Translate("From date:"));
    Label3->setText(Translate("To date:"));
    RefreshRepBnt->setText(Translate("Refresh"));
    RangeBtn->setText(Translate("Range"));
    // The menu is emptied first, so calling InitTexts again does not add the presets twice.
    RangeMenu->clear();
    for (TRangePreset preset : kRangePresets)
        RangeMenu->addAction(PresetText(preset), this, [this, preset] { SetPickedPreset(preset); });
    ClearCursorsBtn->setText(Translate("Clear cursors"));
    CursorPanel->setHeaderLabels({Translate("Series"), Translate("Time difference"), Translate("Value difference"),
                                  Translate("Minimum"), Translate("Mean"), Translate("Maximum")});
    // Calling InitTexts again therefore also moves the range back to the last 24 hours.
    SetPickersToNow();
}

// A range to start from: both ends at the program's start would give an empty report.
void TReportFrame::SetPickersToNow() { SetPickedPreset(TRangePreset::Last24Hours); }

void TReportFrame::SetPickedPreset(TRangePreset preset) {
    // The preset is resolved against the current time; both ends are converted to QDateTime and
    // back because the pickers take a QDate and a QTime.
    const TPickedRange r = PresetRange(preset, ToQDateTime(Now()));
    SetPickedRange(FromQDateTime(r.Begin), FromQDateTime(r.End));
}

void TReportFrame::SetPickedRange(TDateTime begin, TDateTime end) {
    const QDateTime b = ToQDateTime(begin), e = ToQDateTime(end);
    RepStartDate->setDate(b.date());
    RepStartTime->setTime(b.time());
    RepEndDate->setDate(e.date());
    RepEndTime->setTime(e.time());
}

namespace {
// The time as the picker shows it: milliseconds set with "now" would be a part of the range the
// operator cannot see or type.
QTime ShownTime(const QTimeEdit *edit) {
    const QTime t = edit->time();
    return QTime(t.hour(), t.minute(), t.second());
}
}  // namespace

TDateTime TReportFrame::PickedBegin() const {
    // The range ends are read from the pickers at whole-second resolution, through ShownTime.
    return FromQDateTime(QDateTime(RepStartDate->date(), ShownTime(RepStartTime)));
}

TDateTime TReportFrame::PickedEnd() const {
    return FromQDateTime(QDateTime(RepEndDate->date(), ShownTime(RepEndTime)));
}

std::uint8_t TReportFrame::Kind() const {
    // The Devices tab means a channel report; any other picker tab means a group report.
    return RepPageControl->currentWidget() == RepInUnitsTabSheet ? ReportKind::Channel : ReportKind::Group;
}

void TReportFrame::BindParams(TMainDBParamsV4 *root) {
    // Only the first root is kept; later calls change nothing, not even the pickers.
    if (Params) return;
    Params = root;
    SetPickersToNow();
}

void TReportFrame::SetReportThread(TReportThr *thread) {
    // A null thread detaches both the model and the chart. The model is left cleared either way,
    // so a new thread's rows appear only after its TableEnd.
    ReportThr = thread;
    TableModel->SetThread(thread);
    ShowDataChart->SetSource(thread ? &thread->Chart() : nullptr);
}

void TReportFrame::ReloadChannels() {
    // Both Fill calls are skipped until BindParams has given a root.
    if (Params) inUnitListViewFr->Fill(Params, true, true);
}

void TReportFrame::ReloadGroups() {
    if (Params) groupTreeFr->Fill(Params, true);
}

void TReportFrame::SelectTablePage() { ShowDataPageControl->setCurrentWidget(ShowTableSheet); }

QString TReportFrame::RequestLabel(bool channel, const QString &name) const {
    // The caption quotes the picked name, then both range ends from the pickers, not from the
    // thread, in ShortDateTimeText form.
    const QString caption = channel ? Translate("Channel: \"%1\"") : Translate("Group: \"%1\"");
    return caption.arg(name) +
           QStringLiteral(" [%1  -  %2]").arg(ShortDateTimeText(PickedBegin()), ShortDateTimeText(PickedEnd()));
}

void TReportFrame::RefreshRepBntClick() {
    // Refresh acts on whichever output tab is current.
    if (ShowDataPageControl->currentWidget() == ShowTableSheet) RefreshTable();
    else RefreshGraph();
}

bool TReportFrame::SendSelection(std::uint8_t kind, QLabel *label) {
    // The tree's selection is brought up to date before SelectedGroup is read.
    groupTreeFr->UpdateSelection();
    TGroup *group = groupTreeFr->SelectedGroup;
    int position = -1;
    TInUnitV4 *channel = inUnitListViewFr->FirstSelected(position);
    // The group and the channel both go to the thread whatever the kind; only the pick matching
    // the kind decides the label and the result.
    ReportThr->SetReqGroup(group);
    ReportThr->SetReqChannel(channel);
    if (kind == ReportKind::Channel && channel) {
        label->setText(RequestLabel(true, channel->Name));
    } else if (kind == ReportKind::Group && group) {
        label->setText(RequestLabel(false, group->Name));
    } else {
        // When the pick for this kind is missing, the label is blanked and false is returned.
        label->clear();
        return false;
    }
    return true;
}

bool TReportFrame::RefusedHere(std::uint8_t kind, bool table) {
    QLabel *panel = table ? TabPanel : ChartPanel;
    QString reason;
    // A reversed range is refused first; equal ends pass this check. Then the picker matching the
    // kind must hold a selection.
    if (PickedBegin() > PickedEnd()) {
        reason = Translate("Nothing to show: \"From date\" lies after \"To date\".");
    } else {
        groupTreeFr->UpdateSelection();
        int position = -1;
        const bool picked = kind == ReportKind::Channel ? inUnitListViewFr->FirstSelected(position) != nullptr
                                                        : groupTreeFr->SelectedGroup != nullptr;
        if (!picked)
            reason = kind == ReportKind::Channel ? Translate("Pick a channel in \"Devices\", then press Refresh.")
                                                 : Translate("Pick a group in \"Groups\", then press Refresh.");
    }
    // On refusal the tab's old output is dropped, the reason is shown in its panel and the buttons
    // are updated; the caller then asks the thread for nothing.
    if (reason.isEmpty()) return false;
    // What was shown belongs to another request: it goes, and the page says why nothing came.
    if (table) {
        TableModel->Clear();
        VST->hide();
        TableLabel->clear();
        TableLabel->hide();
    } else {
        Cursor->Hide();
        ShowDataChart->Forget();
        ShowDataChart->hide();
        ChartLabel->clear();
        ChartLabel->hide();
    }
    SetPanelCaption(panel, reason);
    UpdateOutputButtons();
    return true;
}

void TReportFrame::RefreshTable() {
    if (!ReportThr) return;
    const std::uint8_t kind = Kind();
    if (RefusedHere(kind, true)) return;
    ReportThr->SetTableRange(PickedBegin(), PickedEnd());
    ReportThr->SetReqTableKind(kind);
    // The table is requested only when the selection matched the kind; otherwise its label stays
    // blank.
    if (SendSelection(kind, TableLabel)) ReportThr->RequestTable();
}

void TReportFrame::RefreshGraph() {
    if (!ReportThr) return;
    const std::uint8_t kind = Kind();
    if (RefusedHere(kind, false)) return;
    // The graph keeps its own range and kind in the thread, separate from the table's.
    ReportThr->SetGraphRange(PickedBegin(), PickedEnd());
    ReportThr->SetReqGraphKind(kind);
    SendSelection(kind, ChartLabel);
    ReportThr->RequestGraph();
}

void TReportFrame::RepPageControlChange() {
    if (!ReportThr) return;
    const std::uint8_t kind = Kind();
    // Switching the picker tab updates both requested kinds at once but asks for no report.
    ReportThr->SetReqTableKind(kind);
    ReportThr->SetReqGraphKind(kind);
}

void TReportFrame::SetPanelCaption(QLabel *panel, const QString &text) {
    panel->setText(text);
    // An empty text also hides the panel, so it takes room only while it has something to say.
    panel->setVisible(!text.isEmpty());
}

void TReportFrame::HandleProgress(std::uint32_t code) {
    switch (code) {
    case ReportProgress::Started:
        // When the thread starts, all output is hidden and Refresh is enabled.
        VST->hide();
        TableLabel->hide();
        ShowDataChart->hide();
        ChartLabel->hide();
        RefreshRepBnt->setEnabled(true);
        break;
    case ReportProgress::TableBegin:
        SetPanelCaption(TabPanel, Translate("Making table. Please wait."));
        // The rows go before the thread replaces the file behind them.
        TableModel->Clear();
        VST->hide();
        TableLabel->hide();
        // Refresh stays disabled while the table is made; TableEnd enables it again.
        RefreshRepBnt->setEnabled(false);
        break;
    case ReportProgress::TableEnd: {
        // A table that could not be had says why on the page, not only in the status log.
        const QString failure = ReportThr ? ReportThr->TableFailure() : QString();
        SetPanelCaption(TabPanel, failure);
        // The model is reloaded even after a failure; the table then stays hidden behind the
        // failure caption.
        TableModel->Reload();
        VST->setVisible(failure.isEmpty());
        // Columns are sized only for a table that is shown.
        if (failure.isEmpty()) SizeTableColumns();
        TableLabel->show();
        RefreshRepBnt->setEnabled(true);
        break;
    }
    case ReportProgress::GraphBegin:
        Cursor->Hide();
        // The old report's points go before the caption appears: showing it lays the page out
        // at once, and a chart resized with its points still in it draws them all again.
        ShowDataChart->Forget();
        ShowDataChart->hide();
        ChartLabel->hide();
        SetPanelCaption(ChartPanel, Translate("Making graph. Please wait."));
        // Refresh stays disabled while the graph is made; GraphEnd enables it again.
        RefreshRepBnt->setEnabled(false);
        break;
    case ReportProgress::GraphEnd: {
        const QString failure = ReportThr ? ReportThr->GraphFailure() : QString();
        SetPanelCaption(ChartPanel, failure);
        if (!failure.isEmpty()) {
            // After a failure the chart stays hidden and only the caption and the reason are
            // shown.
            ChartLabel->show();
            RefreshRepBnt->setEnabled(true);
            break;
        }
        // Laid out first, so the points are drawn once, at the chart's final size.
        ShowDataChart->show();
        ChartLabel->show();
        // activate applies the layout at once, so the chart already has its final size when Poll
        // fills it.
        ShowGraphSheet->layout()->activate();
        if (ReportThr) {
            // The chart is complete now: one copy into the view, at the new report's own scale.
            if (ShowDataChart->Zoomed()) ShowDataChart->UndoZoom();
            ShowDataChart->Poll();
            // The cursor is loaded from the same finished chart the view has just copied.
            Cursor->Load(ReportThr->Chart());
        }
        RefreshRepBnt->setEnabled(true);
        break;
    }
    // Unknown codes return without touching the buttons.
    default: return;
    }
    // Each handled code ends with Print and Export following the output of the current tab.
    UpdateOutputButtons();
}

void TReportFrame::ShowDataPageControlChange() {
    const bool table = ShowDataPageControl->currentWidget() == ShowTableSheet;
    // Export stays on the graph page too: it saves the graph as a PDF or a picture.
    ToFileBtn->setVisible(true);
    // The cursor checkbox is shown on the graph tab only.
    ShowCursorCB->setVisible(!table);
    UpdateOutputButtons();
}

void TReportFrame::UpdateOutputButtons() {
    const bool table = ShowDataPageControl->currentWidget() == ShowTableSheet;
    // Output counts as present when its widget is not explicitly hidden, that is after a
    // successful TableEnd or GraphEnd.
    const bool shown = table ? !VST->isHidden() : !ShowDataChart->isHidden();
    PrintRepBtn->setEnabled(shown);
    ToFileBtn->setEnabled(shown);
}

void TReportFrame::SizeTableColumns() {
    // Titles and the first rows decide; a month of rows is never read for it.
    VST->horizontalHeader()->setResizeContentsPrecision(kSizingRows);
    VST->resizeColumnsToContents();
}

int TReportFrame::PrintTableTo(QPrinter &printer) {
    if (!ReportThr) return 0;
    // keepGoing pumps events between records so the window keeps responding while the printout is
    // made; it never aborts the job.
    const int pages = TReportPrinter::PrintTable(printer, *ReportThr, [] {
        QApplication::processEvents();
        return true;
    });
    // Only a job that printed at least one page is logged.
    if (pages > 0) Log(TranslatePlural("Report printed: %1 page", "Report printed: %1 pages", pages).arg(pages));
    return pages;
}

bool TReportFrame::PrintGraphTo(QPrinter &printer) {
    if (!ReportThr) return false;
    // The title and range come from the thread's graph source, so the printout describes the chart
    // drawn, not what the pickers show now.
    const TReportSource source = ReportThr->GraphSource();
    const bool ok = TReportPrinter::PrintGraph(printer, *ShowDataChart, TPrintRep::GraphTitle(source),
                                               TPrintRep::RangeLine(source.Begin, source.End));
    if (ok) Log(Translate("Report graph printed"));
    return ok;
}

void TReportFrame::PrintRepBtnClick() {
    if (!ReportThr) return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The orientation chosen in the dialog is saved here and put back after either job.
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    if (ShowDataPageControl->currentWidget() == ShowTableSheet) {
        // Portrait, or landscape when the columns need it.
        PrintTableTo(printer);
    } else {
        // The chart is hidden and a caption shown, and events are processed so the caption is
        // painted before printing blocks.
        PrintRepBtn->setEnabled(false);
        SetPanelCaption(ChartPanel, Translate("Graph is being printed. Please wait..."));
        ShowDataChart->hide();
        QApplication::processEvents();
        // The graph is always printed in landscape, whatever the dialog chose.
        printer.setPageOrientation(QPageLayout::Landscape);
        PrintGraphTo(printer);
        SetPanelCaption(ChartPanel, QString());
        ShowDataChart->show();
        PrintRepBtn->setEnabled(true);
    }
    printer.setPageOrientation(orientation);
}

std::vector<std::pair<int, QString>> TReportFrame::ExportTypes() const {
    // The order of these entries is the filter order that ToFileBtnClick indexes into.
    if (ShowDataPageControl->currentWidget() == ShowTableSheet)
        return {{CsvFile, Translate("CSV File") + QStringLiteral(" (*.csv)")},
                {TextFile, Translate("Text report file (*.txt)")},
                {TablePdf, Translate("PDF document (*.pdf)")}};
    return {{GraphPdf, Translate("PDF document (*.pdf)")}, {GraphPng, Translate("PNG picture (*.png)")}};
}

bool TReportFrame::ExportTo(const QString &fileName, int type) {
    if (!ReportThr) return false;
    // The graph source is read once, up front, for both graph types.
    const TReportSource graph = ReportThr->GraphSource();
    bool ok = false;
    switch (type) {
    case CsvFile:
    case TextFile: {
        QString error;
        // CSV and text go through TPrintRep, which returns its own error text for the message box.
        ok = TPrintRep(ReportThr, Params).ExportTable(fileName, type, &error);
        if (!ok) QMessageBox::critical(this, Translate("Error"), error);
        break;
    }
    case TablePdf: ok = TReportPrinter::ExportTablePdf(fileName, *ReportThr) > 0; break;
    case GraphPdf:
        ok = TReportPrinter::ExportGraphPdf(fileName, *ShowDataChart, TPrintRep::GraphTitle(graph),
                                            TPrintRep::RangeLine(graph.Begin, graph.End));
        break;
    case GraphPng:
        ok = TReportPrinter::ExportGraphPng(fileName, *ShowDataChart, TPrintRep::GraphTitle(graph),
                                            TPrintRep::RangeLine(graph.Begin, graph.End));
        break;
    default: return false;
    }
    if (!ok) {
        // The other types log the failure instead, since nothing else reports it.
        if (type != CsvFile && type != TextFile)
            LogError(Translate("The report could not be written to %1").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (type == GraphPdf || type == GraphPng) {
        Log(Translate("Report graph exported to %1").arg(QDir::toNativeSeparators(fileName)));
    } else {
        // The logged row count is the thread's TableRecordCount for the table it holds.
        const long long rows = ReportThr->TableRecordCount();
        Log(TranslatePlural("Report exported to %1: %2 row", "Report exported to %1: %2 rows", rows)
                .arg(QDir::toNativeSeparators(fileName))
                .arg(rows));
    }
    return true;
}

QString TReportFrame::LastExportFolder() {
    const QString folder = Settings::user().value(QString::fromLatin1(kExportFolderSetting)).toString();
    // Falls back to the home folder when nothing is stored or the stored folder no longer exists.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void TReportFrame::ToFileBtnClick() {
    if (!ReportThr) return;
    const bool table = ShowDataPageControl->currentWidget() == ShowTableSheet;
    // The proposed file name follows the range of the report on the current tab.
    const TReportSource source = table ? ReportThr->TableSource() : ReportThr->GraphSource();
    const std::vector<std::pair<int, QString>> types = ExportTypes();
    QStringList filters;
    std::vector<TPrintRep::TExportType> offered;
    for (const auto &t : types) {
        filters << t.second;
        // The extension is taken from the filter text: "CSV File (*.csv)" gives "csv)" after "*."
        // and then "csv" before ')'.
        offered.push_back({t.first, t.second.section(QStringLiteral("*."), 1).section(QLatin1Char(')'), 0, 0)});
    }
    QFileDialog dialog(this, Translate("Exporting table data to file"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDirectory(LastExportFolder());
    // The proposed name carries the first type's extension, matching the first filter, which the
    // dialog selects at the start.
    dialog.selectFile(TPrintRep::ProposedFileName(ApplicationTitle(), source.Begin, source.End) + QLatin1Char('.') +
                      offered.front().Extension);
    // Another file type puts its extension on the name in the box.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters, offered](const QString &filter) {
        const qsizetype index = filters.indexOf(filter);
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || index < 0) return;
        // For example, report.csv with the PDF filter chosen becomes report.pdf, since
        // completeBaseName drops only the last suffix.
        dialog.selectFile(QFileInfo(chosen.first()).completeBaseName() + QLatin1Char('.') +
                          offered[static_cast<std::size_t>(index)].Extension);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    // A filter that cannot be found falls back to the first offered type.
    const int chosenType = index >= 0 ? types[static_cast<std::size_t>(index)].first : types.front().first;
    // The typed extension decides when it is one of the offered types.
    const TPrintRep::TExportChoice choice =
        TPrintRep::ResolveExportName(dialog.selectedFiles().first(), chosenType, offered);
    // The dialog has already asked about the name it returned; only a name that ResolveExportName
    // changed needs asking again.
    if (choice.FileName != dialog.selectedFiles().first() && QFileInfo::exists(choice.FileName) &&
        QMessageBox::question(this, Translate("Exporting table data to file"),
                              Translate("%1 already exists.\nDo you want to replace it?")
                                  .arg(QDir::toNativeSeparators(choice.FileName))) != QMessageBox::Yes)
        return;
    // The folder is remembered before the export runs, whether or not the export then succeeds.
    Settings::user().setValue(QString::fromLatin1(kExportFolderSetting), QFileInfo(choice.FileName).absolutePath());
    ExportTo(choice.FileName, choice.Type);
}

void TReportFrame::ShowCursorSpans() {
    // The panel is rebuilt from scratch and hidden when there are no spans; the Clear button is
    // shown while pin A is set.
    const auto spans = Cursor->Spans();
    CursorPanel->clear();
    CursorPanel->setVisible(!spans.empty());
    ClearCursorsBtn->setVisible(Cursor->Pins().A().has_value());
    for (const auto &s : spans) {
        auto *item = new QTreeWidgetItem(CursorPanel);
        item->setText(0, s.Title);
        item->setText(1, SpanTime(s.Span.TimeDiff));
        // The value difference needs HasDiff, while the minimum, mean and maximum need at least
        // one point; otherwise each shows "---".
        item->setText(2, s.Span.HasDiff ? CursorNumber(s.Span.ValueDiff) : QStringLiteral("---"));
        const bool any = s.Span.Count > 0;
        item->setText(3, any ? CursorNumber(s.Span.Min) : QStringLiteral("---"));
        item->setText(4, any ? CursorNumber(s.Span.Mean) : QStringLiteral("---"));
        item->setText(5, any ? CursorNumber(s.Span.Max) : QStringLiteral("---"));
    }
}

}  // namespace mervalo
