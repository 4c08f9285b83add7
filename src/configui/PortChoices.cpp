/*
 * Lists the serial ports that exist as "COM<n>" items, reads a port number back from an item, and
 * finds the period choice for a number of seconds.
 */
#include "configui/PortChoices.h"

#include "acquisition/SerialPorts.h"

namespace mervalo {

QStringList ScanPortItems(const QString &devDir) {
    // The folder is listed once for all 64 numbers.
    const QStringList devices = SerialDevices(devDir);
    QStringList items;
    for (int n = 1; n <= 64; ++n)
        if (!SerialPortPathAmong(n, devices).isEmpty()) items << QStringLiteral("COM%1").arg(n);
    if (items.isEmpty()) items << QStringLiteral("[none]");
    return items;
}

int PortNumberOf(const QString &item) {
    QString t = item;
    // "com7" gives 7; "[none]" gives -1.
    t.remove(QStringLiteral("COM"), Qt::CaseInsensitive);
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n : -1;
}

int PeriodIndexFor(std::int32_t seconds) {
    // The list is ascending, so 1000 s gives index 1 ("30 min"), 900 gives 0, and 604801 gives -1.
    for (std::size_t i = 0; i < kPeriods.size(); ++i)
        if (kPeriods[i].Seconds >= seconds) return static_cast<int>(i);
    return -1;
}

}  // namespace mervalo
