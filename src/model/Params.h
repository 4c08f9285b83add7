#pragma once
// Installation parameters carried in the main definitions.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace mervalo {

class TConfigStore;

// The values of the parameters that the server's definitions carry.
struct TServedParams {
    std::int32_t Port = 0, BaudRate = 0, Timeout = 0, MeasTime = 0, MeasBaseTime = 0, RepOptions = 0;
    bool operator==(const TServedParams &) const = default;
};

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
    // The values the server's definitions gave at the last log-on (none before the first), and
    // whether the operator applied settings of his own since: the next log-on puts the
    // server's values back.
    std::optional<TServedParams> Served;
    bool LocallyApplied = false;

    TServedParams Values() const;

    // Sets the parameter the server names "port", "baudrate", "Timeout", "measTime",
    // "measBaseTime", "TCPServerPort" or "RepOptions" (exact case); false for other names.
    bool SetByServerName(const QString &name, std::int32_t value);
    // Writes the parameters with their local database names.
    int Save() const;
};

// The parameters whose values differ, one text each in the Settings page's words, from the
// first values to the second: "Base time: 02:15:00 → 00:00:00".
QStringList ParamDifferences(const TServedParams &from, const TServedParams &to);

}  // namespace mervalo
