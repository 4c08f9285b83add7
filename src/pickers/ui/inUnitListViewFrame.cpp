/*
 * Builds and keeps the flat channel list for the host. The constructor sets up one list in single
 * selection and passes each selection change on as ListVChanged. Fill rebuilds every item from
 * ChannelListItems, storing the channel pointer under Qt::UserRole and the channel id under a
 * second role. It then puts the selection and the current item back by id. FirstSelected and
 * NextSelected walk the selected rows in row order, with position as the cursor, and ChannelAt
 * turns a row into its channel.
 */
#include "pickers/ui/inUnitListViewFrame.h"

#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ChannelListItems.h"
#include "pickers/ui/ItemPointer.h"
#include "pickers/ui/TreeImages.h"

#include <QListWidget>
#include <QSet>
#include <QVBoxLayout>

namespace mervalo {

namespace {

// Any other tint gives an invalid colour, so Fill leaves that item's default foreground alone.
QColor Tint(TItemTint t) {
    switch (t) {
    case TItemTint::Deleted: return QColor(159, 159, 159);
    case TItemTint::Disabled: return QColor(128, 128, 128);
    default: return {};
    }
}

}  // namespace

TinUnitListViewFr::TinUnitListViewFr(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("inUnitListViewFr"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListV = new QListWidget(this);
    ListV->setObjectName(QStringLiteral("ListV"));
    ListV->setSelectionMode(QAbstractItemView::SingleSelection);
    ListV->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListV->setUniformItemSizes(true);
    ListV->setIconSize(QSize(16, 16));
    ListV->setToolTip(Translate("Device"));
    layout->addWidget(ListV);
    connect(ListV, &QListWidget::itemSelectionChanged, this, &TinUnitListViewFr::ListVChanged);
}

void TinUnitListViewFr::SetMultiSelect(bool on) {
    ListV->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int TinUnitListViewFr::SelectedCount() const { return static_cast<int>(ListV->selectedItems().size()); }

namespace {
// A role of its own, apart from Qt::UserRole, which holds the channel pointer.
constexpr int kChannelIdRole = Qt::UserRole + 1;
}  // namespace

int TinUnitListViewFr::Fill(TMainDBParamsV4 *root, bool showDeleted, bool showDisabled) {
    // Without a root nothing changes: the list, Root and the show flags stay as they were.
    if (!root) return -1;
    Root = root;
    ShowDeleted = showDeleted;
    ShowDisabled = showDisabled;
    const auto items = ChannelListItems(root->Units, showDeleted, showDisabled);
    // The selection is kept by channel id: a reload brings new channel objects.
    QSet<int> selected;
    for (int i = 0; i < ListV->count(); ++i)
        if (ListV->item(i)->isSelected()) selected.insert(ListV->item(i)->data(kChannelIdRole).toInt());
    // An item without a channel is stored with id -1, so the id != -1 checks below keep it from
    // matching a missing current item or an earlier channel-less row.
    const int currentId = ListV->currentItem() ? ListV->currentItem()->data(kChannelIdRole).toInt() : -1;
    ListV->setUpdatesEnabled(false);
    {
        // With signals blocked, clearing and reselecting send no itemSelectionChanged, so the host
        // gets no ListVChanged from a refill.
        const QSignalBlocker block(ListV);
        ListV->clear();
        for (const TChannelListItem &it : items) {
            auto *item = new QListWidgetItem(TreeImage(kImageChannel), it.Caption);
            item->setData(Qt::UserRole, PointerData(it.Channel));
            const int id = it.Channel ? it.Channel->ChannelId() : -1;
            item->setData(kChannelIdRole, id);
            if (const QColor c = Tint(it.Tint); c.isValid()) item->setForeground(c);
            ListV->addItem(item);
            // NoUpdate moves only the current item and leaves the selection to the line below.
            if (id == currentId && id != -1) ListV->setCurrentItem(item, QItemSelectionModel::NoUpdate);
            if (selected.contains(id) && id != -1) item->setSelected(true);
        }
    }
    ListV->setUpdatesEnabled(true);
    return 0;
}

TInUnitV4 *TinUnitListViewFr::ChannelAt(int row) const {
    const QListWidgetItem *item = ListV->item(row);
    return item ? PointerFrom<TInUnitV4>(item->data(Qt::UserRole)) : nullptr;
}

// Example: five rows with rows 1 and 3 selected. FirstSelected returns row 1 with position 1, and
// the next call returns row 3 with position 3.
TInUnitV4 *TinUnitListViewFr::NextSelected(int &position) const {
    for (int i = position + 1; i < ListV->count(); ++i) {
        if (ListV->item(i)->isSelected()) {
            position = i;
            return ChannelAt(i);
        }
    }
    // Past the last row, position becomes count, so a further call returns null at once.
    position = ListV->count();
    return nullptr;
}

TInUnitV4 *TinUnitListViewFr::FirstSelected(int &position) const {
    position = -1;
    return NextSelected(position);
}

}  // namespace mervalo
