/*
 * Produces every simulated value and series from the channel and the instant alone, with no state
 * kept between calls. SimulateChannel hashes the channel id with the time slot and picks a status
 * or a value, so repeated calls for one instant agree. TSimulatedValues evaluates it for all
 * channels at the push time. TSimulatedSeries evaluates it on the installation's raster and writes
 * each sample into the series file layout built by SeriesFileHeader.
 */
#include "Simulation.h"

#include "serverlink/ByteOrder.h"

#include "../common/CounterSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mervalo::server {

namespace {

std::uint64_t Mix(std::uint64_t x) { return tools::Mix64(x); }

// Each caller passes its own salt, so the draws for device state, error pick, noise, excursion
// slot and depth differ for the same id and time.
std::uint64_t Hash(std::int64_t a, std::int64_t b, std::uint64_t salt) {
    return Mix(Mix(static_cast<std::uint64_t>(a) ^ salt) + static_cast<std::uint64_t>(b));
}

// Uniform in [0, 1).
double Unit(std::uint64_t h) { return tools::UnitInterval(h); }

// Rounds toward minus infinity where plain division truncates toward zero, so slots stay 5 s, 1 s
// or 2 min wide before day zero too: FloorDiv(-1, 1000) is 0 - 1 = -1, while -1 / 1000 is 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::int64_t ToMilliseconds(TDateTime t) { return std::llround(t * kMsPerDay); }
TDateTime FromMilliseconds(std::int64_t ms) { return static_cast<double>(ms) / kMsPerDay; }

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kMsPerHour = 3'600'000.0;

// A slow weather: three overlapping swings of one to five days, about +-1.
double Weather(std::uint64_t shape, double hours) {
    const double p = Unit(Mix(shape ^ 0x3e47u)) * kTwoPi;
    return 0.5 * std::sin(kTwoPi * hours / 113.0 + p) + 0.3 * std::sin(kTwoPi * hours / 41.0 + 2 * p) +
           0.2 * std::sin(kTwoPi * hours / 23.0 + 3 * p);
}

// +1 in the middle of July, -1 in the middle of January.
double Summer(double hours) { return std::cos(kTwoPi * (hours / 24 - 2 - 200) / 365.2425); }
// +1 at three in the afternoon, -1 at three at night.
double Afternoon(double hours) { return std::cos(kTwoPi * (std::fmod(hours, 24.0) - 15) / 24); }

}  // namespace

TSample SimulateChannel(const TServedChannel &channel, std::int64_t ms, std::int32_t failingChannel) {
    // Even 5-second slots fail: ms 0..4999 is slot 0 and fails, ms 5000..9999 is slot 1 and
    // simulates normally.
    if (failingChannel != 0 && channel.Id == failingChannel && FloorDiv(ms, 5000) % 2 == 0)
        return {0, channel.ErrorCodes.empty() ? 1 : channel.ErrorCodes.front()};
    double lo = channel.Min, hi = channel.Max;
    // Missing, inverted or NaN limits fall back to 0..100, so span stays positive.
    if (!(hi > lo)) lo = 0, hi = 100;
    const double span = hi - lo, mid = (lo + hi) / 2;
    const std::int64_t id = channel.Id;
    const std::int64_t second = FloorDiv(ms, 1000);

    // Device state in 2-minute slots: about 0.8 % no answer, 0.8 % a device error.
    const std::uint64_t state = Hash(id, FloorDiv(second, 120), 0x5717e5u) % 1000;
    if (state < 8) return {0, -1};
    if (state < 16) {
        // Hashed on the same 2-minute slot as the state, with another salt, so the error code
        // stays the same for the whole slot; with no configured codes it is 1, 2 or 3.
        const std::uint64_t pick = Hash(id, FloorDiv(second, 120), 0xe22u);
        const auto &codes = channel.ErrorCodes;
        return {0, codes.empty() ? static_cast<std::int32_t>(1 + pick % 3) : codes[pick % codes.size()]};
    }

    const std::uint64_t shape = tools::ChannelShape(id);
    const double hours = static_cast<double>(ms) / kMsPerHour;
    // Counters return here, so they get neither the noise nor the excursions below.
    if (channel.Signal == TSignalKind::Counter) return {tools::CounterValue(shape, channel.PerHour, hours, lo, hi), 0};

    const double noise = Unit(Hash(id, second, 0x401fu)) * 2 - 1;
    if (channel.Signal == TSignalKind::OutdoorTemperature) {
        // A temperate climate: 9 °C over the year, 20 °C between January and July, 10 °C
        // between night and afternoon, and the weather on top; never beyond the sensor.
        const double t = 9 + 10 * Summer(hours) + 5 * Afternoon(hours) + 3 * Weather(shape, hours) + 0.1 * noise;
        // Returns before the excursion step, so outdoor temperatures never leave the limits.
        return {std::clamp(t, lo, hi), 0};
    }

    // For example, shape % 21000 = 3000 gives a 3600 s period, one full wave an hour.
    const double wavePeriod = 600 + static_cast<double>(shape % 21000);           // 10 min .. 6 h
    const double phase = Unit(Mix(shape)) * 2 * std::numbers::pi;
    const double s = static_cast<double>(ms) / 1000.0;
    const double wave = std::sin(2 * std::numbers::pi * s / wavePeriod + phase);
    double value = 0;
    if (channel.Signal == TSignalKind::Temperature) {
        // More heat is asked for in winter and at night.
        value = mid + span * (-0.15 * Summer(hours) - 0.06 * Afternoon(hours) + 0.12 * wave + 0.02 * noise);
    } else {
        const double rampPeriod = 900 + static_cast<double>((shape >> 20) % 6300);  // 15 min .. 2 h
        // A sawtooth from -1 up to just below +1: with rampPeriod 900 and s = 450 the ramp is
        // 450/900*2-1 = 0.
        const double ramp = std::fmod(s, rampPeriod) / rampPeriod * 2 - 1;
        value = mid + span * (0.30 * wave + 0.10 * ramp + 0.03 * noise);
    }

    // Excursions in 5-minute slots: about 1.5 % above MAX and 1.5 % below MIN.
    const std::uint64_t slot = Hash(id, FloorDiv(second, 300), 0xe8c0u) % 1000;
    // Between 2 % and 12 % of the span beyond the limit, drawn anew each second while the 5-minute
    // slot lasts: with limits 0..100 an excursion lies between 102 and 112 or between -12 and -2.
    const double depth = span * (0.02 + 0.1 * Unit(Hash(id, second, 0xdee9u)));
    if (slot < 15)
        value = hi + depth;
    else if (slot < 30)
        value = lo - depth;
    return {value, 0};
}

// One record per installation channel in installation order, all stamped with the same now.
void TSimulatedValues::CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) {
    out.clear();
    out.reserve(installation_.Channels.size());
    const std::int64_t ms = ToMilliseconds(now);
    for (const TServedChannel &c : installation_.Channels) {
        TSample s = SimulateChannel(c, ms, failingChannel_);
        out.push_back({c.Id, now, s.Value, s.Status});
    }
}

// Little-endian layout: channel count, byte offset of the first record (12 + 4 * count), record
// size, then one id per column. For 3 ids the header is 24 bytes and each record 8 + 72 = 80.
std::vector<unsigned char> SeriesFileHeader(const std::vector<std::int32_t> &ids) {
    const auto count = static_cast<std::int32_t>(ids.size());
    std::vector<unsigned char> h(12 + 4 * ids.size());
    PutLE<std::int32_t>(h.data(), count);
    PutLE<std::int32_t>(h.data() + 4, 12 + 4 * count);
    PutLE<std::int32_t>(h.data() + 8, static_cast<std::int32_t>(SeriesRecordSize(ids.size())));
    for (std::size_t i = 0; i < ids.size(); ++i) PutLE<std::int32_t>(h.data() + 12 + 4 * i, ids[i]);
    return h;
}

void TSimulatedSeries::WriteSeries(const TSeriesRequest &request, TSeriesSink &sink) {
    const std::vector<unsigned char> header = SeriesFileHeader(request.Ids);
    // The header goes out before any check, so an invalid or oversized request still gets a
    // well-formed file with no records.
    if (!sink.Write(header.data(), header.size())) return;

    const std::int64_t step = installation_.StepMs();
    if (!std::isfinite(request.Start) || !std::isfinite(request.End) || request.End < request.Start) return;
    const std::int64_t from = ToMilliseconds(request.Start), to = ToMilliseconds(request.End);
    std::int64_t first = installation_.SlotAt(from);  // first raster instant not before start
    if (first < from) first += step;
    if (first > to) return;
    // With a 60000 ms step, first = 0 and to = 150000, (150000 - 0) / 60000 + 1 = 3 records, at 0,
    // 60000 and 120000.
    const std::uint64_t records = static_cast<std::uint64_t>((to - first) / step) + 1;
    const std::size_t recordSize = SeriesRecordSize(request.Ids.size());
    if (records > kMaxSeriesBytes / recordSize) return;  // header only: too large to answer

    std::vector<const TServedChannel *> columns;
    // A -1 column gets a null entry and is written as an empty item in every record.
    for (std::int32_t id : request.Ids) columns.push_back(id == -1 ? nullptr : installation_.Find(id));
    std::vector<unsigned char> record(recordSize);
    for (std::uint64_t i = 0; i < records; ++i) {
        const std::int64_t ms = first + static_cast<std::int64_t>(i) * step;
        // Zeroing makes a skipped column read as an item with its present byte 0.
        std::fill(record.begin(), record.end(), 0);
        PutLE<double>(record.data(), FromMilliseconds(ms));
        for (std::size_t col = 0; col < columns.size(); ++col) {
            if (!columns[col]) continue;
            TSample s = SimulateChannel(*columns[col], ms, failingChannel_);
            if (s.Status == -1) continue;  // no answer: nothing stored
            s.Status = columns[col]->StoredStatus(s.Value, s.Status);
            // Each column owns 24 bytes after the 8-byte time: present flag at offset 0, value at
            // 8, status at 16, the rest zero.
            unsigned char *item = record.data() + 8 + col * 24;
            item[0] = 1;
            PutLE<double>(item + 8, s.Value);
            PutLE<std::int32_t>(item + 16, s.Status);
        }
        // Stops at once when the receiver is gone instead of computing the rest of the range.
        if (!sink.Write(record.data(), record.size())) return;
    }
}

}  // namespace mervalo::server
