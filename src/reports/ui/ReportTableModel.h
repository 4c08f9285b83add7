#pragma once
// The report table as a Qt model: rows come from the report thread's table file through the
// pager, a page at a time, so a month of a whole group scrolls without being read into memory.
// Marked cells (limit violations, errors, no value) are red; rows are shaded in bands of three.
//
// GUI thread. Reload when the report thread announces a new table (0x10003); Clear when it
// announces that it is making one (0x10002), before the file behind the rows goes.

#include "reports/ReportTablePager.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <memory>

namespace mervalo {

class TReportThr;

class TReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shading of the odd bands and the text of a selected row's unmarked cells.
    static QColor BandColour() { return QColor(223, 223, 223); }
    static QColor SelectedTextColour() { return QColor(247, 255, 255); }
    static QColor MarkColour() { return QColor(255, 0, 0); }
    // Set on a cell that is drawn in red.
    static constexpr int MarkedRole = Qt::UserRole + 1;

    explicit TReportTableModel(QObject *parent = nullptr);
    ~TReportTableModel() override;

    void SetThread(const TReportThr *thread);
    void Reload();
    void Clear();
    // Screen widths of the columns as the report thread gives them.
    std::vector<int> ColumnWidths() const;
    const TReportTablePager *Pager() const { return pager_.get(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::unique_ptr<TReportTablePager> pager_;
    bool cleared_ = true;
};

// Keeps a marked cell red when its row is selected; other cells of a selected row get the
// near-white text.
class TReportCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

}  // namespace mervalo
