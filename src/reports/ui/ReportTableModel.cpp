/*
 * Serves the report table to a Qt view from a TReportTablePager built over the report thread's
 * table. The cleared_ flag empties every row, column and header while the file behind them may be
 * replaced. SetThread builds a new pager and leaves the model cleared. Reload resets the pager and
 * shows its rows, and Clear hides them again without dropping the pager. data reads a row from the
 * pager only when the view asks, deriving shading, alignment, the red mark and the text from it;
 * the delegate reads MarkedRole to keep marked cells red under selection.
 */
#include "reports/ui/ReportTableModel.h"

#include "reports/ReportThr.h"

#include <QBrush>
#include <QPalette>

namespace mervalo {

TReportTableModel::TReportTableModel(QObject *parent) : QAbstractTableModel(parent) {}

TReportTableModel::~TReportTableModel() = default;

void TReportTableModel::SetThread(const TReportThr *thread) {
    beginResetModel();
    // A null thread drops the pager, so every query below answers empty; with a pager the model
    // still shows nothing until Reload lifts cleared_.
    pager_ = thread ? std::make_unique<TReportTablePager>(*thread) : nullptr;
    cleared_ = true;
    endResetModel();
}

void TReportTableModel::Reload() {
    beginResetModel();
    // The pager is reset so rows come from the table the thread has just finished, not from pages
    // held from the previous one.
    if (pager_) pager_->Reset();
    cleared_ = false;
    endResetModel();
}

void TReportTableModel::Clear() {
    beginResetModel();
    cleared_ = true;
    endResetModel();
}

std::vector<int> TReportTableModel::ColumnWidths() const {
    std::vector<int> widths;
    if (!pager_ || cleared_) return widths;
    for (const TReportColumn &c : pager_->Layout().Columns) widths.push_back(c.Width);
    return widths;
}

int TReportTableModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() || !pager_ || cleared_) return 0;
    // The pager counts rows in 64 bits while Qt models count in int, so a larger table is capped
    // at the int maximum.
    return static_cast<int>(std::min<std::int64_t>(pager_->RowCount(), std::numeric_limits<int>::max()));
}

int TReportTableModel::columnCount(const QModelIndex &parent) const {
    if (parent.isValid() || !pager_ || cleared_) return 0;
    return static_cast<int>(pager_->Layout().Columns.size());
}

QVariant TReportTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || !pager_ || cleared_) return {};
    const int r = index.row(), c = index.column();
    if (role == Qt::BackgroundRole)
        return (r / 3) % 2 == 1 ? QVariant(QBrush(BandColour())) : QVariant();
    // Values right-aligned, as in the live table, so their decimals line up.
    if (role == Qt::TextAlignmentRole) return c >= 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != MarkedRole) return {};
    // The pager keeps a few pages; reading one in is what scrolling costs.
    const TReportRow *row = const_cast<TReportTablePager &>(*pager_).Row(r);
    if (!row) return {};
    // Column 0 is the date, so value column c maps to Marked[c - 1]; a Marked vector shorter than
    // the row leaves the cell unmarked.
    const bool marked = c >= 1 && static_cast<std::size_t>(c - 1) < row->Marked.size() &&
                        row->Marked[static_cast<std::size_t>(c - 1)];
    if (role == MarkedRole) return marked;
    if (role == Qt::ForegroundRole) return marked ? QVariant(QBrush(MarkColour())) : QVariant();
    if (c == 0) return row->Date;
    const std::size_t k = static_cast<std::size_t>(c - 1);
    // A row with fewer cells than the header has columns shows empty text in the missing ones.
    return k < row->Cells.size() ? row->Cells[k] : QString();
}

QVariant TReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || !pager_ || cleared_) return {};
    if (role == Qt::TextAlignmentRole) return section >= 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole) return {};
    const auto &columns = pager_->Layout().Columns;
    return section >= 0 && static_cast<std::size_t>(section) < columns.size()
               ? QVariant(columns[static_cast<std::size_t>(section)].Title)
               : QVariant();
}

void TReportCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // MarkedRole comes from the model's data, so a selected row keeps its red cells and only the
    // unmarked ones take the near-white text.
    const QColor text = index.data(TReportTableModel::MarkedRole).toBool() ? TReportTableModel::MarkColour()
                                                                           : TReportTableModel::SelectedTextColour();
    option->palette.setColor(QPalette::HighlightedText, text);
}

}  // namespace mervalo
