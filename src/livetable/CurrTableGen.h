#pragma once
// The current-values table: one row per displayed channel with its current value and the
// running average, maximum and minimum.
//
// Threads: value producers call EnqueueValue (through the refresh thread's NewValue); the
// refresh thread calls RebuildRows, DrainQueue and RefreshStatistics and is the only writer of
// the channels' running statistics; the GUI thread reads the rows through TcurrMeasList
// (ChangesSince, when the refresh thread tells it that something changed) and formats them with
// the functions of CurrCells.h.
//
// Messages: construction hands the row list to the main window (WM_CURRENT_TABLE 0, list) and
// destruction withdraws it (0, 0); RebuildRows sends (1, -1) (row count changed). A
// drained value sends nothing: the row is stamped as changed, and the refresh thread tells the
// page once (a posted WM_CURRENT_TABLE 2) that rows changed, so a burst of values never costs
// one cross-thread call per value; the page then repaints the changed rows (and the indicators
// of their channels).

#include "common/DateTime.h"
#include "livetable/TableValueQueue.h"
#include "livetable/VersionedRows.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace mervalo {

class MainWindowPort;
class TInUnitV4;
class TUnitListV4;

struct TcurrTableData {
    TInUnitV4 *Channel = nullptr;  // not owned; the model outlives the rows
    std::int32_t ChannelId = 0;
    std::int32_t Decimals = 0;
    double Value = 0;
    std::int32_t Status = 0;
    double Average = 0;
    std::int32_t AverageFlag = 0;  // -1: nothing counted yet, or outside [Min, Max]
    double Minimum = 0;
    std::int32_t MinimumFlag = 0;
    double Maximum = 0;
    std::int32_t MaximumFlag = 0;
    // Display copy of the channel's count: the cells read it instead of the live channel.
    std::int32_t Count = 0;
    // A drained value is shown (Value and Status hold it); a rebuild carries it over.
    bool HasValue = false;
};

// The rows in display order and the index from channel id to row position.
class TcurrMeasList : public TVersionedRows<TcurrTableData> {
public:
    // Row position of the channel, -1 when it has no row. Any thread.
    int IndexOf(std::int32_t channelId) const;

private:
    friend class TcurrTableGen;
    void Rebuild(std::vector<TcurrTableData> rows);
    using TVersionedRows::SetRows;
    using TVersionedRows::ModifyRow;

    std::unordered_map<std::int32_t, int> index_;  // guarded by mutex_
};

class TcurrTableGen {
public:
    // Sends WM_CURRENT_TABLE (0, the row list) when a port is given.
    explicit TcurrTableGen(MainWindowPort *port);
    // Sends WM_CURRENT_TABLE (0, 0) first, then frees the queue.
    ~TcurrTableGen();
    TcurrTableGen(const TcurrTableGen &) = delete;
    TcurrTableGen &operator=(const TcurrTableGen &) = delete;

    // Refresh thread. Rows for the live channels (not deleted, not disabled) in list order,
    // each showing its channel's statistics; a channel that had a row keeps its shown value.
    void RebuildRows(const TUnitListV4 &units);
    // Producer thread. 0 when accepted (queued, or folded into its channel's overflow entry
    // when the queue is full), -1 for no channel, no such state or a time older than the
    // newest accepted one.
    int EnqueueValue(TInUnitV4 *channel, std::int32_t state);
    // Refresh thread. Counts every queued value with its own value and status, oldest first.
    // 0 when at least one entry was processed, -1 when the queue was empty.
    int DrainQueue();
    // Refresh thread, after the channels' statistics were replaced (stored statistics).
    void RefreshStatistics();

    // Time of the newest accepted value (0 before the first); what the table's "to" pickers show.
    TDateTime NewestTime() const;
    const TcurrMeasList &Rows() const { return rows_; }
    TcurrMeasList &Rows() { return rows_; }
    std::size_t Queued() const { return queue_.Count(); }
    std::size_t FoldedChannels() const { return queue_.FoldedChannels(); }

private:
    MainWindowPort *port_;
    TTableValueQueue queue_;
    TcurrMeasList rows_;
    TTableValueBatch batch_;  // the refresh thread's, kept to reuse its room
    mutable std::mutex timeMutex_;
    TDateTime newestTime_ = 0;
};

// Fills the row's display copy of the channel's statistics (decimals, average, extremes,
// flags, count). Value and status stay.
void FillRowStatistics(TcurrTableData &row, const TInUnitV4 &channel);

}  // namespace mervalo
