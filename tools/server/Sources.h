#pragma once
// Where the server's values come from. The reference server simulates them; a source fed by
// the acquisition path or the measurement databases plugs in behind the same interfaces.

#include "common/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervalo::server {

// One current value as it travels in a type-4 frame.
struct TCurrentRecord {
    std::int32_t Id = 0;
    TDateTime Time = 0;
    double Value = 0;
    std::int32_t Status = 0;
};

class TValueSource {
public:
    virtual ~TValueSource() = default;
    // The current value of every channel the source serves, at the instant now. Called from
    // several connection threads at once.
    virtual void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) = 0;
    // What a connection pushes next: the values that came since its cursor, each handed once,
    // and the cursor moved on. A source that computes a value for every instant hands the
    // current values every time.
    virtual void NewValues(TDateTime now, std::vector<TCurrentRecord> &out, std::uint64_t &cursor) {
        (void)cursor;
        CurrentValues(now, out);
    }
};

struct TSeriesRequest {
    TDateTime Start = 0, End = 0;
    std::uint8_t Kind = 0;
    std::vector<std::int32_t> Ids;  // -1: a column without a channel
};

// Receives the series file's bytes in order; false when the receiver is gone (stop writing).
class TSeriesSink {
public:
    virtual ~TSeriesSink() = default;
    virtual bool Write(const void *bytes, std::size_t count) = 0;
};

class TSeriesSource {
public:
    virtual ~TSeriesSource() = default;
    // Writes one whole series file for the request (header, ids, records). Called from several
    // connection threads at once.
    virtual void WriteSeries(const TSeriesRequest &request, TSeriesSink &sink) = 0;
};

// Header and id block of a series file with the records right behind them.
std::vector<unsigned char> SeriesFileHeader(const std::vector<std::int32_t> &ids);
inline std::size_t SeriesRecordSize(std::size_t channels) { return 8 + 24 * channels; }

}  // namespace mervalo::server
