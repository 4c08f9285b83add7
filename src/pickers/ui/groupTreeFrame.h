#pragma once
// A tree of the channel groups (top level) with their member channels, embedded wherever the
// operator picks a group (current values, reports, group configuration). A refill merges the
// tree with the groups, so a group that stays in its place keeps its node and its expanded
// state. The host connects to TreeVChanged and reads SelectedGroup / SelectedMember.

#include <QFrame>

class QTreeWidget;
class QTreeWidgetItem;

namespace mervalo {

class TMainDBParamsV4;
class TGroup;
class TDevGroup;

class TgroupTreeFr : public QFrame {
    Q_OBJECT
public:
    explicit TgroupTreeFr(QWidget *parent = nullptr);

    void Fill(TMainDBParamsV4 *root, bool showDisabled);
    void UpdateSelection();
    void Refresh();
    QTreeWidgetItem *FindGroupNode(const TGroup *group) const;
    void SelectGroup(TGroup *group, bool edit);
    void ExpandGroup(TGroup *group);
    // Whether the node texts can be edited now.
    bool ReadOnly() const { return readOnly_; }

    TMainDBParamsV4 *Root = nullptr;
    QTreeWidgetItem *PrevGroupNode = nullptr;
    QTreeWidgetItem *GroupNode = nullptr;
    QTreeWidgetItem *MemberNode = nullptr;
    TGroup *PrevGroup = nullptr;
    TGroup *SelectedGroup = nullptr;
    TDevGroup *SelectedMember = nullptr;
    bool NamesLocked = true;
    QTreeWidget *TreeV = nullptr;

signals:
    // The selection changed; the frame has already refreshed its selection fields.
    void TreeVChanged();
    // A group's name was edited; the frame has already renamed the group.
    void TreeVNameEdited();

private:
    void TreeVChange();
    void TreeVEdited();
    void RefreshGroupNode(QTreeWidgetItem *node, TGroup *group, bool showDisabled);

    bool filling_ = false;
    bool readOnly_ = true;
};

}  // namespace mervalo
