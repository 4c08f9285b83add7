#pragma once
// Table models over the current-values rows and the device-error rows. The worker writes the
// rows; these keep their own copy, refreshed by Poll from the GUI's timer: only the rows
// changed since the last poll are copied, each run of neighbouring changed rows is one
// dataChanged, new rows are one insert, and a rebuilt list is one reset. Painting reads the
// copy and never takes the worker's lock.

#include "current/CurrTableGen.h"
#include "current/ErrorTableGen.h"
#include "current/VersionedRows.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

namespace mervalo {

class TalarmsList;

class TCurrTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Follows these rows from now on (null: none; the table empties).
    void SetSource(const TcurrMeasList *rows);
    const TcurrMeasList *Source() const { return source_; }
    // True when anything changed.
    bool Poll();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const TcurrTableData *RowAt(int row) const;

private:
    const TcurrMeasList *source_ = nullptr;
    TRowsMark mark_;
    std::vector<TcurrTableData> rows_;
};

class TErrorTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetSource(const TerrorTableGen *rows);
    void SetAlarms(const TalarmsList *alarms) { alarms_ = alarms; }
    bool Poll();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const TErrorRow *RowAt(int row) const;

private:
    const TerrorTableGen *source_ = nullptr;
    const TalarmsList *alarms_ = nullptr;
    TRowsMark mark_;
    std::vector<TErrorRow> rows_;
};

// A selected row keeps the text colour of its cell: red for an alarm, else the light text.
class TCellColourDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// Role through which the delegate asks a model for a selected cell's colour.
inline constexpr int kSelectedForegroundRole = Qt::UserRole + 10;

}  // namespace mervalo
