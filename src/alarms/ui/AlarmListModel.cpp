/*
 * Serves the alarms as a two-column table of name and description from a copy of the list taken at
 * each Refresh. Rows stay as copied until the next Refresh, so a pointer from AlarmAt is valid
 * only until then.
 */
#include "alarms/ui/AlarmListModel.h"

namespace mervalo {

void TalarmListModel::Refresh(const TalarmsList *alarms) {
    beginResetModel();
    // A null list yields an empty table; the reset brackets tell attached views to drop their rows
    // and selection.
    rows_ = alarms ? alarms->Snapshot() : std::vector<Talarm>{};
    endResetModel();
}

void TalarmListModel::SetHeaderTexts(const QString &name, const QString &desc) {
    headers_[0] = name;
    headers_[1] = desc;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

const Talarm *TalarmListModel::AlarmAt(int row) const {
    // Any row out of range, including the -1 meaning no selection, gives null.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int TalarmListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TalarmListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant TalarmListModel::data(const QModelIndex &index, int role) const {
    const Talarm *a = AlarmAt(index.row());
    // The display text doubles as the tooltip.
    if (!a || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return index.column() == 0 ? a->AlarmName : a->AlarmDesc;
}

QVariant TalarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2) return headers_[section];
    return {};
}

}  // namespace mervalo
