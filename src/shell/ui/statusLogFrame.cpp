/*
 * Shows the status log along the bottom of the main window. A two-column model mirrors
 * TStatusLog's lines by pulling only what changed since its last revision. The frame holds the
 * tree view, a status bar with the Log button, text panel and progress gauge, and a one-second
 * rotation timer. Workers call the listener methods on any thread; these set atomic flags and
 * queue a flush or slot update to the GUI thread, where the model refreshes and the widgets
 * change. An error entry opens the log, and slots take turns in the bar on each tick.
 */
#include "shell/ui/statusLogFrame.h"

#include "common/DateTime.h"
#include "common/LocalDates.h"
#include "common/Translate.h"
#include "shell/StatusRotation.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace mervalo {

namespace {
constexpr int kMinLogHeight = 100;
constexpr int kOpenedHeight = 200;
}  // namespace

TStatusLogModel::TStatusLogModel(QObject *parent)
    : QAbstractTableModel(parent), dateCaption_(Translate("Date")), descriptionCaption_(Translate("Description")) {}

int TStatusLogModel::rowCount(const QModelIndex &parent) const {
    // A flat table: only the invisible root has rows, so no row has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TStatusLogModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant TStatusLogModel::data(const QModelIndex &index, int role) const {
    // Guards rows past the deque as well as invalid indexes; any role not handled below gives an
    // empty variant.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const TLogEntry &e = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // Column 0 holds the time and column 1 the line text; error entries are drawn red and bold
        // in both columns.
        return index.column() == 0 ? ShortDateTimeText(e.Time) : LogLineText(e);
    case Qt::ForegroundRole:
        if (e.Level == TLogLevel::Error) return QColor(255, 0, 0);
        break;
    case Qt::FontRole:
        if (e.Level == TLogLevel::Error) {
            QFont f;
            f.setBold(true);
            return f;
        }
        break;
    default:
        break;
    }
    return {};
}

QVariant TStatusLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Any section other than 0 gets the description caption.
    return section == 0 ? dateCaption_ : descriptionCaption_;
}

void TStatusLogModel::SetCaptions(const QString &date, const QString &description) {
    dateCaption_ = date;
    descriptionCaption_ = description;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

void TStatusLogModel::Refresh() {
    // Asks only for what changed since the stored revision, then keeps the returned revision for
    // the next call.
    TLogChanges changes = TStatusLog::Instance().ChangesSince(revision_);
    revision_ = changes.Revision;

    // Drops from the top every row numbered below the log's first kept line; e.g. rows 5..9 with
    // FirstSeq 7 drop 2 rows, leaving 7..9.
    std::size_t dropped = 0;
    while (dropped < rows_.size() && rows_[dropped].Seq < changes.FirstSeq) ++dropped;
    if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(dropped));
        endRemoveRows();
    }

    // Lines come in order: first those the view has (counted again), then the new ones.
    auto line = changes.Lines.begin();
    for (; line != changes.Lines.end() && !rows_.empty() && line->Seq <= rows_.back().Seq; ++line) {
        if (line->Seq < rows_.front().Seq) continue;
        const int row = static_cast<int>(line->Seq - rows_.front().Seq);
        rows_[static_cast<std::size_t>(row)] = *line;
        emit dataChanged(index(row, 0), index(row, 1));
    }
    // Only updates arrived, so no insert notification is sent.
    if (line == changes.Lines.end()) return;
    const int first = static_cast<int>(rows_.size());
    // The remaining lines go after the last row; e.g. 3 rows and 2 new lines insert rows 3..4.
    beginInsertRows({}, first, first + static_cast<int>(changes.Lines.end() - line) - 1);
    rows_.insert(rows_.end(), line, changes.Lines.end());
    endInsertRows();
}

TstatusLogFr::TstatusLogFr(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusLogFr"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Model = new TStatusLogModel(this);
    AlarmLogVST = new QTreeView(this);
    AlarmLogVST->setObjectName(QStringLiteral("AlarmLogVST"));
    AlarmLogVST->setModel(Model);
    AlarmLogVST->setRootIsDecorated(false);
    AlarmLogVST->setUniformRowHeights(true);
    AlarmLogVST->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlarmLogVST->setAlternatingRowColors(false);
    AlarmLogVST->setMinimumHeight(kMinLogHeight);
    AlarmLogVST->setStyleSheet(QStringLiteral("QTreeView { background: #ffffe1; }"));
    // The date column starts 150 pixels wide and the description column stretches over the rest.
    AlarmLogVST->header()->resizeSection(0, 150);
    AlarmLogVST->header()->setStretchLastSection(true);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    LogBT = new QPushButton(Translate("Log"), StatusBar);
    LogBT->setObjectName(QStringLiteral("LogBT"));
    LogBT->setFixedWidth(100);
    panel1_ = new QLabel(StatusBar);
    Gauge = new QProgressBar(StatusBar);
    Gauge->setRange(0, 100);
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(100);
    Gauge->hide();
    StatusBar->addWidget(LogBT);
    StatusBar->addWidget(panel1_, 1);
    StatusBar->addPermanentWidget(Gauge);
    connect(LogBT, &QPushButton::clicked, this, [this] { LogBTClick(); });

    layout->addWidget(AlarmLogVST, 1);
    layout->addWidget(StatusBar);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();

    // Starts collapsed to the status bar and loads what the log already holds before registering
    // as the listener.
    ShowLog(false);
    Model->Refresh();
    TStatusLog::Instance().SetListener(this);
}

// Waits for a worker's call in progress, so none reaches a destroyed frame; calls queued to the
// GUI thread die with the frame.
TstatusLogFr::~TstatusLogFr() { TStatusLog::Instance().SetListener(nullptr); }

void TstatusLogFr::Init() {
    Model->SetCaptions(Translate("Date"), Translate("Description"));
    AlarmLogVST->header()->resizeSection(0, 150);
}

// isHidden reflects ShowLog's own setting even while the main window is not shown yet, when
// isVisible would be false.
bool TstatusLogFr::LogVisible() const { return !AlarmLogVST->isHidden(); }

void TstatusLogFr::ShowLog(bool show) {
    AlarmLogVST->setVisible(show);
    if (show) {
        // Lifts the height cap set when the log was hidden.
        setMaximumHeight(QWIDGETSIZE_MAX);
        if (Model->rowCount() > 0) AlarmLogVST->scrollTo(Model->index(Model->rowCount() - 1, 0));
        // Grows only when shorter than 100; in a splitter the pane above gives up the difference,
        // never below 0, e.g. sizes 500 and 30 become 330 and 200.
        if (height() < kMinLogHeight) {
            if (auto *splitter = qobject_cast<QSplitter *>(parentWidget())) {
                QList<int> sizes = splitter->sizes();
                const int at = splitter->indexOf(this);
                // At index 0 there is no pane above to trade with, so the sizes stay as they are.
                if (at > 0) {
                    const int grow = kOpenedHeight - sizes[at];
                    sizes[at] = kOpenedHeight;
                    sizes[at - 1] = qMax(0, sizes[at - 1] - grow);
                    splitter->setSizes(sizes);
                }
            } else {
                resize(width(), kOpenedHeight);
            }
        }
    } else {
        // Only the status bar stays; the pages above take the room back.
        const int bar = StatusBar->sizeHint().height();
        setMaximumHeight(bar);
        if (auto *splitter = qobject_cast<QSplitter *>(parentWidget())) {
            QList<int> sizes = splitter->sizes();
            const int at = splitter->indexOf(this);
            if (at > 0) {
                // The pane above takes back everything beyond the bar's height; e.g. 300 and 200
                // with a 24-pixel bar become 476 and 24.
                sizes[at - 1] += qMax(0, sizes[at] - bar);
                sizes[at] = bar;
                splitter->setSizes(sizes);
            }
        }
    }
}

void TstatusLogFr::LogBTClick() {
    StatusBar->setFocus();
    ShowLog(!LogVisible());
}

QString TstatusLogFr::StatusText() const { return panel1_->text(); }

void TstatusLogFr::EntryLogged(const TLogEntry &entry) {
    // Set on the logging thread and read on the GUI thread, hence atomic.
    if (entry.Level == TLogLevel::Error) showRequested_ = true;
    if (QThread::currentThread() == thread()) {
        FlushEntries();
        return;
    }
    // Only the first entry since the last flush queues a call; later ones find the flag set, so a
    // burst of entries costs one refresh.
    if (!flushPending_.exchange(true)) QMetaObject::invokeMethod(this, [this] { FlushEntries(); }, Qt::QueuedConnection);
}

void TstatusLogFr::FlushEntries() {
    // Cleared before refreshing, so an entry logged during the refresh queues another flush
    // instead of being missed.
    flushPending_ = false;
    Model->Refresh();
    // An error since the last flush opens the log, which scrolls to the end; otherwise an open log
    // just follows the newest line.
    if (showRequested_.exchange(false))
        ShowLog(true);
    else if (LogVisible() && Model->rowCount() > 0)
        AlarmLogVST->scrollTo(Model->index(Model->rowCount() - 1, 0));
}

void TstatusLogFr::SlotUpdated(const TStatusSlot *slot) {
    // Only the pointer is captured; StatusSlot checks it against the log again, since the slot may
    // be gone when the queued call runs.
    auto handle = [this, slot] {
        // Until the main window shows, the timer picks the slot up.
        if (window()->isVisible()) StatusSlot(slot);
    };
    if (QThread::currentThread() == thread())
        handle();
    else
        QMetaObject::invokeMethod(this, handle, Qt::QueuedConnection);
}

void TstatusLogFr::StatusSlot(const TStatusSlot *slot) {
    if (!TStatusLog::Instance().HasSlot(slot)) return;
    // A slot takes the bar only when nothing is shown or it is the one already shown; others wait
    // for their turn in the rotation.
    if (displayed_ == nullptr || displayed_ == slot) {
        displayed_ = slot;
        DisplaySlot(slot);
    }
}

void TstatusLogFr::DisplaySlot(const TStatusSlot *slot) {
    // Restarting the timer gives the slot just shown a full second before the rotation moves on.
    Timer1->start();
    if (!slot || !TStatusLog::Instance().HasSlot(slot)) {
        Gauge->hide();
        panel1_->clear();
        return;
    }
    // Reads a copy taken from the log rather than through the pointer.
    const TStatusSlot copy = TStatusLog::Instance().SlotCopy(slot);
    panel1_->setText(copy.Text);
    // Progress -1 hides the gauge; other values are clamped, e.g. 140 shows as 100.
    if (copy.Progress == -1) {
        Gauge->hide();
    } else {
        Gauge->setValue(qBound(0, copy.Progress, 100));
        Gauge->show();
    }
}

void TstatusLogFr::Timer1Timer() {
    // Collects each slot's Active flag in slot order; NextActiveSlot picks the next index from the
    // previous one, and -1 clears the bar and hides the gauge.
    const std::vector<const TStatusSlot *> slotList = TStatusLog::Instance().Slots();
    std::vector<bool> active;
    active.reserve(slotList.size());
    for (const TStatusSlot *s : slotList) active.push_back(TStatusLog::Instance().SlotCopy(s).Active);
    rotationIndex_ = NextActiveSlot(active, rotationIndex_);
    displayed_ = rotationIndex_ >= 0 ? slotList[static_cast<std::size_t>(rotationIndex_)] : nullptr;
    DisplaySlot(displayed_);
}

}  // namespace mervalo
