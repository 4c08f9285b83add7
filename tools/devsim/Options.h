#pragma once
// Command line of mervalo_devsim.

#include "DeviceLine.h"

#include <optional>
#include <string>
#include <vector>

namespace mervalo::devsim {

struct TDevsimOptions {
    std::string MainFile;   // empty: the demo installation's
    std::string TypesFile;
    std::string LinkPath;   // required
    int Baud = 0;  // 0: the installation's speed, else 9600
    bool Pacing = true;
    bool Logger = true;
    int LoggerMajor = 1;                  // major version the logger reports
    double LoggerClockOffset = 0;         // seconds the logger's clock runs ahead of the simulated one
    std::vector<int> NewDeviceTypes;      // type ids of devices waiting at 255, in order
    std::optional<TDateTime> Start;        // simulated start instant; none: now
    double TimeScale = 1.0;                // simulated seconds per real second
    TFaultOptions Faults;
    bool Verbose = false;
    bool Help = false;
};

std::string DevsimUsage();
// False with errorText set for an unknown option, a missing or bad value or a missing --link.
bool ParseDevsimOptions(const std::vector<std::string> &args, TDevsimOptions &out, std::string &errorText);

}  // namespace mervalo::devsim
