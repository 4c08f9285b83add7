/*
 * Records device error periods from status transitions. UpdateErrors closes the channel's latest
 * row when the previous status was non-zero, and opens a new row when the new status is non-zero.
 * actErrors_ remembers each channel's latest row position, so a later transition closes exactly
 * that row. RecordHistoricError feeds stored periods in the same way, and ClearErrors empties both
 * the rows and the index under the shared lock.
 */
#include "livetable/ErrorTableGen.h"

#include "model/InUnitV4.h"
#include "monthdb/DBreadManBase.h"

namespace mervalo {

int TerrorTableGen::UpdateErrors(TInUnitV4 *channel, std::int32_t state) {
    if (!channel) return -1;
    const TInUnitStateV4 *st = channel->FindState(state);
    if (!st) return -1;
    const std::int32_t s = st->Status;
    const std::int32_t p = st->PrevStatus;
    // Without a change of status there is no transition, so nothing is closed or opened.
    if (s == p) return -1;
    const std::int32_t id = channel->ChannelId();
    std::lock_guard lock(mutex_);
    // After ClearErrors there is no recorded row, and the end of the error is dropped.
    if (p != 0) {
        const auto it = actErrors_.find(id);
        if (it != actErrors_.end())
            ModifyRowLocked(it->second.Row, [&](TErrorRow &row) {
                row.End = st->Time;
                row.Active = 0;
            });
    }
    // A return to status 0 only closes a row, so the call returns -1.
    if (s == 0) return -1;
    TactError &act = actErrors_[id];
    act.ChannelId = id;
    act.ErrorCode = s;
    // The row opens as active (1) with End 0.
    act.Row = AppendRowLocked(TErrorRow{1, channel, id, st->Time, 0, s});
    return 0;
}

void TerrorTableGen::ClearErrors() {
    std::lock_guard lock(mutex_);
    actErrors_.clear();
    ReplaceRowsLocked({});
}

void TerrorTableGen::RecordHistoricError(const TDBErrorRow &stored, TInUnitV4 *channel) {
    if (!stored.Present || !channel) return;
    std::lock_guard lock(mutex_);
    const std::int32_t id = channel->ChannelId();
    TactError &act = actErrors_[id];
    act.ChannelId = id;
    act.ErrorCode = stored.Error;
    // A stored period without an end stays active. It also replaces the channel's earlier latest
    // row, so a later live transition closes this row.
    act.Row = AppendRowLocked(
        TErrorRow{static_cast<std::uint8_t>(stored.End == 0 ? 1 : 0), channel, id, stored.Begin, stored.End, stored.Error});
}

TactError TerrorTableGen::ActErrorOf(std::int32_t channelId) const {
    std::lock_guard lock(mutex_);
    const auto it = actErrors_.find(channelId);
    return it == actErrors_.end() ? TactError{} : it->second;
}

}  // namespace mervalo
