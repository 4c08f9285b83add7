/*
 * Lists the serial device nodes of a directory in port order and maps a port number counted from 1
 * to a device path. A per-port user setting takes precedence over that listing. SerialPortPath
 * scans the directory on every call, while SerialPortPathAmong reuses a listing the caller already
 * has.
 */
#include "acquisition/SerialPorts.h"

#include "common/Settings.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace mervalo {

QStringList SerialDevices(const QString &devDir) {
    const QDir dir(devDir);
    QStringList devices;
    // The order of the stems sets the port numbering: every ttyS device comes before any ttyUSB
    // device, and those before any ttyACM device.
    for (const char *stem : {"ttyS", "ttyUSB", "ttyACM"}) {
        const QString prefix = QString::fromLatin1(stem);
        // Only the stem followed by digits matches, so a bare "ttyS" or a name with a suffix is
        // skipped.
        const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(prefix));
        std::vector<std::pair<qulonglong, QString>> found;
        // QDir::System is needed because device nodes are not regular files.
        const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files);
        for (const QString &name : names) {
            const auto match = pattern.match(name);
            if (match.hasMatch()) found.emplace_back(match.captured(1).toULongLong(), name);
        }
        // Pairs sort by their numeric value first, so ttyS2 comes before ttyS10, which a plain
        // string sort would reverse.
        std::sort(found.begin(), found.end());
        for (const auto &f : found) devices << dir.filePath(f.second);
    }
    return devices;
}

QString SerialPortSettingName(int n) { return QStringLiteral("SerialPort%1").arg(n); }

QString SerialPortPath(int n, const QString &devDir) {
    if (n < 1) return {};
    return SerialPortPathAmong(n, SerialDevices(devDir));
}

QString SerialPortPathAmong(int n, const QStringList &devices) {
    if (n < 1) return {};
    const QString overridden = Settings::user().value(SerialPortSettingName(n)).toString().trimmed();
    if (!overridden.isEmpty()) return overridden;
    // For devices {/dev/ttyS0, /dev/ttyUSB0}, n=2 gives /dev/ttyUSB0 and n=3 gives an empty
    // string.
    return n <= devices.size() ? devices.at(n - 1) : QString();
}

}  // namespace mervalo
