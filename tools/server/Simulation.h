#pragma once
// Deterministic values per channel: slow waves, a ramp and noise inside the channel's limits,
// now and then an excursion above MAX or below MIN, a device error status or no answer. A
// pure function of channel and time, so the same instant always gives the same value, whether
// it is pushed as a current value or read back in a series.

#include "Installation.h"
#include "Sources.h"

#include <cstdint>

namespace mervalo::server {

struct TSample {
    double Value = 0;
    std::int32_t Status = 0;  // 0 valid, -1 no answer, positive: device error code
};

// failingChannel (0: none) names a channel that reports a device error in every other
// 5-second slot, so that a run sees an error within its first seconds.
TSample SimulateChannel(const TServedChannel &channel, std::int64_t msSinceDayZero, std::int32_t failingChannel = 0);
std::int64_t ToMilliseconds(TDateTime t);
TDateTime FromMilliseconds(std::int64_t ms);

class TSimulatedValues : public TValueSource {
public:
    explicit TSimulatedValues(const TServerInstallation &installation, std::int32_t failingChannel = 0)
        : installation_(installation), failingChannel_(failingChannel) {}
    void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) override;

private:
    const TServerInstallation &installation_;
    const std::int32_t failingChannel_;
};

// Series at the installation's measurement interval over the requested range. A channel that
// gave no answer has no item in that record; values outside the limits carry the limit status
// (-4 above MAX, -3 below MIN) as the terminal's own evaluation would have stored them.
class TSimulatedSeries : public TSeriesSource {
public:
    // Larger answers are refused with a file of no records.
    static constexpr std::uint64_t kMaxSeriesBytes = 1ull << 30;

    explicit TSimulatedSeries(const TServerInstallation &installation, std::int32_t failingChannel = 0)
        : installation_(installation), failingChannel_(failingChannel) {}
    void WriteSeries(const TSeriesRequest &request, TSeriesSink &sink) override;

private:
    const TServerInstallation &installation_;
    const std::int32_t failingChannel_;
};

}  // namespace mervalo::server
