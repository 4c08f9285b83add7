#pragma once
// The device-error list: one row per period during which a channel reported a non-zero status,
// in order of creation, and per channel the position of its latest row.
//
// Threads: UpdateErrors runs on the value producer's thread (through the refresh thread's
// NewValue); ClearErrors and the reload (RecordHistoricError) on the refresh thread; the GUI
// thread reads the rows through ChangesSince (from a timer, or on WM_NEW_ERROR_ROW) and formats
// them with the functions of CurrCells.h. One lock guards rows and channel index together.

#include "common/DateTime.h"
#include "livetable/VersionedRows.h"

#include <cstdint>
#include <unordered_map>

namespace mervalo {

class TInUnitV4;
struct TDBErrorRow;

struct TErrorRow {
    std::uint8_t Active = 0;       // 1 while the error lasts
    TInUnitV4 *Channel = nullptr;  // not owned
    std::int32_t ChannelId = 0;
    TDateTime Begin = 0;
    TDateTime End = 0;  // 0 while active
    std::int32_t ErrorCode = 0;
};

struct TactError {
    std::int32_t ChannelId = 0;
    std::int32_t Row = -1;  // position of the channel's latest row, -1 when none
    std::int32_t ErrorCode = 0;
};

class TerrorTableGen : public TVersionedRows<TErrorRow> {
public:
    // 0 when a new error row was opened, -1 otherwise. A change from one non-zero status to
    // another closes the old row and opens a new one.
    int UpdateErrors(TInUnitV4 *channel, std::int32_t state);
    // Empties the rows and the channel index.
    void ClearErrors();
    // A stored error period read back by the reload: shown as a row (active while the stored
    // period has no end), and the channel's latest row, so that a live end of that error
    // closes this row and no other. Ignored when the row is not present or has no channel.
    void RecordHistoricError(const TDBErrorRow &stored, TInUnitV4 *channel);

    // Any thread; a copy. ChannelId 0 and Row -1 when the channel had no error.
    TactError ActErrorOf(std::int32_t channelId) const;

private:
    std::unordered_map<std::int32_t, TactError> actErrors_;  // guarded by mutex_
};

}  // namespace mervalo
