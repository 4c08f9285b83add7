#pragma once
// Simulated history for a bases directory: the days before the server's start written into the
// monthly files at the installation's measurement interval, as if the server had recorded them,
// so reports over the last days have data right away. Times the files already hold (up to
// their newest stored value) are not written again, so a restart does not double them.

#include "Installation.h"

#include "common/DateTime.h"

#include <QString>
#include <cstdint>
#include <string>

namespace mervalo::server {

struct TBackfillResult {
    std::int64_t Records = 0;
    TDateTime From = 0, To = 0;  // first and last time written
};

// dir ends in a path separator. Writes the raster's slots from now - days up to the slot that
// holds now. False with errorText when a month file cannot be written.
bool BackfillHistory(const QString &dir, const TServerInstallation &installation, double days, TDateTime now,
                     TBackfillResult &result, std::string &errorText);

// The newest measurement time stored in the month files from begin's month to end's; 0 when
// none holds any.
TDateTime NewestStoredTime(const QString &dir, TDateTime begin, TDateTime end);

}  // namespace mervalo::server
