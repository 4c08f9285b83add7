/*
 * A frame holding a one-column tree of groups, each with its member channels as children, which
 * Fill keeps in step with the model. Item data roles hold each node's model object, whether it is
 * a group, and, for top-level nodes, the group id. Fill merges the existing top-level nodes with
 * the groups by id and rebuilds the member children. UpdateSelection works out the selected group
 * and member and swaps the selected-group icon. The filling_ flag mutes the tree's handlers while
 * the frame changes items itself.
 */
#include "pickers/ui/groupTreeFrame.h"

#include "model/Groups.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ChannelListItems.h"
#include "pickers/ui/ItemPointer.h"
#include "pickers/ui/TreeImages.h"

#include <QTreeWidget>
#include <QVBoxLayout>

namespace mervalo {

namespace {

constexpr int kObjectRole = Qt::UserRole;
constexpr int kIsGroupRole = Qt::UserRole + 1;
// Set only when a node is added; a kept node already holds the id it was matched by.
constexpr int kGroupIdRole = Qt::UserRole + 2;

template <class T>
T *NodeObject(const QTreeWidgetItem *node) {
    return node ? PointerFrom<T>(node->data(0, kObjectRole)) : nullptr;
}

void SetNodeObject(QTreeWidgetItem *node, const void *object, bool group) {
    node->setData(0, kObjectRole, PointerData(object));
    node->setData(0, kIsGroupRole, group);
}

}  // namespace

TgroupTreeFr::TgroupTreeFr(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("groupTreeFr"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeV = new QTreeWidget(this);
    TreeV->setObjectName(QStringLiteral("TreeV"));
    TreeV->setHeaderHidden(true);
    TreeV->setColumnCount(1);
    TreeV->setIndentation(19);
    TreeV->setIconSize(QSize(16, 16));
    TreeV->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(TreeV);
    // The tree starts read-only; Refresh allows renaming only once NamesLocked is cleared and a
    // group node, not a member, is selected.
    NamesLocked = true;
    // The selection, not the current item: a mouse press makes the item current before it
    // selects it, and a change reported then would still see the old selection.
    connect(TreeV, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!filling_) TreeVChange();
    });
    connect(TreeV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int column) {
        if (!filling_ && column == 0) TreeVEdited();
    });
}

void TgroupTreeFr::Fill(TMainDBParamsV4 *root, bool showDisabled) {
    Root = root;
    std::vector<const TGroup *> groups;
    std::vector<TGroup *> groupPtrs;
    if (root) {
        int cursor = -1;
        while (TGroup *g = root->Groups.NextGroup(cursor)) {
            groups.push_back(g);
            groupPtrs.push_back(g);
        }
    }
    std::vector<QTreeWidgetItem *> nodes;
    // By id, never through the nodes' objects: after a reload those may be gone.
    std::vector<std::int32_t> nodeIds, groupIds;
    for (int i = 0; i < TreeV->topLevelItemCount(); ++i) {
        nodes.push_back(TreeV->topLevelItem(i));
        nodeIds.push_back(nodes.back()->data(0, kGroupIdRole).toInt());
    }
    for (const TGroup *g : groups) groupIds.push_back(g->Id);

    // Deleting a selected node and setting texts or icons make the tree emit selection and item
    // changes. With filling_ set these do not reach TreeVChange or TreeVEdited, and
    // UpdateSelection afterwards reads the outcome once.
    filling_ = true;
    // Member nodes are rebuilt: a selected member's node goes, its group stays selected.
    MemberNode = nullptr;
    for (const TGroupMergeStep &step : PlanGroupMergeById(nodeIds, groupIds)) {
        switch (step.What) {
        case TGroupMergeStep::Keep: {
            QTreeWidgetItem *node = nodes[static_cast<std::size_t>(step.Node)];
            TGroup *g = groupPtrs[static_cast<std::size_t>(step.Group)];
            // The node is bound to the group object of this fill, so pointers from before a reload
            // are replaced.
            SetNodeObject(node, g, true);
            RefreshGroupNode(node, g, showDisabled);
            break;
        }
        case TGroupMergeStep::Add: {
            TGroup *g = groupPtrs[static_cast<std::size_t>(step.Group)];
            auto *node = new QTreeWidgetItem(TreeV, QStringList{g->Name});
            SetNodeObject(node, g, true);
            node->setData(0, kGroupIdRole, g->Id);
            RefreshGroupNode(node, g, showDisabled);
            break;
        }
        case TGroupMergeStep::Remove: {
            QTreeWidgetItem *node = nodes[static_cast<std::size_t>(step.Node)];
            // The stored node pointers are cleared before the delete, which also deletes the
            // node's member children.
            if (PrevGroupNode == node) PrevGroupNode = nullptr;
            if (GroupNode == node) GroupNode = nullptr;
            delete node;
            break;
        }
        }
    }
    filling_ = false;
    UpdateSelection();
}

void TgroupTreeFr::RefreshGroupNode(QTreeWidgetItem *node, TGroup *group, bool showDisabled) {
    node->setText(0, group->Name);
    node->setIcon(0, TreeImage(node == GroupNode ? kImageSelectedGroup : kImageChannel));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    const bool expanded = node->isExpanded();
    // Moving the current item to the group with signals blocked stops the child deletion below
    // from moving it elsewhere and reporting a change.
    const bool memberSelected = TreeV->currentItem() && TreeV->currentItem()->parent() == node;
    if (memberSelected) {
        const QSignalBlocker block(TreeV);
        TreeV->setCurrentItem(node);
    }
    qDeleteAll(node->takeChildren());
    for (const TMemberItem &m : GroupMemberItems(*group, showDisabled)) {
        auto *child = new QTreeWidgetItem(node, QStringList{m.Caption});
        SetNodeObject(child, m.Member, false);
        child->setIcon(0, TreeImage(m.Image));
        if (m.Grey) child->setForeground(0, QColor(128, 128, 128));
    }
    // The state read before the rebuild is put back, so an expanded group stays expanded after its
    // children are replaced.
    node->setExpanded(expanded);
}

void TgroupTreeFr::UpdateSelection() {
    PrevGroupNode = GroupNode;
    const QList<QTreeWidgetItem *> selected = TreeV->selectedItems();
    // SingleSelection allows at most one selected item; a selected member makes its parent the
    // group node.
    QTreeWidgetItem *sel = selected.isEmpty() ? nullptr : selected.first();
    if (sel && sel->parent()) {
        GroupNode = sel->parent();
        MemberNode = sel;
    } else if (sel) {
        GroupNode = sel;
        MemberNode = nullptr;
    } else {
        GroupNode = nullptr;
        MemberNode = nullptr;
    }
    // setIcon emits itemChanged on column 0, which would run TreeVEdited without filling_ set.
    filling_ = true;
    if (PrevGroupNode && PrevGroupNode != GroupNode) PrevGroupNode->setIcon(0, TreeImage(kImageChannel));
    if (GroupNode) GroupNode->setIcon(0, TreeImage(kImageSelectedGroup));
    filling_ = false;
    // PrevGroup keeps the group that was selected before this call, alongside PrevGroupNode for
    // its node.
    PrevGroup = SelectedGroup;
    SelectedGroup = NodeObject<TGroup>(GroupNode);
    SelectedMember = NodeObject<TDevGroup>(MemberNode);
}

void TgroupTreeFr::Refresh() {
    UpdateSelection();
    // Renaming is possible only when names are unlocked and a group node, not a member node, is
    // selected. F2 or a click on the already selected item then starts editing.
    readOnly_ = NamesLocked || !GroupNode || MemberNode;
    TreeV->setEditTriggers(readOnly_ ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

QTreeWidgetItem *TgroupTreeFr::FindGroupNode(const TGroup *group) const {
    for (int i = 0; i < TreeV->topLevelItemCount(); ++i)
        if (NodeObject<TGroup>(TreeV->topLevelItem(i)) == group) return TreeV->topLevelItem(i);
    return nullptr;
}

void TgroupTreeFr::SelectGroup(TGroup *group, bool edit) {
    QTreeWidgetItem *node = FindGroupNode(group);
    if (node) {
        TreeV->setCurrentItem(node);  // runs TreeVChange
        if (edit) {
            Refresh();
            if (!readOnly_) TreeV->editItem(node, 0);
        }
    }
    // This also runs when the group has no node, or when setCurrentItem emits no selection change,
    // so the state is refreshed either way.
    Refresh();
}

void TgroupTreeFr::ExpandGroup(TGroup *group) {
    if (QTreeWidgetItem *node = FindGroupNode(group)) node->setExpanded(true);
}

void TgroupTreeFr::TreeVChange() {
    Refresh();
    emit TreeVChanged();
}

void TgroupTreeFr::TreeVEdited() {
    // The selection is read again first, so the new text goes to the group that is now selected.
    UpdateSelection();
    if (SelectedGroup && GroupNode) {
        SelectedGroup->Name = GroupNode->text(0);
        emit TreeVNameEdited();
    }
}

}  // namespace mervalo
