#pragma once
// What the server knows of the installation it serves: the two definition documents as they
// are sent, and from the main definitions the live input channels with their limits and the
// measurement interval.

#include <cstdint>
#include <string>
#include <vector>

namespace mervalo::server {

// What a channel measures, as far as the simulation tells them apart.
enum class TSignalKind {
    Wave,                // anything else: slow waves inside the limits
    Counter,             // an accumulated quantity (energy, volume, operating hours): only rises
    Temperature,         // a plant temperature: follows the heating demand of the day and season
    OutdoorTemperature,  // the weather: a day and a season of a temperate climate
};

struct TServedChannel {
    std::int32_t Id = 0;
    double Min = 0, Max = 0;
    // Positive device error codes the channel's device type describes (its simulated errors).
    std::vector<std::int32_t> ErrorCodes;
    TSignalKind Signal = TSignalKind::Wave;
    double PerHour = 0;  // a counter's mean rise per hour

    // The status stored for a value: a valid one outside the limits becomes -4 (above MAX) or
    // -3 (below MIN, or not a number), as the terminal's own evaluation gives it; others stay.
    std::int32_t StoredStatus(double value, std::int32_t status) const;
};

struct TServerInstallation {
    std::string TypesDocument;
    std::string MainDocument;
    std::vector<TServedChannel> Channels;  // installed units and channels that are not deleted
    int MeasureSeconds = 60;               // "measTime", 60 when missing or not positive
    int MeasureBaseSeconds = 0;            // "measBaseTime": where the raster of the day begins

    // The measurement raster: instants whose distance from the base time is a whole number of
    // intervals. The slot that holds ms (milliseconds since the zero date) begins at SlotAt(ms).
    std::int64_t StepMs() const { return std::int64_t{MeasureSeconds} * 1000; }
    std::int64_t SlotAt(std::int64_t ms) const;

    const TServedChannel *Find(std::int32_t id) const;
};

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &out);

// Reads both documents; false with errorText when a file is missing or the main definitions
// do not parse.
bool LoadInstallation(const std::string &typesFile, const std::string &mainFile, TServerInstallation &out,
                      std::string &errorText);
// Fills the channels and the interval from a main definitions document; the type definitions
// (when given and readable) add each channel's device error codes and the width of its register.
// A channel's kind comes from its physical unit, its name and its register.
bool ParseMainDefinitions(const std::string &document, TServerInstallation &out, std::string &errorText,
                          const std::string &typesDocument = {});

}  // namespace mervalo::server
