#include "configui/ui/DevSetFrame.h"

#include "common/Translate.h"
#include "configui/ui/DevSetSheetView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervalo {

TDevSetFr::TDevSetFr(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    NameLabel = new QLabel(Translate("Properties ..............."), this);
    NameLabel->setAlignment(Qt::AlignCenter);
    NameLabel->setAutoFillBackground(true);
    NameLabel->setForegroundRole(QPalette::HighlightedText);
    NameLabel->setBackgroundRole(QPalette::Highlight);
    layout->addWidget(NameLabel);
    propEditFr = new TDevSetSheetView(this);
    layout->addWidget(propEditFr, 1);
    ButtonPanel = new QFrame(this);
    auto *buttons = new QHBoxLayout(ButtonPanel);
    ApplyBT = new QPushButton(Translate("Apply"), ButtonPanel);
    RevertBT = new QPushButton(Translate("Revert"), ButtonPanel);
    buttons->addStretch();
    buttons->addWidget(ApplyBT);
    buttons->addWidget(RevertBT);
    layout->addWidget(ButtonPanel);
    ButtonPanel->hide();

    connect(ApplyBT, &QPushButton::clicked, this, [this] { ApplyBTClick(); });
    connect(RevertBT, &QPushButton::clicked, this, [this] { RevertBTClick(); });
    propEditFr->OnModified = [this] { Logic.SettingsChanged(true); };
    Logic.OnSheetChanged = [this] {
        propEditFr->ShowSheet(&Logic.Sheet);
        NameLabel->setText(Logic.Sheet.Title);
        RefreshButtons();
    };
    Logic.OnChangedState = [this](bool) { RefreshButtons(); };
    Logic.OnFinishEditing = [this] { propEditFr->FinishEditing(); };
    RefreshButtons();
}

void TDevSetFr::InitTexts() { propEditFr->setHeaderLabels({Translate("Properties"), Translate("Value")}); }

void TDevSetFr::RefreshButtons() {
    ApplyBT->setEnabled(Logic.Changed);
    RevertBT->setEnabled(Logic.Changed);
    if (Logic.ShownKind == TDevSetLogic::ShownNothing) NameLabel->setText(Translate("Properties"));
}

void TDevSetFr::FinishEditing() { propEditFr->FinishEditing(); }

void TDevSetFr::SetEditingAllowed(bool on) {
    ButtonPanel->setVisible(on);
    propEditFr->SetEditingAllowed(on);
}

}  // namespace mervalo
