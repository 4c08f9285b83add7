#pragma once
// Reading back the monthly measurement files that the database writer fills: measurement rows
// of some channels over a time range, error episodes over a range, rows grouped by time stamp
// for the live chart, and per-channel statistics for the current-values table. A range may
// span several months; the reader walks the monthly files in order and hides the month
// boundaries. This base knows the file naming and the month arithmetic.

#include "common/DateTime.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace mervalo {

class TInUnitV4;

// Status word bits of stored and charted values.
namespace MeasStatus {
inline constexpr std::uint32_t kNoValue = 0x80000000u;
inline constexpr std::uint32_t kAboveMax = 0x20000000u;
inline constexpr std::uint32_t kBelowMin = 0x10000000u;
inline constexpr std::uint32_t kGap = 0x08000000u;
}  // namespace MeasStatus

struct TDBMeasureRow {
    std::int32_t ChannelId = 0;
    std::uint8_t Present = 0;
    TDateTime Time = 0;
    double Value = 0;
    std::int32_t Status = 0;
};

struct TDBErrorRow {
    std::uint8_t Present = 0;
    std::int32_t ChannelId = 0;
    TDateTime Begin = 0;
    TDateTime End = 0;  // 0 while the episode lasts
    std::int32_t Error = 0;
    std::int32_t ErrorId = 0;
};

// One chart cell of a time slice; the caller sets ChannelId and Channel.
struct TDBSliceSlot {
    std::int32_t ChannelId = 0;
    TInUnitV4 *Channel = nullptr;
    std::uint8_t Present = 0;
    TDateTime Time = 0;
    double Value = 0;
    std::int32_t Status = 0;
};

class TDBreadManBase {
public:
    explicit TDBreadManBase(const QString &baseDir);
    virtual ~TDBreadManBase() = default;
    TDBreadManBase(const TDBreadManBase &) = delete;
    TDBreadManBase &operator=(const TDBreadManBase &) = delete;

    QString MonthFileName(TDateTime date) const;
    static TDateTime MonthStart(TDateTime date);
    static TDateTime NextMonthStart(TDateTime date);
    // The stored Error column (and IDChannel for code 255) as a status word.
    static std::int32_t MapStoredStatus(std::int32_t storedError, std::int32_t source);

    // Results: 0 success, -1 nothing (more) to read, unless stated.
    virtual int OpenQuery() = 0;
    virtual int NextRow() = 0;
    virtual void PrepareMeasureQuery(const std::vector<std::int32_t> &channelIds, TDateTime begin,
                                     TDateTime end) = 0;
    virtual void PrepareErrorQuery(TDateTime begin, TDateTime end) = 0;
    // The row's ID column, or -1 without a current row.
    virtual int ReadMeasureRow(TDBMeasureRow &row) = 0;
    virtual int FirstMeasureRow() = 0;
    virtual int NextMeasureRow() = 0;
    virtual int ReadErrorRow(TDBErrorRow &row) = 0;
    // Always 0; the caller checks the row's present flag.
    virtual int FirstErrorRow() = 0;
    virtual int NextErrorRow() = 0;
    // Reads every row of the current time stamp into cells[0..high] and stands on the first
    // row of the next one (0), or reaches the end of the range (-1).
    virtual int ReadTimeSlice(TDBSliceSlot *cells, int high) = 0;
    // Valid values only (limit violations included), over [begin, end].
    virtual void ChannelStatistics(std::int32_t channelId, double &minimum, TDateTime begin, TDateTime end,
                                   double &maximum, double &average, double &sum, std::int32_t &count) = 0;

protected:
    TDateTime OpenMonthDate = 0;
    QString BaseDir;
    TDateTime RangeBegin = 0;
    TDateTime RangeEnd = 0;
    TDateTime MonthCursor = 0;
};

}  // namespace mervalo
