/*
 * Builds the device page: the unit tree from TinstDevFr on the left, above a button row that only
 * advanced mode shows, and the settings frame TDevSetFr on the right. Each change of the tree's
 * current node ends the open edit, rereads the selection into the tree frame's Sel* fields and
 * shows the matching object in the settings frame. The buttons and the popup menu are derived from
 * that same selection through DevButtons. Bind has to come before ReloadUnits, because the tree is
 * filled from Root's found or installed unit list. Remove and enable apply their change to Root
 * and then report it through the main window port.
 */
#include "configui/ui/devConfigFrame.h"

#include "acquisition/InstallLogic.h"
#include "acquisition/MeasureLog.h"
#include "common/Translate.h"
#include "configui/DevTreeItems.h"
#include "configui/ui/DevSetFrame.h"
#include "configui/ui/instDevFrame.h"
#include "model/MainDBParamsV4.h"
#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mervalo {

TdevConfigFr::TdevConfigFr(QWidget *parent) : QFrame(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(Splitter);

    Panel1 = new QFrame(Splitter);
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    instDevFr = new TinstDevFr(Panel1);
    left->addWidget(instDevFr, 1);
    AdvConfPanel = new QFrame(Panel1);
    auto *buttons = new QHBoxLayout(AdvConfPanel);
    DelButton = new QPushButton(Translate("Remove"), AdvConfPanel);
    NewButton = new QPushButton(Translate("Install devices"), AdvConfPanel);
    btnEnable = new QPushButton(Translate("Enable"), AdvConfPanel);
    DelButton->setEnabled(false);
    btnEnable->setEnabled(false);
    buttons->addWidget(DelButton);
    buttons->addWidget(NewButton);
    buttons->addWidget(btnEnable);
    left->addWidget(AdvConfPanel);
    // Stays hidden until SetAdvancedMode(true).
    AdvConfPanel->hide();

    DevSetFr = new TDevSetFr(Splitter);
    // Index 1 is the settings frame, so any extra width goes to it rather than to the tree.
    Splitter->setStretchFactor(1, 1);

    pmDevices = new QMenu(this);
    mniAdd = pmDevices->addAction(Translate("Install devices"));
    mniRemove = pmDevices->addAction(Translate("Remove"));
    mniEnable = pmDevices->addAction(Translate("Enable"));

    connect(instDevFr->TreeView, &QTreeWidget::currentItemChanged, this, [this] { instDevFrTreeViewChange(); });
    connect(instDevFr->TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu opens only in advanced mode and only when SetMenuAllowed has not turned it off.
        // The point arrives in viewport coordinates and is mapped to the screen.
        if (AdvancedMode && menuAllowed_) pmDevices->popup(instDevFr->TreeView->viewport()->mapToGlobal(at));
    });
    connect(NewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
    connect(DelButton, &QPushButton::clicked, this, [this] { DelButtonClick(); });
    connect(btnEnable, &QPushButton::clicked, this, [this] { btnEnableClick(); });
    connect(mniAdd, &QAction::triggered, this, [this] { NewButtonClick(); });
    connect(mniRemove, &QAction::triggered, this, [this] { DelButtonClick(); });
    connect(mniEnable, &QAction::triggered, this, [this] { btnEnableClick(); });
    // Sets the buttons for the empty selection before any fill.
    UpdateButtons();
}

// A null port or dialogs from SetPorts falls back to the process-wide one, looked up on each call.
MainWindowPort *TdevConfigFr::Port() const { return port_ ? port_ : MainPort(); }
UserDialogs *TdevConfigFr::Ask() const { return dialogs_ ? dialogs_ : Dialogs(); }

TUnitListV4 *TdevConfigFr::List() const {
    if (!Root) return nullptr;
    // A nonzero UseInstallList shows the units found by an installation instead of the installed
    // ones. Without Root there is no list, so the tree is emptied.
    return UseInstallList ? &Root->FoundUnits : &Root->Units;
}

void TdevConfigFr::Bind(TMainDBParamsV4 *root, std::uint8_t useInstallList) {
    Root = root;
    UseInstallList = useInstallList;
    DevSetFr->Bind(root);
    // Passes the ports as they are now, nulls included. A later SetPorts does not reach the
    // settings logic until Bind runs again.
    DevSetFr->Logic.SetPorts(port_, dialogs_);
}

void TdevConfigFr::ReloadUnits() {
    FillTree();
    // A refill can drop the current node together with its object, and the settings frame must not
    // keep showing that object.
    if (!instDevFr->TreeView->currentItem()) DevSetFr->ShowNothing();
    DevSetFr->RefreshButtons();
}

void TdevConfigFr::FillTree() { instDevFr->Fill(List()); }

void TdevConfigFr::instDevFrTreeViewChange() {
    // Ends any open edit while the previously selected object is still shown.
    DevSetFr->FinishEditing();
    instDevFr->UpdateSelection();
    UpdateButtons();
    // The most specific selection wins: an input, an output or an alarm output is shown before the
    // unit it belongs to.
    if (instDevFr->SelInput)
        DevSetFr->ShowInput(instDevFr->SelInput);
    else if (instDevFr->SelOutput)
        DevSetFr->ShowOutput(instDevFr->SelOutput);
    else if (instDevFr->SelAlarmUnit)
        DevSetFr->ShowAlarmUnit(instDevFr->SelAlarmUnit);
    else if (instDevFr->SelUnit)
        DevSetFr->ShowUnit(instDevFr->SelUnit);
    else
        DevSetFr->ShowNothing();
    DevSetFr->RefreshButtons();
}

void TdevConfigFr::UpdateButtons() {
    TDevSelection s;
    s.Unit = instDevFr->SelUnit;
    s.Input = instDevFr->SelInput;
    s.Output = instDevFr->SelOutput;
    s.AlarmUnit = instDevFr->SelAlarmUnit;
    const TDevButtons b = DevButtons(s);
    DelButton->setEnabled(b.RemoveEnabled);
    btnEnable->setEnabled(b.EnableEnabled);
    btnEnable->setText(b.EnableCaption);
    mniRemove->setVisible(DelButton->isEnabled());
    // isVisibleTo ignores whether AdvConfPanel itself is hidden, so the item follows the button's
    // own visibility and enabled state.
    mniEnable->setVisible(btnEnable->isVisibleTo(AdvConfPanel) && btnEnable->isEnabled());
    mniEnable->setText(b.EnableCaption);
}

void TdevConfigFr::SetAdvancedMode(bool on) {
    AdvancedMode = on;
    AdvConfPanel->setVisible(on);
    DevSetFr->SetEditingAllowed(on);
    UpdateButtons();
}

void TdevConfigFr::NewButtonClick() {
    // A first installation chooses its port on its own pages.
    if (Root && (Root->Params.Port != 0 || IsFirstInstallation(*Root))) {
        // A host's StartInstallation takes precedence. With neither it nor a measurement log,
        // nothing starts and no error is shown.
        if (StartInstallation)
            StartInstallation();
        else if (MeasureLog)
            MeasureLog->StartInstallation(InstallForm);
        return;
    }
    // Reached only when there is no port and this is not a first installation. With no dialogs at
    // all, nothing is shown.
    if (UserDialogs *d = Ask())
        d->MessageBox(Translate("Error!!"), Translate("There is no communication port defined!"), TMsgIcon::Error);
}

void TdevConfigFr::AfterChange() {
    // Reports Root to the main window after a change. With no port, the change goes unreported.
    if (MainWindowPort *port = Port()) port->DefinitionsLoaded(Root);
}

void TdevConfigFr::DelButtonClick() {
    TUnitV4 *unit = instDevFr->SelUnit;
    // Removal applies to a whole unit: a selected input or output channel blocks it, as does a
    // missing Root.
    if (!Root || !unit || instDevFr->SelInput || instDevFr->SelOutput) return;
    UserDialogs *d = Ask();
    // Any answer but Yes, or having no dialogs to ask with, leaves the unit in place.
    if (!d || d->MessageBox(Translate("Deleting"), Translate("Are you sure that You want to delete this unit?"),
                            TMsgIcon::Question, MB_YES | MB_NO) != MB_YES)
        return;
    RemoveUnit(*Root, *unit);
    AfterChange();
}

void TdevConfigFr::btnEnableClick() {
    TInUnitV4 *channel = instDevFr->SelInput;
    // Only a selected input channel can be toggled.
    if (!Root || !channel) return;
    ToggleChannelEnabled(*Root, *channel);
    AfterChange();
    // The tree may not have been refilled by a main window (tests, the installation form).
    FillTree();
    // Updates the button caption and the menu item text to match the channel's new state.
    UpdateButtons();
    // Returns focus to the tree so its keys work again after the click.
    instDevFr->TreeView->setFocus();
}

}  // namespace mervalo
