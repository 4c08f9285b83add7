#pragma once
// Table models over the current-values rows and the device-error rows. The worker writes the
// rows; these keep their own copy, refreshed by Poll from the GUI's timer: only the rows
// changed since the last poll are copied, each run of neighbouring changed rows is one
// dataChanged, new rows are one insert, and a rebuilt list is one reset. Painting reads the
// copy and never takes the worker's lock.

#include "livetable/CurrCells.h"
#include "livetable/CurrTableGen.h"
#include "livetable/ErrorTableGen.h"
#include "livetable/VersionedRows.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

namespace mervalo {

class TalarmsList;

// Follows one worker-side row list (TcurrMeasList or TerrorTableGen) through ChangesSince.
template <typename Row, typename Source, int Columns>
class TFollowedRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Follows these rows from now on (null: none; the table empties).
    void SetSource(const Source *rows) {
        beginResetModel();
        source_ = rows;
        mark_ = {};
        rows_.clear();
        endResetModel();
        Poll();
    }
    const Source *GetSource() const { return source_; }

    // True when anything changed.
    bool Poll() {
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
        ApplyChanges(c);
        return true;
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : Columns; }
    const Row *RowAt(int row) const {
        return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
    }

private:
    // Rows past the old end are one insert (filled before control returns to the event loop);
    // each run of neighbouring changed rows inside the old end is one dataChanged.
    void ApplyChanges(TRowChanges<Row> &c) {
        const int oldCount = static_cast<int>(rows_.size());
        if (c.Count > oldCount) {
            beginInsertRows({}, oldCount, c.Count - 1);
            rows_.resize(static_cast<std::size_t>(c.Count));
            endInsertRows();
        }
        int runStart = -1, runEnd = -1;
        const auto changed = [this](int a, int b) { emit dataChanged(index(a, 0), index(b, Columns - 1)); };
        for (std::size_t i = 0; i < c.Positions.size(); ++i) {
            const int p = c.Positions[i];
            if (p >= static_cast<int>(rows_.size())) continue;
            rows_[static_cast<std::size_t>(p)] = std::move(c.Rows[i]);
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

    const Source *source_ = nullptr;
    TRowsMark mark_;
    std::vector<Row> rows_;
};

class TCurrTableModel : public TFollowedRowsModel<TcurrTableData, TcurrMeasList, kCurrColumnCount> {
    Q_OBJECT
public:
    using TFollowedRowsModel::TFollowedRowsModel;
    const TcurrMeasList *Source() const { return GetSource(); }

    // Stale rows (no connection to the server) are drawn grey until fresh values come.
    void SetStale(bool stale);
    bool Stale() const { return stale_; }

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool stale_ = false;
};

// Text colour of every cell of a stale row.
inline constexpr std::uint32_t kStaleTextColour = 0xA0A0A0;

class TErrorTableModel : public TFollowedRowsModel<TErrorRow, TerrorTableGen, kErrorColumnCount> {
    Q_OBJECT
public:
    using TFollowedRowsModel::TFollowedRowsModel;
    void SetAlarms(const TalarmsList *alarms) { alarms_ = alarms; }

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TalarmsList *alarms_ = nullptr;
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
