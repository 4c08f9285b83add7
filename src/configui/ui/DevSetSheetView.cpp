/*
 * Shows a TPropSheet in a two-column tree: bold category branches, with child rows holding each
 * setting's name and value. Each row is tagged with its category and setting index in custom data
 * roles. A delegate on the value column picks the editor from the setting's kind. Committed edits
 * come back through itemChanged, which writes the text into the sheet and calls OnModified. The
 * filling_ flag keeps rebuilds from being taken as edits. Editing is switched for the whole view
 * through edit triggers and row flags, and each switch rebuilds the rows.
 */
#include "configui/ui/DevSetSheetView.h"

#include "common/Translate.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>

namespace mervalo {

namespace {

// Both roles are set on column 0 of setting rows only; category branches have neither, which is
// how SettingOf tells the two apart.
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// Editors by kind; the view decides whether a row may be edited at all.
class SheetDelegate : public QStyledItemDelegate {
public:
    // The callback maps a model index to its setting, so the delegate needs no direct access to
    // the view's sheet.
    SheetDelegate(TDevSetSheetView *view, std::function<TPropSetting *(const QModelIndex &)> setting)
        : QStyledItemDelegate(view), setting_(std::move(setting)) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const TPropSetting *s = setting_(index);
        // A category branch, or a view without a sheet, gets no editor.
        if (!s) return nullptr;
        switch (s->Kind) {
        case PropKind::FixedList: {
            auto *box = new QComboBox(parent);
            box->addItems(s->Choices);
            return box;
        }
        case PropKind::CheckedList: {
            auto *list = new QListWidget(parent);
            for (const QString &c : s->Choices) {
                auto *item = new QListWidgetItem(c, list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            // About 18 pixels per line, for the choices plus one, capped at 8 lines: 3 choices
            // give 72 pixels and 12 choices give 144.
            list->setMinimumHeight(std::min<int>(8, static_cast<int>(s->Choices.size()) + 1) * 18);
            return list;
        }
        case PropKind::ReadOnly:
            return nullptr;
        default:
            // Any other kind gets the standard editor for the item's text.
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        const QString value = index.data(Qt::EditRole).toString();
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // A value not among the choices makes findText return -1, which leaves the box with no
            // selection.
            box->setCurrentIndex(box->findText(value));
        } else if (auto *list = qobject_cast<QListWidget *>(editor)) {
            // The value is read as a comma list: "A,C" ticks A and C, and an empty value leaves
            // every tick off.
            const QStringList checked = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(checked.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // The chosen text, not its index, becomes the value.
            model->setData(index, box->currentText());
        } else if (auto *list = qobject_cast<QListWidget *>(editor)) {
            QStringList checked;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->checkState() == Qt::Checked) checked << list->item(i)->text();
            // The ticked texts are joined in list order; with none ticked the value is empty.
            model->setData(index, checked.join(QLatin1Char(',')));
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

private:
    std::function<TPropSetting *(const QModelIndex &)> setting_;
};

}  // namespace

TDevSetSheetView::TDevSetSheetView(QWidget *parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({Translate("Properties"), Translate("Value")});
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // No editing at all until SetEditingAllowed(true).
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 1 only; the names in column 0 never get this delegate.
    setItemDelegateForColumn(1, new SheetDelegate(this, [this](const QModelIndex &index) {
                                 return SettingOf(itemFromIndex(index));
                             }));
    connect(this, &QTreeWidget::itemChanged, this, &TDevSetSheetView::ItemChanged);
}

TPropSetting *TDevSetSheetView::SettingOf(QTreeWidgetItem *item) const {
    if (!item || !sheet_ || !item->data(0, kIndexRole).isValid()) return nullptr;
    const int c = item->data(0, kCategoryRole).toInt(), i = item->data(0, kIndexRole).toInt();
    // Indexes outside the current sheet give nullptr rather than a bad reference.
    if (c < 0 || c >= static_cast<int>(sheet_->Categories.size())) return nullptr;
    auto &settings = sheet_->Categories[c].Settings;
    return i >= 0 && i < static_cast<int>(settings.size()) ? &settings[i] : nullptr;
}

void TDevSetSheetView::ShowSheet(TPropSheet *sheet) {
    // Set before any rows change: setData and setFont on rows already in the tree fire
    // itemChanged, which must not count as an operator edit.
    filling_ = true;
    sheet_ = sheet;
    clear();
    // A null sheet leaves the view empty and without a sheet.
    if (sheet) {
        for (int c = 0; c < static_cast<int>(sheet->Categories.size()); ++c) {
            const TPropCategory &cat = sheet->Categories[c];
            auto *branch = new QTreeWidgetItem(this, {cat.Caption});
            QFont bold = branch->font(0);
            bold.setBold(true);
            branch->setFont(0, bold);
            for (int i = 0; i < static_cast<int>(cat.Settings.size()); ++i) {
                const TPropSetting &s = cat.Settings[i];
                auto *row = new QTreeWidgetItem(branch, {s.Name, s.Value});
                row->setData(0, kCategoryRole, c);
                row->setData(0, kIndexRole, i);
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                // Rows are editable only in editing mode, and never for read-only settings; the
                // delegate also makes no editor for those.
                if (editing_ && s.Kind != PropKind::ReadOnly) flags |= Qt::ItemIsEditable;
                row->setFlags(flags);
            }
        }
        expandAll();
    }
    filling_ = false;
}

void TDevSetSheetView::SetEditingAllowed(bool on) {
    editing_ = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed
                       : QAbstractItemView::NoEditTriggers);
    // Rebuilding applies the new mode to every row's editable flag.
    ShowSheet(sheet_);
}

void TDevSetSheetView::FinishEditing() {
    // Only an editor on the current index is committed. commitData runs the delegate's
    // setModelData, whose setData fires itemChanged and so reaches the sheet.
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QTreeWidgetItem *TDevSetSheetView::RowOf(const QString &name) const {
    // Returns the first match in tree order, so a later row with the same name in another category
    // is never returned.
    for (int c = 0; c < topLevelItemCount(); ++c)
        for (int i = 0; i < topLevelItem(c)->childCount(); ++i)
            if (topLevelItem(c)->child(i)->text(0) == name) return topLevelItem(c)->child(i);
    return nullptr;
}

void TDevSetSheetView::ItemChanged(QTreeWidgetItem *item, int column) {
    // Only value-column changes made outside a rebuild count as edits.
    if (filling_ || column != 1) return;
    TPropSetting *s = SettingOf(item);
    // Rows without a setting, and text that equals the stored value, do not call OnModified.
    if (!s || s->Value == item->text(1)) return;
    s->Value = item->text(1);
    if (OnModified) OnModified();
}

}  // namespace mervalo
