/*
 * Drives the settings page. It keeps one item of each kind and the single shared Sheet, and
 * ShownKind records which item the sheet belongs to. Each Show call first settles pending edits
 * through AskToSave, then points the item at the new object, builds and fills the sheet, clears
 * the changed state and fires the callbacks. Apply writes the sheet back through the shown item,
 * reports a refusal in the log and a dialog, then refreshes the main window, optionally stores the
 * unit and refills.
 */
#include "configui/DevSetLogic.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"

namespace mervalo {

TDevSetLogic::TDevSetLogic() = default;

// An injected port or dialog service is preferred; otherwise the process-wide one is used.
MainWindowPort *TDevSetLogic::Port() const { return port_ ? port_ : MainPort(); }
UserDialogs *TDevSetLogic::Ask() const { return dialogs_ ? dialogs_ : Dialogs(); }

TcommonItem *TDevSetLogic::Shown() {
    switch (ShownKind) {
    case ShownInput:
        return &InputItem;
    case ShownUnit:
        return &UnitItem;
    case ShownOutput:
        return &OutputItem;
    case ShownAlarmUnit:
        return &AlarmUnitItem;
    default:
        // ShownNothing yields null, so Apply returns false and Refill only notifies.
        return nullptr;
    }
}

void TDevSetLogic::Show(TcommonItem &item) {
    // The sheet is built for each object: its messages, channels and alarms are the object's own.
    item.Build(Sheet);
    // Build runs first because ShowValues reads the indices Build fills.
    ShownKind = item.Kind();
    item.ShowValues(Sheet);
    SettingsChanged(false);
    if (OnSheetChanged) OnSheetChanged();
}

void TDevSetLogic::ShowUnit(TUnitV4 *unit) {
    // Settled before repointing, since Apply and Revert act on the item's current object.
    AskToSave();
    UnitItem.Unit = unit;
    Show(UnitItem);
}

void TDevSetLogic::ShowInput(TInUnitV4 *channel) {
    AskToSave();
    InputItem.Channel = channel;
    Show(InputItem);
}

void TDevSetLogic::ShowOutput(TOutUnitV4 *output) {
    AskToSave();
    OutputItem.Output = output;
    Show(OutputItem);
}

void TDevSetLogic::ShowAlarmUnit(TAlarmUnitV4 *alarmUnit) {
    AskToSave();
    AlarmUnitItem.AlarmUnit = alarmUnit;
    Show(AlarmUnitItem);
}

void TDevSetLogic::ShowNothing() {
    ShownKind = ShownNothing;
    Sheet = {};
    Sheet.Title = Translate("Properties");
    SettingsChanged(false);
    if (OnSheetChanged) OnSheetChanged();
}

void TDevSetLogic::SettingsChanged(bool changed) {
    Changed = changed;
    if (OnChangedState) OnChangedState(changed);
}

void TDevSetLogic::AskToSave() {
    if (!Changed) return;
    UserDialogs *dialogs = Ask();
    const TMsgButton answer =
        dialogs ? dialogs->MessageBox(QString(), Translate("Device settings have been changed. Do you want to save changes?"),
                                      TMsgIcon::Question, MB_YES | MB_NO | MB_CANCEL)
                : MB_CANCEL;
    if (answer == MB_YES)
        Apply();
    else if (answer == MB_NO)
        Revert();
    else
        SettingsChanged(false);  // Cancel keeps nothing
}

void TDevSetLogic::Refill() {
    if (TcommonItem *item = Shown()) item->ShowValues(Sheet);
    if (OnSheetChanged) OnSheetChanged();
}

bool TDevSetLogic::Apply() {
    // Lets the editor commit a value still being typed into Sheet before it is read.
    if (OnFinishEditing) OnFinishEditing();
    TcommonItem *item = Shown();
    if (!item) return false;
    QString error;
    // A refusal leaves Changed set and the object untouched.
    if (!item->ApplyToObject(Sheet, error)) {
        LogError(error);
        if (UserDialogs *dialogs = Ask()) dialogs->MessageBox(Translate("Error"), error, TMsgIcon::Error);
        return false;
    }
    SettingsChanged(false);
    MainWindowPort *port = Port();
    if (Root) Root->Groups.PurgeDeletedChannels();
    if (port && Root) port->DefinitionsLoaded(Root);
    if (StoreOnApply) item->Store();
    SettingsChanged(false);
    Refill();
    if (Root) Root->Groups.PurgeDeletedChannels();
    if (port && Root) port->InstallListChanged(Root);
    return true;
}

void TDevSetLogic::Revert() {
    if (OnFinishEditing) OnFinishEditing();
    // Values come back from the object, but Build is not rerun, so the sheet's layout stays.
    SettingsChanged(false);
    Refill();
}

}  // namespace mervalo
