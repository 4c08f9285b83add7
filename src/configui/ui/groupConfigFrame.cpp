/*
 * Lays out the Groups page in three columns: the channel list, a pair of move buttons, and the
 * group tree with its new and remove buttons. Every selection change in either list leads to
 * UpdateButtons. UpdateButtons hides all four editing buttons and the alarm confirmation button,
 * then sets their enabled states from GroupButtonStates. The handlers change Root's groups and
 * tell the main window through Port. Adding and renaming also save the touched group. After a
 * change, the tree is refilled or the group is selected.
 */
#include "configui/ui/groupConfigFrame.h"

#include "common/Translate.h"
#include "configui/GroupEditing.h"
#include "model/Groups.h"
#include "model/MainDBParamsV4.h"
#include "pickers/ui/groupTreeFrame.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "ports/MainWindowPort.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mervalo {

// The port given to the constructor may be null. In that case the process-wide one is looked up on
// each call, so it can be set after the page is built.
MainWindowPort *TgroupConfigFr::Port() const { return port_ ? port_ : MainPort(); }

TgroupConfigFr::TgroupConfigFr(MainWindowPort *port, QWidget *parent) : QFrame(parent), port_(port) {
    auto *layout = new QHBoxLayout(this);

    auto *panel3 = new QWidget(this);
    auto *left = new QVBoxLayout(panel3);
    left->setContentsMargins(0, 0, 0, 0);
    channelLabel = new QLabel(Translate("Measurement channels"), panel3);
    inUnitListViewFr = new TinUnitListViewFr(panel3);
    left->addWidget(channelLabel);
    left->addWidget(inUnitListViewFr, 1);

    auto *panel = new QWidget(this);
    auto *middle = new QVBoxLayout(panel);
    AddToGroup = new QPushButton(QStringLiteral(">>"), panel);
    RemFromGroup = new QPushButton(QStringLiteral("<<"), panel);
    middle->addStretch(1);
    middle->addWidget(AddToGroup);
    middle->addWidget(RemFromGroup);
    middle->addStretch(1);

    auto *panel1 = new QWidget(this);
    auto *right = new QVBoxLayout(panel1);
    right->setContentsMargins(0, 0, 0, 0);
    GroupLabel = new QLabel(Translate("Groups"), panel1);
    groupTreeFr = new TgroupTreeFr(panel1);
    auto *panel2 = new QWidget(panel1);
    auto *bottom = new QHBoxLayout(panel2);
    AddGroup = new QPushButton(Translate("New group"), panel2);
    DelGroup = new QPushButton(Translate("Remove group"), panel2);
    bottom->addWidget(AddGroup);
    bottom->addWidget(DelGroup);
    right->addWidget(GroupLabel);
    right->addWidget(groupTreeFr, 1);
    right->addWidget(panel2);

    layout->addWidget(panel3, 1);
    layout->addWidget(panel);
    layout->addWidget(panel1, 1);

    connect(AddToGroup, &QPushButton::clicked, this, [this] { AddToGroupClick(); });
    connect(RemFromGroup, &QPushButton::clicked, this, [this] { RemFromGroupClick(); });
    connect(AddGroup, &QPushButton::clicked, this, [this] { AddGroupClick(); });
    connect(DelGroup, &QPushButton::clicked, this, [this] { DelGroupClick(); });
    connect(inUnitListViewFr, &TinUnitListViewFr::ListVChanged, this, [this] { inUnitListViewFrListVChange(); });
    connect(groupTreeFr, &TgroupTreeFr::TreeVChanged, this, [this] { groupTreeFrTreeVChange(); });
    connect(groupTreeFr, &TgroupTreeFr::TreeVNameEdited, this, [this] { groupTreeFrTreeVEdited(); });

    // Several channels can be picked at once and added to a group in one step.
    inUnitListViewFr->SetMultiSelect(true);
    UpdateButtons();
}

void TgroupConfigFr::SetAlarmConfirmButton(QWidget *button) {
    // Stored so UpdateButtons can hide it. A null button is skipped.
    confirmAlarmBT_ = button;
    UpdateButtons();
}

void TgroupConfigFr::ReloadAll() {
    inUnitListViewFr->Fill(Root, false, false);
    // Once with disabled members so their nodes exist, then as the page shows them.
    groupTreeFr->Fill(Root, true);
    groupTreeFr->Fill(Root, false);
    UpdateButtons();
}

void TgroupConfigFr::ReloadGroupTree() {
    // Refills only the group tree, with disabled members, and leaves the channel list as it is.
    groupTreeFr->Fill(Root, true);
    UpdateButtons();
}

void TgroupConfigFr::UpdateButtons() {
    // The page offers no group editing in this system.
    DelGroup->hide();
    AddGroup->hide();
    RemFromGroup->hide();
    AddToGroup->hide();
    if (confirmAlarmBT_) confirmAlarmBT_->hide();
    // The enabled states still follow the selection: a selected group, a selected member node and
    // the number of picked channels.
    const TgroupButtons b =
        GroupButtonStates(groupTreeFr->SelectedGroup != nullptr, groupTreeFr->MemberNode != nullptr, inUnitListViewFr->SelectedCount());
    AddToGroup->setEnabled(b.AddToGroup);
    RemFromGroup->setEnabled(b.RemFromGroup);
    DelGroup->setEnabled(b.DelGroup);
}

void TgroupConfigFr::AddGroupClick() {
    groupTreeFr->TreeV->setFocus();
    if (Root) {
        // The new group is added to Root, saved at once, announced to the main window and then
        // selected in the tree.
        TGroup *group = Root->Groups.AddGroup(Translate("New group"));
        group->Save();
        if (MainWindowPort *port = Port()) port->GroupsChanged();
        groupTreeFr->SelectGroup(group, true);
    }
    UpdateButtons();
}

void TgroupConfigFr::DelGroupClick() {
    if (Root && groupTreeFr->SelectedGroup && groupTreeFr->GroupNode) {
        TGroup *group = groupTreeFr->SelectedGroup;
        QTreeWidgetItem *node = groupTreeFr->GroupNode;
        // The current item is cleared and the node deleted before the group is removed from Root,
        // so no node still points at it. UpdateSelection then rereads the emptied selection.
        groupTreeFr->TreeV->setCurrentItem(nullptr);
        delete node;
        groupTreeFr->UpdateSelection();
        Root->Groups.DeleteGroup(group);
        if (MainWindowPort *port = Port()) port->GroupsChanged();
    }
    UpdateButtons();
}

void TgroupConfigFr::AddToGroupClick() {
    if (TGroup *group = groupTreeFr->SelectedGroup) {
        std::vector<TInUnitV4 *> picked;
        // position is the cursor that FirstSelected and NextSelected advance. The loop stops at
        // the first null channel.
        int position = -1;
        for (TInUnitV4 *c = inUnitListViewFr->FirstSelected(position); c; c = inUnitListViewFr->NextSelected(position))
            picked.push_back(c);
        // An empty pick still saves the group and sends the notification.
        AddChannelsToGroup(*group, picked);
        group->Save();
        if (MainWindowPort *port = Port()) port->GroupsChanged();
        groupTreeFr->ExpandGroup(group);
    }
    UpdateButtons();
}

void TgroupConfigFr::RemFromGroupClick() {
    TGroup *group = groupTreeFr->SelectedGroup;
    TDevGroup *member = groupTreeFr->SelectedMember;
    if (group && member) {
        TInUnitV4 *channel = member->Channel;
        // The member's node goes with the member.
        groupTreeFr->TreeV->setCurrentItem(groupTreeFr->GroupNode);
        group->RemoveChannel(channel);
        // The refill from Root drops the removed member's node. The current item was moved to the
        // group node beforehand.
        groupTreeFr->Fill(Root, true);
        if (MainWindowPort *port = Port()) port->GroupsChanged();
    }
    UpdateButtons();
}

// Either list's selection change only recomputes the buttons.
void TgroupConfigFr::inUnitListViewFrListVChange() { UpdateButtons(); }
void TgroupConfigFr::groupTreeFrTreeVChange() { UpdateButtons(); }

void TgroupConfigFr::groupTreeFrTreeVEdited() {
    if (TGroup *group = groupTreeFr->SelectedGroup) {
        group->Save();
        // A renamed group is saved, and the change is posted as WM_GROUPS_CHANGED rather than
        // reported through GroupsChanged as in the other handlers.
        if (MainWindowPort *port = Port()) port->Post(WM_GROUPS_CHANGED, 0, 0);
    }
    UpdateButtons();
}

}  // namespace mervalo
