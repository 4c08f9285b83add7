#pragma once
// Installation parameters carried in the main definitions.

#include <QString>
#include <cstdint>

namespace mervalo {

class TConfigStore;

class TParams {
public:
    std::int32_t Port = 0;
    std::int32_t MeasTime = 0;      // seconds
    std::int32_t MeasBaseTime = 0;  // seconds
    std::int32_t TCPServerPort = 0;
    bool Installed = false;
    std::int32_t ChartSpan = 3600;  // seconds
    std::int32_t BaudRate = 0;
    std::int32_t Timeout = 0;  // milliseconds
    std::int32_t RepOptions = 0;
    TConfigStore *Store = nullptr;

    // Sets the parameter the server names "port", "baudrate", "Timeout", "measTime",
    // "measBaseTime", "TCPServerPort" or "RepOptions" (exact case); false for other names.
    bool SetByServerName(const QString &name, std::int32_t value);
    // Writes the parameters with their local database names.
    int Save() const;
};

}  // namespace mervalo
