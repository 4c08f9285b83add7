#include "current/ui/CurrTableModels.h"

#include "current/CurrCells.h"

#include <QColor>
#include <functional>

namespace mervalo {

namespace {

QVariant Colour(TTextColour c) {
    switch (c) {
    case TTextColour::Alarm: return QColor(255, 0, 0);
    case TTextColour::SelectedText: return QColor(247, 255, 255);
    default: return {};
    }
}

// Applies a partial read: rows past the old end are inserted (insert(first, last) announces
// them and grows the copy; they are filled before control returns to the event loop), runs of
// neighbouring changed rows inside the old end get one dataChanged each.
template <typename Row>
void ApplyChanges(std::vector<Row> &rows, TRowChanges<Row> &c, const std::function<void(int, int)> &changed,
                  const std::function<void(int, int)> &insert) {
    const int oldCount = static_cast<int>(rows.size());
    if (c.Count > oldCount) insert(oldCount, c.Count - 1);
    int runStart = -1, runEnd = -1;
    for (std::size_t i = 0; i < c.Positions.size(); ++i) {
        const int p = c.Positions[i];
        if (p >= static_cast<int>(rows.size())) continue;
        rows[static_cast<std::size_t>(p)] = std::move(c.Rows[i]);
        if (p >= oldCount) continue;  // announced by the insert
        if (runStart >= 0 && p == runEnd + 1) {
            runEnd = p;
        } else {
            if (runStart >= 0) changed(runStart, runEnd);
            runStart = runEnd = p;
        }
    }
    if (runStart >= 0) changed(runStart, runEnd);
}

}  // namespace

// ---- current values ----

void TCurrTableModel::SetSource(const TcurrMeasList *rows) {
    beginResetModel();
    source_ = rows;
    mark_ = {};
    rows_.clear();
    endResetModel();
    Poll();
}

bool TCurrTableModel::Poll() {
    if (!source_) return false;
    auto c = source_->ChangesSince(mark_);
    mark_ = c.Mark;
    if (c.Reset) {
        beginResetModel();
        rows_ = std::move(c.Rows);
        endResetModel();
        return true;
    }
    if (c.Positions.empty() && c.Count == static_cast<int>(rows_.size())) return false;
    ApplyChanges<TcurrTableData>(
        rows_, c, [this](int a, int b) { emit dataChanged(index(a, 0), index(b, kCurrColumnCount - 1)); },
        [this](int a, int b) {
            beginInsertRows({}, a, b);
            rows_.resize(static_cast<std::size_t>(b) + 1);
            endInsertRows();
        });
    return true;
}

int TCurrTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int TCurrTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kCurrColumnCount; }

const TcurrTableData *TCurrTableModel::RowAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

QVariant TCurrTableModel::data(const QModelIndex &index, int role) const {
    const TcurrTableData *row = RowAt(index.row());
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole: return CurrCellText(*row, index.column());
    case Qt::ForegroundRole: return Colour(CurrCellColour(*row, index.column(), false));
    case kSelectedForegroundRole: return Colour(CurrCellColour(*row, index.column(), true));
    case Qt::TextAlignmentRole:
        return index.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
    }
}

QVariant TCurrTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return CurrColumnHeader(section);
    return {};
}

// ---- device errors ----

void TErrorTableModel::SetSource(const TerrorTableGen *rows) {
    beginResetModel();
    source_ = rows;
    mark_ = {};
    rows_.clear();
    endResetModel();
    Poll();
}

bool TErrorTableModel::Poll() {
    if (!source_) return false;
    auto c = source_->ChangesSince(mark_);
    mark_ = c.Mark;
    if (c.Reset) {
        beginResetModel();
        rows_ = std::move(c.Rows);
        endResetModel();
        return true;
    }
    if (c.Positions.empty() && c.Count == static_cast<int>(rows_.size())) return false;
    ApplyChanges<TErrorRow>(
        rows_, c, [this](int a, int b) { emit dataChanged(index(a, 0), index(b, kErrorColumnCount - 1)); },
        [this](int a, int b) {
            beginInsertRows({}, a, b);
            rows_.resize(static_cast<std::size_t>(b) + 1);
            endInsertRows();
        });
    return true;
}

int TErrorTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int TErrorTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kErrorColumnCount; }

const TErrorRow *TErrorTableModel::RowAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

QVariant TErrorTableModel::data(const QModelIndex &index, int role) const {
    const TErrorRow *row = RowAt(index.row());
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole: return ErrorCellText(*row, index.column(), alarms_);
    case Qt::ForegroundRole: return Colour(ErrorCellColour(*row, false));
    case kSelectedForegroundRole: return Colour(ErrorCellColour(*row, true));
    default: return {};
    }
}

QVariant TErrorTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return ErrorColumnHeader(section);
    return {};
}

// ---- delegate ----

void TCellColourDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) return;
    const QVariant c = index.data(kSelectedForegroundRole);
    if (c.isValid()) option->palette.setColor(QPalette::HighlightedText, c.value<QColor>());
}

}  // namespace mervalo
