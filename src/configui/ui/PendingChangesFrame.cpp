/*
 * Shows the configuration changes the server has not taken and the notices of dropped edits,
 * polling the bound parameter root once a second. Refresh builds the rows with PendingChangeRows,
 * reads the notices and sets which parts are visible. It rebuilds the list only when the rows
 * differ from the last ones, so an unchanged list keeps its selection. Discard removes the
 * selected row's change through DiscardPendingChange and Dismiss clears the notices; both refresh
 * at once.
 */
#include "configui/ui/PendingChangesFrame.h"

#include "common/Translate.h"
#include "model/MainDBParamsV4.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mervalo {

namespace {

// The server answers in the background: the list looks again this often while it is shown.
constexpr int kRefreshMs = 1000;
// The widest the object and changes columns may grow; the reason column takes the rest.
constexpr int kMaxColumnWidth = 280;

// Rows are the same when the counts match and all four fields match in order; Object counts too,
// although it is not shown.
bool SameRows(const std::vector<TPendingChangeRow> &a, const std::vector<TPendingChangeRow> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Object != b[i].Object || a[i].Name != b[i].Name || a[i].Changes != b[i].Changes ||
            a[i].Reason != b[i].Reason)
            return false;
    return true;
}

}  // namespace

TPendingChangesFr::TPendingChangesFr(QWidget *parent) : QGroupBox(parent) {
    setTitle(Translate("Changes the server has not taken"));
    auto *layout = new QVBoxLayout(this);
    auto *warning = new QHBoxLayout;
    Warning = new QLabel(this);
    Warning->setWordWrap(true);
    Warning->setStyleSheet(QStringLiteral("color: #c00000;"));
    DismissButton = new QPushButton(Translate("Dismiss"), this);
    warning->addWidget(Warning, 1);
    warning->addWidget(DismissButton, 0, Qt::AlignTop);
    layout->addLayout(warning);
    connect(DismissButton, &QPushButton::clicked, this, [this] {
        // With no root bound, the button only refreshes.
        if (root_) root_->MainDB.Changes().ClearNotices();
        Refresh();
    });
    List = new QTreeWidget(this);
    List->setRootIsDecorated(false);
    List->setColumnCount(3);
    List->setHeaderLabels({Translate("Object"), Translate("Changes"), Translate("Reason")});
    List->header()->setStretchLastSection(true);
    layout->addWidget(List);
    auto *buttons = new QHBoxLayout;
    DiscardButton = new QPushButton(Translate("Discard"), this);
    DiscardButton->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(DiscardButton);
    layout->addLayout(buttons);
    connect(DiscardButton, &QPushButton::clicked, this, [this] { DiscardClick(); });
    connect(List, &QTreeWidget::itemSelectionChanged, this,
            [this] { DiscardButton->setEnabled(!List->selectedItems().isEmpty()); });
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    // The timer runs from construction on, hidden or not, so the frame shows itself once rows or
    // notices appear.
    timer_->start(kRefreshMs);
    Warning->hide();
    DismissButton->hide();
    hide();
}

void TPendingChangesFr::Bind(TMainDBParamsV4 *root) {
    root_ = root;
    Refresh();
}

void TPendingChangesFr::Refresh() {
    // An unbound frame counts as empty and so hides itself.
    std::vector<TPendingChangeRow> rows = root_ ? PendingChangeRows(*root_) : std::vector<TPendingChangeRow>{};
    QStringList notices;
    if (root_)
        for (const std::string &n : root_->MainDB.Changes().Notices()) notices << QString::fromStdString(n);
    setVisible(!rows.empty() || !notices.isEmpty());
    // The warning text is set only when the notices change.
    if (notices != notices_) {
        notices_ = notices;
        Warning->setText(notices_.join(QLatin1Char('\n')));
        Warning->setVisible(!notices_.isEmpty());
        DismissButton->setVisible(!notices_.isEmpty());
    }
    List->setVisible(!rows.empty());
    DiscardButton->setVisible(!rows.empty());
    // Unchanged rows return here and keep the list, its selection and the Discard state.
    if (SameRows(rows, rows_)) return;
    rows_ = std::move(rows);
    List->clear();
    for (const TPendingChangeRow &row : rows_) {
        auto *item = new QTreeWidgetItem(List, {row.Name, row.Changes, row.Reason});
        item->setToolTip(0, row.Name);
        item->setToolTip(1, row.Changes);
        item->setToolTip(2, row.Reason);
    }
    // A long name or change would push the reason out of sight: the tool tips hold them whole.
    for (int c = 0; c < 2; ++c) {
        List->resizeColumnToContents(c);
        List->setColumnWidth(c, std::min(List->columnWidth(c), kMaxColumnWidth));
    }
    // Rebuilding drops the selection, so Discard waits for a new one.
    DiscardButton->setEnabled(false);
}

void TPendingChangesFr::DiscardClick() {
    const QList<QTreeWidgetItem *> selected = List->selectedItems();
    if (!root_ || selected.isEmpty()) return;
    // Items are created in the order of rows_, so an item's top-level index is its row; an index
    // outside rows_ is ignored.
    const int index = List->indexOfTopLevelItem(selected.front());
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return;
    DiscardPendingChange(*root_, rows_[static_cast<std::size_t>(index)].Object);
    Refresh();
    // Called after the list has been refreshed without the discarded change.
    if (OnDiscarded) OnDiscarded();
}

}  // namespace mervalo
