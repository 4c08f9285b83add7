#pragma once
// Records that the acquisition threads hand to the database writer. They are plain values;
// the writer's queues own them until they are written or dropped.

#include "common/DateTime.h"

#include <QString>
#include <cstdint>

namespace mervalo {

// One channel value. Source 0: read live; 1: read out of the data logger's memory.
struct TMeasureDB {
    TDateTime Date = 0;
    std::int32_t ChannelId = 0;
    double Value = 0;
    std::int32_t Error = 0;
    std::int32_t Source = 0;
    std::int32_t Id = 0;
};

// Beginning of an error episode of one channel.
struct TErr {
    TDateTime BeginDate = 0;
    std::int32_t ChannelId = 0;
    std::int32_t ErrorId = 0;
    std::int32_t Error = 0;  // stored as 16-bit
    QString Descr;
};

// End of an error episode: the first value with another code arrived at EndDate.
struct TErrUpdate {
    TDateTime BeginDate = 0;
    TDateTime EndDate = 0;
    std::int32_t ChannelId = 0;
    std::int32_t Error = 0;
};

// Column codes shared by the writer and the reader of the monthly files.
namespace MeasureFile {
inline constexpr std::int32_t kGapMarkerError = -5;
inline constexpr std::int32_t kSourceLive = 0;
inline constexpr std::int32_t kSourceLogger = 1;

// Stored = (value + 10) * 2, so that the stored numbers are never negative for the
// ranges the devices report.
inline double EncodeValue(double value) { return (value + 10.0) * 2.0; }
inline double DecodeValue(double stored) { return stored / 2.0 - 10.0; }
inline double DecodeSum(double storedSum, double count) { return storedSum / 2.0 - 10.0 * count; }
}  // namespace MeasureFile

}  // namespace mervalo
