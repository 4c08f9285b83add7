#pragma once
// Rows that one worker thread writes and the GUI thread reads (current values, device errors).
// Every change stamps its row with a new version under a short lock. A reader keeps the mark
// it last saw and copies only the rows changed since, or every row after a layout change (the
// rows were rebuilt or cleared); it then paints from its own copy without any lock. Several
// readers (the table model, the visualisation's indicators) can follow the same rows, since
// reading takes nothing away.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace mervalo {

// What a reader has seen. A default mark has seen nothing, so its first read is a reset.
struct TRowsMark {
    std::uint64_t Layout = 0;
    std::uint64_t Version = 0;
};

template <typename Row>
struct TRowChanges {
    TRowsMark Mark;           // pass it to the next read
    bool Reset = false;       // Rows holds every row, Positions is 0..Count-1
    int Count = 0;            // number of rows now
    std::vector<int> Positions;  // ascending
    std::vector<Row> Rows;       // copies, one per position
};

template <typename Row>
class TVersionedRows {
public:
    TVersionedRows() = default;
    TVersionedRows(const TVersionedRows &) = delete;
    TVersionedRows &operator=(const TVersionedRows &) = delete;
    virtual ~TVersionedRows() = default;

    int Count() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(rows_.size());
    }
    // False (and the row untouched) for a position outside the list.
    bool RowAt(int position, Row &out) const {
        std::lock_guard lock(mutex_);
        if (position < 0 || position >= static_cast<int>(rows_.size())) return false;
        out = rows_[static_cast<std::size_t>(position)];
        return true;
    }
    std::vector<Row> Snapshot() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    TRowsMark CurrentMark() const {
        std::lock_guard lock(mutex_);
        return {layout_, version_};
    }

    // The rows changed since the mark: a scan of one version per row under the lock, then
    // copies of the changed rows only.
    TRowChanges<Row> ChangesSince(const TRowsMark &seen) const {
        TRowChanges<Row> c;
        std::lock_guard lock(mutex_);
        c.Mark = {layout_, version_};
        c.Count = static_cast<int>(rows_.size());
        if (seen.Layout != layout_) {
            c.Reset = true;
            c.Rows = rows_;
            c.Positions.reserve(rows_.size());
            for (int i = 0; i < c.Count; ++i) c.Positions.push_back(i);
            return c;
        }
        if (seen.Version == version_) return c;
        for (std::size_t i = 0; i < versions_.size(); ++i) {
            if (versions_[i] > seen.Version) {
                c.Positions.push_back(static_cast<int>(i));
                c.Rows.push_back(rows_[i]);
            }
        }
        return c;
    }

protected:
    // Writer side. Each call is one short locked step; the ...Locked forms expect mutex_ held.
    void ReplaceRows(std::vector<Row> rows) {
        std::lock_guard lock(mutex_);
        ReplaceRowsLocked(std::move(rows));
    }
    // The same with mutex_ already held by the caller.
    void ReplaceRowsLocked(std::vector<Row> rows) {
        rows_ = std::move(rows);
        ++layout_;
        ++version_;
        versions_.assign(rows_.size(), version_);
    }
    int AppendRow(const Row &row) {
        std::lock_guard lock(mutex_);
        return AppendRowLocked(row);
    }
    int AppendRowLocked(const Row &row) {
        rows_.push_back(row);
        versions_.push_back(++version_);
        return static_cast<int>(rows_.size()) - 1;
    }
    // Applies f to the row at the position and stamps it; false outside the list.
    template <typename F>
    bool ModifyRow(int position, F &&f) {
        std::lock_guard lock(mutex_);
        return ModifyRowLocked(position, std::forward<F>(f));
    }
    template <typename F>
    bool ModifyRowLocked(int position, F &&f) {
        if (position < 0 || position >= static_cast<int>(rows_.size())) return false;
        f(rows_[static_cast<std::size_t>(position)]);
        versions_[static_cast<std::size_t>(position)] = ++version_;
        return true;
    }
    // Many rows under one lock: the burst of a queue drain costs one lock, not one per value.
    void SetRows(const std::vector<std::pair<int, Row>> &updates) {
        if (updates.empty()) return;
        std::lock_guard lock(mutex_);
        ++version_;
        for (const auto &[position, row] : updates) {
            if (position < 0 || position >= static_cast<int>(rows_.size())) continue;
            rows_[static_cast<std::size_t>(position)] = row;
            versions_[static_cast<std::size_t>(position)] = version_;
        }
    }

    // Held by every step above; a derived class may guard its own index with it.
    mutable std::mutex mutex_;

private:
    std::vector<Row> rows_;
    std::vector<std::uint64_t> versions_;
    // Start at 1 so that a default mark reads a reset first.
    std::uint64_t layout_ = 1;
    std::uint64_t version_ = 1;
};

}  // namespace mervalo
