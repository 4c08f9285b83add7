/*
 * Builds the channel settings frame and wires it to its TDevSetLogic. Whenever the logic's sheet
 * changes, it is copied into the property editor's categories. Each edit copies the editor's
 * values back into the sheet before the logic is told whether anything changed. Apply and Revert
 * are forwarded to the logic, and both buttons are enabled only while its Changed flag is set. The
 * button panel stays hidden until SetEditingAllowed(true).
 */
#include "configui/ui/DevSetFrame.h"

#include "common/Translate.h"
#include "configui/ui/propEditFrame.h"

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
    propEditFr = new TpropEditFr(this);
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
    propEditFr->OnModified = [this](bool changed) {
        // TakeValues runs first, so the sheet already holds the edited values when the logic hears
        // of the change.
        TakeValues();
        Logic.SettingsChanged(changed);
    };
    Logic.OnSheetChanged = [this] {
        ShowSheet();
        // The title is set after the sheet is shown; RefreshButtons then replaces it with
        // "Properties" when nothing is shown.
        NameLabel->setText(Logic.Sheet.Title);
        RefreshButtons();
    };
    Logic.OnChangedState = [this](bool) { RefreshButtons(); };
    Logic.OnFinishEditing = [this] { FinishEditing(); };
    // Brings both buttons in line with the logic's initial Changed flag.
    RefreshButtons();
}

void TDevSetFr::InitTexts() { propEditFr->InitTexts(); }

void TDevSetFr::ShowSheet() {
    propEditFr->Clear();
    for (const TPropCategory &c : Logic.Sheet.Categories) {
        TrootLevelEl category{c.Caption, {}};
        for (const TPropSetting &s : c.Settings) {
            TpropTreeEl el;
            el.Kind = static_cast<std::uint8_t>(s.Kind);
            el.Value = s.Value;
            el.Name = s.Name;
            // The setting's name serves as its caption too.
            el.Caption = s.Name;
            // Choices and Flags are paired by position: each choice takes the flag word at the
            // same index, so Flags needs at least as many entries as Choices.
            for (int i = 0; i < s.Choices.size(); ++i)
                el.Choices.push_back({static_cast<std::uint32_t>(s.Flags[static_cast<std::size_t>(i)]), s.Choices[i]});
            category.Settings.push_back(std::move(el));
        }
        propEditFr->Categories.push_back(std::move(category));
    }
    propEditFr->Rebuild();
}

void TDevSetFr::TakeValues() {
    auto &categories = propEditFr->Categories;
    // Walks editor and sheet in parallel and stops at the shorter of each. Both follow the order
    // that ShowSheet built from the sheet.
    for (std::size_t c = 0; c < categories.size() && c < Logic.Sheet.Categories.size(); ++c) {
        auto &settings = Logic.Sheet.Categories[c].Settings;
        for (std::size_t i = 0; i < categories[c].Settings.size() && i < settings.size(); ++i) {
            const TpropTreeEl &el = categories[c].Settings[i];
            TPropSetting &s = settings[i];
            if (s.Kind != kPropCheckList) {
                s.Value = el.Value;
                continue;
            }
            // A checked list: the ticked choices are the value.
            QStringList names;
            for (std::size_t k = 0; k < el.Choices.size() && k < s.Flags.size(); ++k) {
                const bool checked = el.Choices[k].Flags & kChoiceSelected;
                s.Flags[k] = checked ? (s.Flags[k] | kChoiceChecked) : (s.Flags[k] & ~kChoiceChecked);
                if (checked) names << el.Choices[k].Text;
            }
            s.Value = names.join(QLatin1Char(','));
        }
    }
}

void TDevSetFr::RefreshButtons() {
    ApplyBT->setEnabled(Logic.Changed);
    RevertBT->setEnabled(Logic.Changed);
    if (Logic.ShownKind == TDevSetLogic::ShownNothing) NameLabel->setText(Translate("Properties"));
}

void TDevSetFr::FinishEditing() {
    // Closing the open editor first lets its value reach the editor's categories, which TakeValues
    // then copies into the sheet.
    propEditFr->FinishEditing();
    TakeValues();
}

void TDevSetFr::SetEditingAllowed(bool on) {
    // Outside editing, Apply and Revert are hidden and the editor is switched over as well.
    ButtonPanel->setVisible(on);
    propEditFr->SetEditingAllowed(on);
}

}  // namespace mervalo
