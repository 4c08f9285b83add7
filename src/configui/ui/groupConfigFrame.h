#pragma once
// The "Groups" configuration page: the measurement channels on the left, the groups with their
// members on the right. Its editing buttons are hidden whenever it updates them, so the page
// shows groups without letting the operator change them; the handlers stay whole and store
// what they change.

#include "ports/FrameInterfaces.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace mervalo {

class TinUnitListViewFr;
class TgroupTreeFr;
class MainWindowPort;

class TgroupConfigFr : public QFrame, public IGroupFrame {
    Q_OBJECT
public:
    // port: where WM_GROUPS_CHANGED goes; null for the process-wide one as it is when a group
    // changes (the main program sets it after building the pages).
    explicit TgroupConfigFr(MainWindowPort *port, QWidget *parent = nullptr);

    void BindParams(TMainDBParamsV4 *root) { Root = root; }
    void ReloadAll();
    void ReloadGroupTree();
    void UpdateButtons();
    // The current-values page's alarm confirmation button, which this page keeps hidden.
    void SetAlarmConfirmButton(QWidget *button);

    void AddGroupClick();
    void DelGroupClick();
    void AddToGroupClick();
    void RemFromGroupClick();
    void inUnitListViewFrListVChange();
    void groupTreeFrTreeVChange();
    void groupTreeFrTreeVEdited();

    // IGroupFrame
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }
    void ReloadUnits() override { ReloadAll(); }
    void ReloadGroups() override { ReloadGroupTree(); }

    TMainDBParamsV4 *Root = nullptr;
    QLabel *channelLabel = nullptr;
    TinUnitListViewFr *inUnitListViewFr = nullptr;
    QPushButton *AddToGroup = nullptr;
    QPushButton *RemFromGroup = nullptr;
    QLabel *GroupLabel = nullptr;
    TgroupTreeFr *groupTreeFr = nullptr;
    QPushButton *AddGroup = nullptr;
    QPushButton *DelGroup = nullptr;

private:
    MainWindowPort *Port() const;
    MainWindowPort *port_;
    QWidget *confirmAlarmBT_ = nullptr;
};

}  // namespace mervalo
