#pragma once
// The channel settings frame: the property sheet of the object selected in the device tree,
// with Apply and Revert in advanced mode. The logic (configui/DevSetLogic) does the work; this
// frame shows its sheet in the property tree editor and passes the operator's edits and buttons
// to it.

#include "configui/DevSetLogic.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace mervalo {

class TpropEditFr;

class TDevSetFr : public QFrame {
    Q_OBJECT
public:
    explicit TDevSetFr(QWidget *parent = nullptr);

    void InitTexts();
    void Bind(TMainDBParamsV4 *root) { Logic.Bind(root); }
    void ShowUnit(TUnitV4 *unit) { Logic.ShowUnit(unit); }
    void ShowInput(TInUnitV4 *channel) { Logic.ShowInput(channel); }
    void ShowOutput(TOutUnitV4 *output) { Logic.ShowOutput(output); }
    void ShowAlarmUnit(TAlarmUnitV4 *alarmUnit) { Logic.ShowAlarmUnit(alarmUnit); }
    void ShowNothing() { Logic.ShowNothing(); }
    void RefreshButtons();
    // Ends an open edit; its value reaches the sheet.
    void FinishEditing();
    void SetEditingAllowed(bool on);

    void ApplyBTClick() { Logic.Apply(); }
    void RevertBTClick() { Logic.Revert(); }

    TDevSetLogic Logic;
    QLabel *NameLabel = nullptr;
    QFrame *ButtonPanel = nullptr;
    QPushButton *ApplyBT = nullptr;
    QPushButton *RevertBT = nullptr;
    TpropEditFr *propEditFr = nullptr;

private:
    // The sheet into the editor, and the editor's values back into the sheet.
    void ShowSheet();
    void TakeValues();
};

}  // namespace mervalo
