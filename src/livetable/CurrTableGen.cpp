/*
 * Keeps the current-values rows in step with the channels. Producers queue values through
 * EnqueueValue, which accepts only values no older than the newest one accepted. The refresh
 * thread drains the queue, adds each counted value to the channel's own running statistics, and
 * writes display copies into the rows through FillRowStatistics. RebuildRows must run before
 * values can show: a drained value whose channel has no row is counted but not shown. The
 * constructor hands the row list to the port, and the destructor withdraws it before the list goes
 * away.
 */
#include "livetable/CurrTableGen.h"

#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "model/ValueFormat.h"
#include "ports/MainWindowPort.h"

#include <memory>

namespace mervalo {

namespace {

std::int32_t OutsideFlag(double v, const TInUnitV4 &channel) {
    return (v < channel.Min || v > channel.Max) ? -1 : 0;
}

}  // namespace

// With Count below 1, Average keeps whatever the row held and only its flag is set. Otherwise, for
// example, Sum 250 and Count 2 give Average 125, which is flagged -1 when Max is 100.
void FillRowStatistics(TcurrTableData &row, const TInUnitV4 &channel) {
    row.Decimals = DivisorToDecimals(channel.PointValue);
    row.Count = channel.Count;
    if (channel.Count < 1) {
        row.AverageFlag = -1;
    } else {
        row.Average = channel.Sum / channel.Count;
        row.AverageFlag = OutsideFlag(row.Average, channel);
    }
    row.Maximum = channel.Highest;
    row.MaximumFlag = OutsideFlag(row.Maximum, channel);
    row.Minimum = channel.Lowest;
    row.MinimumFlag = OutsideFlag(row.Minimum, channel);
}

int TcurrMeasList::IndexOf(std::int32_t channelId) const {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(channelId);
    return it == index_.end() ? -1 : it->second;
}

// The index is built before taking the lock, so the lock covers only the swap. With a duplicate
// ChannelId, emplace keeps the first position.
void TcurrMeasList::Rebuild(std::vector<TcurrTableData> rows) {
    std::unordered_map<std::int32_t, int> index;
    index.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].ChannelId, static_cast<int>(i));
    // The index and the rows change under one lock, so a reader never sees one without the other.
    std::lock_guard lock(mutex_);
    index_.swap(index);
    ReplaceRowsLocked(std::move(rows));
}

TcurrTableGen::TcurrTableGen(MainWindowPort *port) : port_(port), queue_(kLiveQueueCapacity) {
    // Passes the address of rows_, which is why the destructor withdraws it before the member is
    // destroyed.
    if (port_) port_->CurrentTable(kCurrentTableList, reinterpret_cast<TLParam>(&rows_));
}

TcurrTableGen::~TcurrTableGen() {
    if (port_) port_->CurrentTable(kCurrentTableList, 0);
    // Clear takes everything waiting, so no queued values survive the object.
    queue_.Clear();
}

void TcurrTableGen::RebuildRows(const TUnitListV4 &units) {
    // Channels that keep a row keep the value they show until their next one arrives.
    const std::vector<TcurrTableData> old = rows_.Snapshot();
    std::unordered_map<std::int32_t, const TcurrTableData *> previous;
    for (const TcurrTableData &r : old) previous.emplace(r.ChannelId, &r);

    std::vector<TcurrTableData> rows;
    std::unordered_map<std::int32_t, bool> seen;
    int unitCursor = -1, chanCursor = -1;
    while (TInUnitV4 *ch = units.NextInUnit(unitCursor, chanCursor, false, false)) {
        // A channel the iteration reaches twice keeps only its first row.
        if (!seen.emplace(ch->ChannelId(), true).second) continue;
        TcurrTableData row;
        row.Channel = ch;
        row.ChannelId = ch->ChannelId();
        const auto p = previous.find(row.ChannelId);
        // A shown value carries over only when the same channel object still has that id and a
        // value had been drained for it.
        if (p != previous.end() && p->second->Channel == ch && p->second->HasValue) {
            row.Value = p->second->Value;
            row.Status = p->second->Status;
            row.HasValue = true;
        } else if (ch->Count > 0) {
            // Statistics without a shown value (stored statistics, or a channel new to the
            // table): the current value is unknown until the channel's next value.
            row.Status = ChannelStatus::NoAnswer;
        }
        FillRowStatistics(row, *ch);
        rows.push_back(row);
    }
    rows_.Rebuild(std::move(rows));
    if (port_) port_->CurrentTable(kCurrentTableRows, -1);
}

// Equal times are accepted, since the check below is a strict less-than. For example, with newest
// time 10, a value at 9 is refused and one at 10 is queued.
int TcurrTableGen::EnqueueValue(TInUnitV4 *channel, std::int32_t state) {
    if (!channel) return -1;
    const TInUnitStateV4 *s = channel->FindState(state);
    if (!s) return -1;
    TMeasQueueItem item;
    item.ChannelId = static_cast<std::uint32_t>(channel->ChannelId());
    item.Channel = channel;
    item.Time = s->Time;
    item.Value = s->Value;
    item.Status = s->Status;
    // Check, stamp and queue in one step, so two producers cannot queue out of time order.
    std::lock_guard lock(timeMutex_);
    // A refused value is never counted in any statistics or shown.
    if (item.Time < newestTime_) return -1;
    newestTime_ = item.Time;
    queue_.Push(item);
    return 0;
}

int TcurrTableGen::DrainQueue() {
    // Take empties both parts of the queue into batch_, which keeps its allocated room between
    // drains.
    if (!queue_.Take(batch_)) return -1;
    std::vector<std::pair<int, TcurrTableData>> updates;
    std::unordered_map<int, std::size_t> updateOfRow;
    // The row of the channel shows its latest value; a burst of one channel's values ends as
    // one update.
    const auto show = [&](TInUnitV4 *ch, std::uint32_t id, double value, std::int32_t status) {
        // A channel with no row, or whose row now belongs to another channel object, is still
        // counted above but changes no row.
        const int position = rows_.IndexOf(static_cast<std::int32_t>(id));
        if (position < 0) return;
        TcurrTableData row;
        if (!rows_.RowAt(position, row) || row.Channel != ch) return;
        row.Value = value;
        row.Status = status;
        row.HasValue = true;
        FillRowStatistics(row, *ch);
        // Statistics are copied from the live channel on each call, so the last copy of a row
        // carries every value counted so far. For example, three values for row 4 become one
        // update holding the third value.
        const auto [it, fresh] = updateOfRow.emplace(position, updates.size());
        if (fresh)
            updates.emplace_back(position, row);
        else
            updates[it->second].second = row;
    };
    for (const TMeasQueueItem &e : batch_.Queued) {
        TInUnitV4 *ch = e.Channel;
        if (!ch) continue;
        // A status that is not counted still becomes the shown value, but leaves sum, count and
        // extremes alone.
        if (TTableValueQueue::IsCounted(e.Status)) {
            ch->Sum += e.Value;
            ch->Count += 1;
            if (!(e.Value >= ch->Lowest)) ch->Lowest = e.Value;
            if (e.Value > ch->Highest) ch->Highest = e.Value;
        }
        show(ch, e.ChannelId, e.Value, e.Status);
    }
    // Folded values are newer than every queued one of their channel.
    for (const TFoldedValues &f : batch_.Folded) {
        TInUnitV4 *ch = f.Latest.Channel;
        if (!ch) continue;
        // Count 0 means none of the folded values was counted, so only the latest one is shown.
        if (f.Count > 0) {
            ch->Sum += f.Sum;
            ch->Count += f.Count;
            if (!(f.Lowest >= ch->Lowest)) ch->Lowest = f.Lowest;
            if (f.Highest > ch->Highest) ch->Highest = f.Highest;
        }
        show(ch, f.Latest.ChannelId, f.Latest.Value, f.Latest.Status);
    }
    // All updates share one version stamp under one lock.
    rows_.SetRows(updates);
    return 0;
}

// Every row that has a channel is re-stamped, even when its statistics did not change.
void TcurrTableGen::RefreshStatistics() {
    std::vector<std::pair<int, TcurrTableData>> updates;
    const std::vector<TcurrTableData> rows = rows_.Snapshot();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TcurrTableData row = rows[i];
        if (!row.Channel) continue;
        FillRowStatistics(row, *row.Channel);
        updates.emplace_back(static_cast<int>(i), row);
    }
    rows_.SetRows(updates);
}

TDateTime TcurrTableGen::NewestTime() const {
    std::lock_guard lock(timeMutex_);
    return newestTime_;
}

}  // namespace mervalo
