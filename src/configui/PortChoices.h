#pragma once
// What the serial port, baud rate and period combo boxes list, without widgets.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace mervalo {

// "COM<n>" for every port number n from 1 to 64 that names a serial device (as the
// acquisition maps port numbers to devices); "[none]" alone when there is none.
QStringList ScanPortItems(const QString &devDir = QStringLiteral("/dev"));
// The item's text with every "COM" removed (any case) as a number; -1 when it is none.
int PortNumberOf(const QString &item);

inline constexpr std::array<int, 8> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct TPeriodChoice {
    const char *Text;
    std::int32_t Seconds;
};
inline constexpr std::array<TPeriodChoice, 15> kPeriods = {{{"15 min", 900},
                                                            {"30 min", 1800},
                                                            {"45 min", 2700},
                                                            {"1  h", 3600},
                                                            {"2  h", 7200},
                                                            {"6  h", 21600},
                                                            {"12 h", 43200},
                                                            {"18 h", 64800},
                                                            {"1  d", 86400},
                                                            {"2  d", 172800},
                                                            {"3  d", 259200},
                                                            {"4  d", 345600},
                                                            {"5  d", 432000},
                                                            {"6  d", 518400},
                                                            {"7  d", 604800}}};
// The first period not shorter than the given seconds; -1 above the longest.
int PeriodIndexFor(std::int32_t seconds);

}  // namespace mervalo
