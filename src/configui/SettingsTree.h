#pragma once
// The settings page's tree without widgets: which settings it shows, how the installation
// parameters fill it and how the edited tree goes back into the parameters and the store.

#include "configui/PropTree.h"

#include <QStringList>
#include <cstdint>

namespace mervalo {

class TParams;
class TConfigStore;

// Rows of the tree (category, setting).
struct TsettingsRow {
    int Category;
    int Row;
};
constexpr TsettingsRow kPortRow{0, 0};
constexpr TsettingsRow kBaudRow{0, 1};
constexpr TsettingsRow kTimeoutRow{0, 2};
constexpr TsettingsRow kMeasureRow{1, 0};
constexpr TsettingsRow kBaseTimeRow{1, 1};
constexpr TsettingsRow kExportRow{2, 0};

constexpr std::int32_t kMinTimeout = 100;  // ms; a shorter Modbus time-out is refused
constexpr int kMaxListedPort = 64;

// "COM<n> (<device path>)" for each port up to 64 that names a device: the user setting
// "SerialPort<n>", else the n-th serial device found; or the single entry "[none]". The caller
// puts the translated "none" in front.
QStringList SerialPortChoices(const QStringList &devices);
// The number after the first "COM" (exact case) of a port text; 0 without one.
std::int32_t PortFromText(const QString &text);
// The text the port row shows: "none" for 0 and below, else the choice of that port, or
// "COM<n>" when the port was not found.
QString PortText(std::int32_t port, const QStringList &choices, const QString &noneText);

// Seconds as a time of day; 24 hours or more (or a negative count) shows as 00:15:00.
QString SecondsToTimeText(std::int32_t seconds);
// The logging interval to store: whole minutes and at least one minute, unless high-speed
// logging is on.
std::int32_t MeasureSeconds(const QTime &time, bool hiSpeedLog);
// The base time to store: always whole minutes.
std::int32_t BaseTimeSeconds(const QTime &time);

const QStringList &BaudChoices();
const char *const *ReportOptionTexts();  // three texts; choice i is report option bit i
constexpr int kReportOptionCount = 3;

class TsettingsTree {
public:
    TsettingsTree(QStringList portChoices, QStringList baudChoices)
        : PortChoices(std::move(portChoices)), BaudChoicesList(std::move(baudChoices)) {}

    // Builds the categories and settings with translated captions (values empty).
    void InitTexts(TarrayRootLevel &categories) const;
    // Fills the values from the parameters.
    void LoadValues(TarrayRootLevel &categories, const TParams &params) const;
    // Takes the edited values into the parameters, keeping those that do not read or are
    // refused. The result says, one line each, which values were refused or stored otherwise
    // than typed, and why.
    QStringList ApplyValues(const TarrayRootLevel &categories, TParams &params, bool hiSpeedLog) const;
    // Stores the page's parameters under their local names; 0 or -1.
    static int Store(const TParams &params, TConfigStore *store);

    QStringList PortChoices;  // with "none" first
    QStringList BaudChoicesList;
};

}  // namespace mervalo
