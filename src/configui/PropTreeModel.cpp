/*
 * A two-level Qt item model over categories that the host owns. Rebuild copies each setting's kind
 * and value into nodes_, and a date row starts from today's date. data reads names from the host's
 * categories and values from nodes_. setData writes an edit into both and emits SettingEdited. The
 * internal id of an index tells the levels apart. Rows are matched to categories by position, so
 * Rebuild must follow any change to the categories' shape before the views read again.
 */
#include "configui/PropTreeModel.h"

#include "common/Translate.h"

namespace mervalo {

// Internal id 0 marks a category row; a setting row carries its category + 1.

TpropTreeModel::TpropTreeModel(QObject *parent) : QAbstractItemModel(parent) {
    headers_[0] = Translate("Properties");
    headers_[1] = Translate("Value");
}

void TpropTreeModel::Rebuild() {
    // The reset lets attached views drop every index they hold into the old rows.
    beginResetModel();
    nodes_.clear();
    if (categories_) {
        // The date is taken once per rebuild; a date row's node starts at today, while the host's
        // own Value changes only when the row is edited.
        const QString today = DateText(QDate::currentDate());
        for (TrootLevelEl &cat : *categories_) {
            std::vector<TpropNode> rows;
            rows.reserve(cat.Settings.size());
            for (TpropTreeEl &s : cat.Settings)
                rows.push_back({s.Kind, s.Kind == kPropDate ? today : s.Value, &s.Choices, false});
            nodes_.push_back(std::move(rows));
        }
    }
    endResetModel();
}

void TpropTreeModel::SetHeaderTexts(const QString &name, const QString &value) {
    headers_[0] = name;
    headers_[1] = value;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

bool TpropTreeModel::IsSetting(const QModelIndex &index) const {
    return index.isValid() && index.internalId() != 0;
}

const TpropTreeModel::TpropNode *TpropTreeModel::Node(const QModelIndex &index) const {
    if (!IsSetting(index)) return nullptr;
    // A setting row's internal id is its category + 1, e.g. id 3 is category 2.
    const auto cat = static_cast<std::size_t>(index.internalId() - 1);
    const auto row = static_cast<std::size_t>(index.row());
    if (cat >= nodes_.size() || row >= nodes_[cat].size()) return nullptr;
    return &nodes_[cat][row];
}

TpropTreeModel::TpropNode *TpropTreeModel::Node(const QModelIndex &index) {
    // The non-const overload forwards to the const one, so both keep the same bounds checks.
    return const_cast<TpropNode *>(std::as_const(*this).Node(index));
}

bool TpropTreeModel::CanEdit(const QModelIndex &index) const {
    const TpropNode *node = Node(index);
    // Editing needs all of these: editing allowed, a setting row, the value column and a kind
    // other than read-only.
    return editingAllowed_ && node && index.column() == 1 && node->Kind != kPropReadOnly;
}

QModelIndex TpropTreeModel::ValueIndex(int category, int row) const {
    // ValueIndex(1, 4) first takes category row 1, then row 4 in column 1 under it, with internal
    // id 2.
    return index(row, 1, index(category, 0));
}

QModelIndex TpropTreeModel::index(int row, int column, const QModelIndex &parent) const {
    // Only columns 0 and 1 exist; category rows are created with internal id 0.
    if (row < 0 || column < 0 || column > 1) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= nodes_.size()) return {};
        return createIndex(row, column, quintptr(0));
    }
    // Setting rows have no children.
    if (parent.internalId() != 0) return {};
    const auto cat = static_cast<std::size_t>(parent.row());
    if (cat >= nodes_.size() || static_cast<std::size_t>(row) >= nodes_[cat].size()) return {};
    return createIndex(row, column, quintptr(cat + 1));
}

QModelIndex TpropTreeModel::parent(const QModelIndex &child) const {
    if (!IsSetting(child)) return {};
    // A setting's parent is the column-0 cell of its category.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int TpropTreeModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid()) return static_cast<int>(nodes_.size());
    // Only column 0 of a category row has children, as Qt tree views expect.
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    const auto cat = static_cast<std::size_t>(parent.row());
    return cat < nodes_.size() ? static_cast<int>(nodes_[cat].size()) : 0;
}

int TpropTreeModel::columnCount(const QModelIndex &) const { return 2; }

QVariant TpropTreeModel::data(const QModelIndex &index, int role) const {
    // With no categories every cell is empty, even though rowCount still counts nodes_.
    if (!index.isValid() || !categories_) return {};
    if (!IsSetting(index)) {
        const auto cat = static_cast<std::size_t>(index.row());
        if (cat >= categories_->size()) return {};
        if (role == Qt::DisplayRole && index.column() == 0) return (*categories_)[cat].Caption;
        // Category cells show image 12 and setting name cells image 13; the frame turns these into
        // icons.
        if (role == ImageIndexRole && index.column() == 0) return kCategoryImage;
        return {};
    }
    const TpropNode *node = Node(index);
    if (!node) return {};
    const auto cat = static_cast<std::size_t>(index.internalId() - 1);
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0) return (*categories_)[cat].Settings[row].Name;
        // Display and tooltip show "****" for a masked setting, while EditRole hands the real
        // value to the editor.
        return DisplayValue(node->Kind, node->Value);
    case Qt::EditRole:
        return index.column() == 0 ? (*categories_)[cat].Settings[row].Name : node->Value;
    case ImageIndexRole:
        return index.column() == 0 ? QVariant(kSettingImage) : QVariant();
    case KindRole:
        return int(node->Kind);
    default:
        return {};
    }
}

QVariant TpropTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
        return headers_[section];
    return {};
}

Qt::ItemFlags TpropTreeModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (CanEdit(index)) f |= Qt::ItemIsEditable;
    return f;
}

bool TpropTreeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || index.column() != 1 || !categories_) return false;
    TpropNode *node = Node(index);
    if (!node) return false;
    const QString text = value.toString();
    // Unchanged text returns false and emits nothing, so SettingEdited fires only for real
    // changes.
    if (text == node->Value) return false;
    node->Value = text;
    // Changed stays set until the next Rebuild makes fresh nodes.
    node->Changed = true;
    const int cat = static_cast<int>(index.internalId() - 1);
    (*categories_)[static_cast<std::size_t>(cat)].Settings[static_cast<std::size_t>(index.row())].Value = text;
    emit dataChanged(index, index);
    // dataChanged goes out first, so views are updated before the host reacts.
    emit SettingEdited(cat, index.row());
    return true;
}

}  // namespace mervalo
