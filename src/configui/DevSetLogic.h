#pragma once
// The channel settings page without its widgets: which item is shown, the sheet it built, the
// unapplied-changes mark, asking to save before another object is shown, Apply and Revert. The
// frame (ui/DevSetFrame) mirrors the sheet in its property editor and reports edits back.
// GUI thread.

#include "configui/DevSetItems.h"

#include <functional>

namespace mervalo {

class MainWindowPort;
class UserDialogs;

class TDevSetLogic {
public:
    enum : int { ShownNothing = 0, ShownInput = 1, ShownUnit = 2, ShownOutput = 3, ShownAlarmUnit = 4 };

    TDevSetLogic();

    void Bind(TMainDBParamsV4 *root) { Root = root; }
    // Null: the process-wide ones.
    void SetPorts(MainWindowPort *port, UserDialogs *dialogs) { port_ = port, dialogs_ = dialogs; }

    void ShowUnit(TUnitV4 *unit);
    void ShowInput(TInUnitV4 *channel);
    void ShowOutput(TOutUnitV4 *output);
    void ShowAlarmUnit(TAlarmUnitV4 *alarmUnit);
    void ShowNothing();

    // The operator edited the sheet (or took the edits back).
    void SettingsChanged(bool changed);
    // Asks whether pending changes are saved; Yes applies, No reverts, Cancel keeps them.
    void AskToSave();
    // False when a value could not be taken (the error is shown); nothing is stored then.
    bool Apply();
    void Revert();

    TMainDBParamsV4 *Root = nullptr;
    int ShownKind = ShownNothing;
    TDevUnitItem UnitItem{Root};
    TInUnitItem InputItem{Root};
    TOutUnitItem OutputItem{Root};
    TAlarmUnitItem AlarmUnitItem{Root};
    bool Changed = false;
    bool StoreOnApply = true;
    TPropSheet Sheet;

    // Called whenever the sheet was rebuilt or refilled, so the editor shows it afresh.
    std::function<void()> OnSheetChanged;
    // Called when Changed turns, for the Apply and Revert buttons.
    std::function<void(bool)> OnChangedState;
    // Asked to end an edit in progress and put the editor's values into the sheet.
    std::function<void()> OnFinishEditing;

private:
    TcommonItem *Shown();
    void Show(TcommonItem &item);
    void Refill();
    MainWindowPort *Port() const;
    UserDialogs *Ask() const;

    MainWindowPort *port_ = nullptr;
    UserDialogs *dialogs_ = nullptr;
};

}  // namespace mervalo
