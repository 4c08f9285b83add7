/*
 * Builds the devices page as a single column. From top to bottom it holds a hidden data logger
 * label, a hidden warning box, the device configuration frame taking the spare height, and the
 * pending changes frame. Most IDevConfFrame calls are passed on to the device configuration frame
 * or to its channel settings frame. BindParams hands the same root to the tree and to the pending
 * changes list. ReloadUnits refills the tree, then refreshes the buttons and the pending list.
 */
#include "configui/ui/DevConfFrame.h"

#include "common/Translate.h"
#include "configui/ui/DevSetFrame.h"
#include "configui/ui/PendingChangesFrame.h"
#include "configui/ui/devConfigFrame.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervalo {

TDevConfFr::TDevConfFr(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RegistratorLabel = new QLabel(Translate("Data logger: NONE"), this);
    RegistratorLabel->hide();
    layout->addWidget(RegistratorLabel);
    WarningLB = new QLabel(this);
    WarningLB->setObjectName(QStringLiteral("WarningLB"));
    WarningLB->setWordWrap(true);
    // Plain text, so a refusal message containing markup characters shows exactly as received.
    WarningLB->setTextFormat(Qt::PlainText);
    WarningLB->setFrameShape(QFrame::StyledPanel);
    WarningLB->setStyleSheet(QStringLiteral("QLabel { color: #a00000; background: #fff3cd; padding: 4px; }"));
    WarningLB->hide();
    layout->addWidget(WarningLB);
    devPanel = new QFrame(this);
    auto *panel = new QVBoxLayout(devPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    devConfigFr = new TdevConfigFr(devPanel);
    panel->addWidget(devConfigFr);
    layout->addWidget(devPanel, 1);
    PendingChanges = new TPendingChangesFr(this);
    // Discarding pending changes reloads the page, the same as any other change of the
    // definitions.
    PendingChanges->OnDiscarded = [this] { ReloadUnits(); };
    layout->addWidget(PendingChanges);
    // Any Apply hides the last refusal; a new refusal shows again through ShowChangesRefused.
    connect(devConfigFr->DevSetFr->ApplyBT, &QPushButton::clicked, WarningLB, &QWidget::hide);
}

void TDevConfFr::ShowChangesRefused(const QString &text) {
    WarningLB->setText(text);
    WarningLB->show();
}

void TDevConfFr::InitTexts() { devConfigFr->DevSetFr->InitTexts(); }

void TDevConfFr::BindParams(TMainDBParamsV4 *root) {
    Root = root;
    devConfigFr->Bind(root, 0);
    PendingChanges->Bind(root);
}

void TDevConfFr::UpdateButtons() { devConfigFr->UpdateButtons(); }

void TDevConfFr::ReloadUnits() {
    // Every change of the definitions comes here: the tree merges, the selection stays.
    devConfigFr->FillTree();
    // The buttons are refreshed after the tree is refilled, so they follow its new state.
    devConfigFr->DevSetFr->RefreshButtons();
    UpdateButtons();
    PendingChanges->Refresh();
}

void TDevConfFr::SetMeasureLog(TMeasureLog *log) { devConfigFr->MeasureLog = log; }

void TDevConfFr::SetAdvancedMode(bool on) {
    AdvancedMode = on;
    devConfigFr->SetAdvancedMode(on);
}

void TDevConfFr::SetDataLoggerText(const QString &text) {
    RegistratorLabel->setText(text);
    RegistratorLabel->show();
}

// These channel settings calls go straight to the settings frame and its logic. Clearing the
// changed flag goes through SettingsChanged(false) rather than touching Changed directly.
bool TDevConfFr::ChannelSettingsChanged() const { return devConfigFr->DevSetFr->Logic.Changed; }
void TDevConfFr::ApplyChannelSettings() { devConfigFr->DevSetFr->ApplyBTClick(); }
void TDevConfFr::RevertChannelSettings() { devConfigFr->DevSetFr->RevertBTClick(); }
void TDevConfFr::ClearChannelSettingsChanged() { devConfigFr->DevSetFr->Logic.SettingsChanged(false); }

}  // namespace mervalo
