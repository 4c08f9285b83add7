#include "configui/ui/propEditFrame.h"

#include "common/Translate.h"
#include "configui/PropTreeModel.h"
#include "configui/ui/PropertyEditLink.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace mervalo {

TpropEditFr::TpropEditFr(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VST = new QTreeView(this);
    VST->setObjectName(QStringLiteral("VST"));
    model_ = new TpropTreeModel(this);
    link_ = new TPropertyEditLink(model_, this);
    VST->setModel(model_);
    VST->setItemDelegate(link_);
    VST->setIndentation(19);
    VST->setUniformRowHeights(true);
    VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    VST->setSelectionMode(QAbstractItemView::SingleSelection);
    VST->setEditTriggers(QAbstractItemView::NoEditTriggers);  // the frame opens editors itself
    VST->setAllColumnsShowFocus(true);
    VST->header()->setMinimumSectionSize(50);
    VST->header()->setStretchLastSection(true);
    VST->setColumnWidth(0, 170);
    layout->addWidget(VST);

    link_->OnEditorChanged = [this] { SetModified(); };
    link_->OnMoveRow = [this](int delta) { MoveRow(delta); };
    connect(model_, &TpropTreeModel::SettingEdited, this, [this] { SetModified(); });
    connect(VST->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { VSTChange(current); });
    InitTexts();
}

TpropEditFr::~TpropEditFr() {
    // The tree and its open editor go while Categories still lives: the base destructor would
    // otherwise move the focus off the editor after Categories is freed, and the editor would
    // write its text into it. The host may be half destroyed, so it hears nothing of this.
    OnModified = nullptr;
    link_->OnEditorChanged = nullptr;
    link_->OnMoveRow = nullptr;
    disconnect(model_, nullptr, this, nullptr);
    link_->EndEdit(false);
    delete VST;
    VST = nullptr;
}

void TpropEditFr::InitTexts() { model_->SetHeaderTexts(Translate("Properties"), Translate("Value")); }

void TpropEditFr::Clear() {
    link_->EndEdit(false);
    Categories.clear();
    model_->SetCategories(nullptr);
    model_->Rebuild();
}

void TpropEditFr::Rebuild() {
    rebuilding_ = true;
    link_->EndEdit(false);
    model_->SetCategories(&Categories);
    model_->Rebuild();
    VST->expandAll();
    // The names take the room their language needs; the starting width fits English only.
    const int before = VST->header()->sectionSize(0);
    VST->resizeColumnToContents(0);
    VST->setColumnWidth(0, std::max({before, 150, VST->header()->sectionSize(0)}));
    rebuilding_ = false;
    Modified = false;
    if (OnModified) OnModified(false);
}

void TpropEditFr::SetEditingAllowed(bool on) {
    EditingAllowed = on;
    model_->SetEditingAllowed(on);
    link_->EndEdit(false);
}

void TpropEditFr::FinishEditing() {
    link_->EndEdit(true);
    Modified = false;
}

void TpropEditFr::SelectSetting(int category, int row) {
    const QModelIndex idx = model_->index(row, 0, model_->index(category, 0));
    if (idx.isValid()) VST->setCurrentIndex(idx);
}

QWidget *TpropEditFr::ActiveEditor() const { return link_->Editor(); }

void TpropEditFr::VSTChange(const QModelIndex &current) {
    if (rebuilding_) return;
    // Leaving the row ends its edit, taking the text.
    if (link_->Editor() && link_->EditedIndex().row() != current.row()) link_->EndEdit(true);
    if (link_->Editor() && link_->EditedIndex().parent() != current.parent()) link_->EndEdit(true);
    if (!model_->IsSetting(current)) return;
    // Opened from the event loop, after the tree has finished its own selection work.
    const QPersistentModelIndex row(current.siblingAtColumn(1));
    QMetaObject::invokeMethod(this, [this, row] { OpenEditor(row); }, Qt::QueuedConnection);
}

void TpropEditFr::OpenEditor(const QPersistentModelIndex &row) {
    if (!row.isValid() || VST->currentIndex().row() != row.row() || VST->currentIndex().parent() != row.parent()) return;
    if (!model_->CanEdit(row)) return;
    VST->scrollTo(row);
    VST->edit(row);
    if (QWidget *editor = link_->Editor()) editor->setFocus();
}

void TpropEditFr::MoveRow(int delta) {
    const QModelIndex current = VST->currentIndex().siblingAtColumn(0);
    const QModelIndex next = delta < 0 ? VST->indexAbove(current) : VST->indexBelow(current);
    VST->setFocus();
    if (next.isValid()) VST->setCurrentIndex(next);
}

void TpropEditFr::SetModified() {
    Modified = true;
    if (OnModified) OnModified(true);
}

}  // namespace mervalo
