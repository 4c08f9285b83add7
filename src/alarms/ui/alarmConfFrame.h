#pragma once
// The "Alarms" configuration page: the defined alarms with their names and descriptions. Its
// add, replace and delete controls are hidden from creation on, so the page lists the alarms
// read-only; the handlers stay whole and store what they change.

#include "ports/FrameInterfaces.h"

#include <QFrame>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace mervalo {

class UserDialogs;
class TalarmListModel;

class TAlarmConfFr : public QFrame, public IAlarmFrame {
    Q_OBJECT
public:
    // dialogs: where error boxes go (null: the process-wide dialogs).
    explicit TAlarmConfFr(UserDialogs *dialogs = nullptr, QWidget *parent = nullptr);

    void InitTexts();
    void BindParams(TMainDBParamsV4 *root);
    void VSTChange();
    void alAddBtClick();
    void alChBtClick();
    void alDelBtClick();

    // IAlarmFrame
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }

    // The message an editing result gives, or empty for none.
    static QString ResultMessage(int result);

    TMainDBParamsV4 *Root = nullptr;
    QGroupBox *alarmStateGB = nullptr;
    QTreeView *VST = nullptr;
    QWidget *Panel = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *alNameED = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *alDescED = nullptr;
    QPushButton *alAddBt = nullptr;
    QPushButton *alChBt = nullptr;
    QPushButton *alDelBt = nullptr;

private:
    int SelectedRow() const;
    void Refresh();
    void StoreAlarms();
    void ShowResult(int result);

    TalarmListModel *model_ = nullptr;
    UserDialogs *dialogs_;
};

}  // namespace mervalo
