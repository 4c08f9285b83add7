/*
 * Qt item models that present the current-value rows and the device-error rows, taking their text
 * and colours from the livetable cell functions. A delegate reads the extra
 * kSelectedForegroundRole so that selected cells get the model's selected colour instead of the
 * style's default.
 */
#include "current/ui/CurrTableModels.h"

#include "livetable/CurrCells.h"

#include <QColor>

namespace mervalo {

namespace {

QVariant Colour(TTextColour c) {
    switch (c) {
    case TTextColour::Alarm: return QColor(255, 0, 0);
    case TTextColour::SelectedText: return QColor(247, 255, 255);
    // Only Alarm and SelectedText map to a colour; any other value gives an invalid QVariant, so
    // the view falls back to its own colour.
    default: return {};
    }
}

}  // namespace

// ---- current values ----

void TCurrTableModel::SetStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    // One dataChanged over every cell makes the view repaint all colours; an empty table emits
    // nothing.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kCurrColumnCount - 1));
}

QVariant TCurrTableModel::data(const QModelIndex &index, int role) const {
    const TcurrTableData *row = RowAt(index.row());
    if (!row) return {};
    // While stale, both foreground roles give the stale colour for every cell, which replaces any
    // alarm colour.
    if (stale_ && (role == Qt::ForegroundRole || role == kSelectedForegroundRole)) {
        const std::uint32_t c = kStaleTextColour;
        // The packed value holds red in its low byte, then green, then blue; for example, 0xFF8040
        // gives red 0x40, green 0x80 and blue 0xFF.
        return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
    switch (role) {
    case Qt::DisplayRole: return CurrCellText(*row, index.column());
    case Qt::ForegroundRole: return Colour(CurrCellColour(*row, index.column(), false));
    case kSelectedForegroundRole: return Colour(CurrCellColour(*row, index.column(), true));
    case Qt::TextAlignmentRole:
        // Columns 0 and 1 keep the default alignment, and every column from 2 on is right-aligned.
        return index.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
    }
}

QVariant TCurrTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return CurrColumnHeader(section);
    return {};
}

// ---- device errors ----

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
    // Unselected cells keep the normal foreground; a selected cell's HighlightedText takes the
    // model's selected colour only when the model gives one.
    if (!(option->state & QStyle::State_Selected)) return;
    const QVariant c = index.data(kSelectedForegroundRole);
    if (c.isValid()) option->palette.setColor(QPalette::HighlightedText, c.value<QColor>());
}

}  // namespace mervalo
