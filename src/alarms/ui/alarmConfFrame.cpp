/*
 * Builds the alarms page: a tree view over TalarmListModel and a panel for editing name and
 * description with add, replace and delete buttons, the panel being hidden once built. BindParams
 * sets Root, and until then every handler does nothing. A successful edit changes Root->Alarms,
 * refreshes the model's copy, and then writes the definitions to the main database. A change of
 * the current row copies the selected alarm into the edit fields.
 */
#include "alarms/ui/alarmConfFrame.h"

#include "alarms/ui/AlarmListModel.h"
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "ports/UserDialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace mervalo {

TAlarmConfFr::TAlarmConfFr(UserDialogs *dialogs, QWidget *parent) : QFrame(parent), dialogs_(dialogs) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    alarmStateGB = new QGroupBox(Translate("Defined alarms"), this);
    auto *gbLayout = new QVBoxLayout(alarmStateGB);
    VST = new QTreeView(alarmStateGB);
    model_ = new TalarmListModel(this);
    VST->setModel(model_);
    VST->setRootIsDecorated(false);
    VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    VST->setSelectionMode(QAbstractItemView::SingleSelection);
    VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VST->setAllColumnsShowFocus(true);
    VST->setColumnWidth(0, 150);
    VST->header()->setStretchLastSection(true);
    gbLayout->addWidget(VST);
    layout->addWidget(alarmStateGB, 1);

    Panel = new QWidget(this);
    auto *panelLayout = new QHBoxLayout(Panel);
    Label1 = new QLabel(Translate("Name"), Panel);
    alNameED = new QLineEdit(Panel);
    Label2 = new QLabel(Translate("Description"), Panel);
    alDescED = new QLineEdit(Panel);
    alAddBt = new QPushButton(Translate("Add"), Panel);
    alAddBt->setDefault(true);
    alChBt = new QPushButton(Translate("Replace"), Panel);
    alDelBt = new QPushButton(Translate("Delete"), Panel);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, alNameED, Label2, alDescED, alAddBt, alChBt, alDelBt})
        panelLayout->addWidget(w);
    layout->addWidget(Panel);

    connect(alAddBt, &QPushButton::clicked, this, [this] { alAddBtClick(); });
    connect(alChBt, &QPushButton::clicked, this, [this] { alChBtClick(); });
    connect(alDelBt, &QPushButton::clicked, this, [this] { alDelBtClick(); });
    connect(VST->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { VSTChange(); });

    // The column headers come from the model's headerData, so their texts are set there and not on
    // the view.
    InitTexts();
    // The page lists the alarms only.
    for (QWidget *w : std::initializer_list<QWidget *>{alAddBt, alChBt, alDelBt, alDescED, alNameED, Label1, Label2})
        w->hide();
}

void TAlarmConfFr::InitTexts() { model_->SetHeaderTexts(Translate("Name"), Translate("Description")); }

void TAlarmConfFr::BindParams(TMainDBParamsV4 *root) {
    Root = root;
    Refresh();
}

// Result codes not listed here, kOk among them, give an empty text, for which ShowResult shows
// nothing.
QString TAlarmConfFr::ResultMessage(int result) {
    switch (result) {
    case TalarmsList::kNameEmpty:
        return Translate("Alarm name can not be empty.");
    case TalarmsList::kNameUsed:
        return Translate("Alarm with this name already exist");
    case TalarmsList::kIdUsedOrMissing:
        return Translate("Alarm with this identifer already exist");
    default:
        return {};
    }
}

int TAlarmConfFr::SelectedRow() const {
    const QModelIndex cur = VST->currentIndex();
    // The current index alone is not enough: its row must also be selected, otherwise -1 is
    // returned, which AlarmAt turns into null.
    return cur.isValid() && VST->selectionModel()->isRowSelected(cur.row(), {}) ? cur.row() : -1;
}

void TAlarmConfFr::Refresh() {
    model_->Refresh(Root ? &Root->Alarms : nullptr);
    // The model reset clears the view's selection, so this refills or empties the editors from
    // whatever row is still selected.
    VSTChange();
}

void TAlarmConfFr::StoreAlarms() {
    if (Root) Root->MainDB.WriteAlarmDefinitions(Root->Alarms);
}

void TAlarmConfFr::ShowResult(int result) {
    const QString text = ResultMessage(result);
    // Falls back to the shared dialogs when none were given to the constructor; with neither
    // available, no message is shown.
    UserDialogs *dialogs = dialogs_ ? dialogs_ : Dialogs();
    if (!text.isEmpty() && dialogs) ShowError(*dialogs, Translate("Alarm creation error"), text);
}

void TAlarmConfFr::VSTChange() {
    const Talarm *a = Root ? model_->AlarmAt(SelectedRow()) : nullptr;
    alNameED->setText(a ? a->AlarmName : QString());
    alDescED->setText(a ? a->AlarmDesc : QString());
}

void TAlarmConfFr::alAddBtClick() {
    if (!Root) return;
    // On a failed add nothing is refreshed or stored, so the database keeps the previous
    // definitions.
    const int r = Root->Alarms.AddAlarm(alNameED->text(), alDescED->text());
    if (r != TalarmsList::kOk) {
        ShowResult(r);
        return;
    }
    Refresh();
    StoreAlarms();
}

void TAlarmConfFr::alChBtClick() {
    const Talarm *a = Root ? model_->AlarmAt(SelectedRow()) : nullptr;
    if (!a) return;
    const int r = Root->Alarms.ChangeAlarm(a->AlarmId, alNameED->text(), alDescED->text());
    // Only name errors are reported; any other non-ok result returns without a message and without
    // storing.
    if (r == TalarmsList::kNameEmpty || r == TalarmsList::kNameUsed) {
        ShowResult(r);
        return;
    }
    if (r != TalarmsList::kOk) return;
    // The row is read before Refresh because the reset clears the selection; it is put back
    // afterwards. The pointer a points into the old copy and must not be used after Refresh.
    const int row = SelectedRow();
    Refresh();
    VST->setCurrentIndex(model_->index(row, 0));
    StoreAlarms();
}

void TAlarmConfFr::alDelBtClick() {
    if (!Root) return;
    if (const Talarm *a = model_->AlarmAt(SelectedRow())) {
        // The result of the deletion is not checked; the list is refreshed and stored either way.
        Root->Alarms.DeleteAlarm(a->AlarmId);
        Refresh();
        StoreAlarms();
    }
    // Channels and alarm outputs still pointing at a deleted alarm let go of it.
    Root->Units.PurgeAlarms(Root->Alarms);
}

}  // namespace mervalo
