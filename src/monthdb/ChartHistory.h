#pragma once
// Reads the stored history of the live chart's channels from the monthly measurement files and
// hands it out as time slices, the way the chart generator appends it: every row of one time
// stamp in the slot of its channel, slices in time order.
//
// Each channel has its own prepared statement that walks the (channel, time, error, value)
// index, which already holds the rows in time order and every column needed, so nothing is
// sorted and the table itself is not read (a day of 12 channels at one second is a million
// rows); the channels' rows are merged by time in memory, one month file at a time. The
// general reader merges channels the same way but reads whole rows, which the chart does not
// need.
//
// Slices are filled as the general reader fills them: at the start of a slice every slot is
// not present, has the slice's time and status 0; a row fills the first slot of its channel;
// rows of one channel at one time come in the order they were written, the later one giving
// the value and adding its status bits to the no-value bit of the earlier.
//
// Owned and used by one thread (the refresh thread); it holds its own connection.

#include "common/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace mervalo {

struct TDBSliceSlot;

class TChartHistory {
public:
    explicit TChartHistory(const QString &baseDir);
    ~TChartHistory();
    TChartHistory(const TChartHistory &) = delete;
    TChartHistory &operator=(const TChartHistory &) = delete;

    // Fills cells[0..high] (ChannelId set by the caller; -1 for an empty slot) with each time
    // slice of [begin, end] in turn and calls onSlice after each. Missing or unreadable month
    // files contribute nothing. The number of slices handed out.
    long ReadSlices(TDBSliceSlot *cells, int high, TDateTime begin, TDateTime end,
                    const std::function<void()> &onSlice);

private:
    long ReadMonth(const QString &fileName, TDBSliceSlot *cells, int high, TDateTime begin, TDateTime end,
                   const std::function<void()> &onSlice);

    const QString baseDir_;
    const QString connectionName_;
};

}  // namespace mervalo
