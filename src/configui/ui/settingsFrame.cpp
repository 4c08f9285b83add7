/*
 * Builds the Settings page as a property-edit frame above a row of buttons, and moves settings
 * between that frame's Categories and Root->Params through tree_. BindParams (or SetRoot) must
 * come before Apply does anything, because every value is read from and written to the bound root.
 * The edit frame's OnModified drives the enabled state of Apply and Revert. Advanced mode switches
 * editing and the button row together. Apply takes the open edit, writes and stores the values,
 * reports any notes and any values the server's definitions will set back, then has the page
 * reloaded.
 */
#include "configui/ui/settingsFrame.h"

#include "acquisition/MeasureLog.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "configui/ui/propEditFrame.h"
#include "model/MainDBParamsV4.h"
#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervalo {

TsettingsFr::TsettingsFr(MainWindowPort *port, const QStringList &devices, QWidget *parent)
    : QFrame(parent), port_(port), tree_(QStringList{Translate("none")} + SerialPortChoices(devices), BaudChoices()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    propEditFr = new TpropEditFr(this);
    layout->addWidget(propEditFr, 1);
    ButtonPanel = new QWidget(this);
    auto *buttons = new QHBoxLayout(ButtonPanel);
    ApplyBT = new QPushButton(Translate("Apply"), ButtonPanel);
    revertBT = new QPushButton(Translate("Revert"), ButtonPanel);
    btnTestGSM = new QPushButton(Translate("Test GSM1"), ButtonPanel);
    btnTestEmail = new QPushButton(Translate("Test e-mail"), ButtonPanel);
    // There is no e-mail or GSM notification in this system.
    btnTestGSM->setEnabled(false);
    btnTestEmail->setEnabled(false);
    buttons->addWidget(ApplyBT);
    buttons->addWidget(revertBT);
    buttons->addStretch(1);
    buttons->addWidget(btnTestGSM);
    buttons->addWidget(btnTestEmail);
    layout->addWidget(ButtonPanel);
    connect(ApplyBT, &QPushButton::clicked, this, [this] { ApplyBTClick(); });
    connect(revertBT, &QPushButton::clicked, this, [this] { revertBTClick(); });
    connect(btnTestGSM, &QPushButton::clicked, this, [this] { btnTestGSMClick(); });
    connect(btnTestEmail, &QPushButton::clicked, this, [this] { btnTestEmailClick(); });

    // Every change the edit frame reports goes to OnModified, which sets Apply and Revert from it;
    // the call below starts both disabled.
    propEditFr->OnModified = [this](bool m) { OnModified(m); };
    OnModified(false);
    // The page starts outside advanced mode, so nothing can be edited and the buttons are hidden
    // until the host switches the mode on.
    SetAdvancedMode(false);
    // With no root bound yet, InitTexts fills only the rows and their texts; values arrive when
    // BindParams runs.
    InitTexts();
}

void TsettingsFr::InitTexts() {
    propEditFr->InitTexts();
    // The categories are emptied before the tree refills them with the translated texts, and
    // LoadValues then puts the values back into the new rows.
    propEditFr->Clear();
    tree_.InitTexts(propEditFr->Categories);
    LoadValues();
}

void TsettingsFr::BindParams(TMainDBParamsV4 *root) {
    Root = root;
    LoadValues();
}

void TsettingsFr::LoadValues() {
    // Refills the rows only when none exist, so values loaded below always have rows to land in.
    if (propEditFr->Categories.empty()) tree_.InitTexts(propEditFr->Categories);
    // Without a bound root the rows keep whatever values they hold, and only the tree view is
    // rebuilt.
    if (Root) tree_.LoadValues(propEditFr->Categories, Root->Params);
    propEditFr->Rebuild();
}

// The process-wide port is looked up at call time, because the main program sets it only after the
// pages are built.
MainWindowPort *TsettingsFr::Port() const { return port_ ? port_ : MainPort(); }

void TsettingsFr::ApplyBTClick() {
    if (!Root) return;
    // The open editor's text must reach Categories before ApplyValues reads them, or the last edit
    // would be lost.
    propEditFr->FinishEditing();
    const QStringList notes = tree_.ApplyValues(propEditFr->Categories, Root->Params, HiSpeedLog);
    TsettingsTree::Store(Root->Params, Root->Store());
    // Values the server's definitions give are taken from it again at every log-on: say which
    // ones this Apply set otherwise, so they do not revert unnoticed.
    QStringList overridden;
    if (Root->Params.Served) {
        Root->Params.LocallyApplied = true;
        // LocallyApplied marks the values as set here. The list names each value that differs from
        // what the server served.
        overridden = ParamDifferences(Root->Params.Values(), *Root->Params.Served);
    }
    if (measureLog_) measureLog_->ApplyRasters();
    // Clearing before the reload lets the reloaded rows start unmodified, with Apply and Revert
    // disabled.
    ClearChanged();
    // The main window makes every page, this one too, show what is stored now.
    if (MainWindowPort *port = Port()) port->SettingsLoaded(Root);
    else LoadValues();
    // The restart is requested only after the rasters are applied and the page shows the stored
    // values.
    if (measureLog_) measureLog_->RequestRestart();
    if (!notes.isEmpty()) {
        for (const QString &note : notes) LogError(note);
        if (UserDialogs *dialogs = Dialogs())
            dialogs->MessageBox(Translate("Settings"), notes.join(u'\n'), TMsgIcon::Warning);
    }
    if (!overridden.isEmpty()) {
        Log(Translate("Settings applied here; the server's definitions set them back at the next log-on: %1")
                .arg(overridden.join(QStringLiteral("; "))));
        if (UserDialogs *dialogs = Dialogs())
            dialogs->MessageBox(Translate("Settings"),
                                Translate("The settings are applied on this terminal only. The server's definitions "
                                          "set these values back at the next log-on:\n\n%1")
                                    .arg(overridden.join(u'\n')),
                                TMsgIcon::Information);
    }
}

void TsettingsFr::revertBTClick() {
    // Revert discards the edits by loading the rows again from Root->Params.
    ClearChanged();
    LoadValues();
}

bool TsettingsFr::Changed() const { return propEditFr->Modified; }

void TsettingsFr::ClearChanged() {
    propEditFr->Modified = false;
    OnModified(false);
}

void TsettingsFr::SetAdvancedMode(bool on) {
    propEditFr->SetEditingAllowed(on);
    // Outside advanced mode the buttons are hidden as well, so edits cannot be applied until the
    // mode returns.
    ButtonPanel->setVisible(on);
}

void TsettingsFr::OnModified(bool modified) {
    ApplyBT->setEnabled(modified);
    revertBT->setEnabled(modified);
}

}  // namespace mervalo
