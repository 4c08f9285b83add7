#pragma once
// Serial port numbers of the installation parameters mapped to device paths. Port n is the
// n-th serial device found among /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* (in that order, each
// kind in numeric order), unless the user setting "SerialPort<n>" names a path for it, which
// lets a pseudo-terminal or a fixed device name stand in.

#include <QString>
#include <QStringList>

namespace mervalo {

// The serial devices of devDir in port order.
QStringList SerialDevices(const QString &devDir = QStringLiteral("/dev"));

// The device path of port n (counted from 1); empty when there is none.
QString SerialPortPath(int n, const QString &devDir = QStringLiteral("/dev"));
// The same among devices already listed by SerialDevices, for callers asking about many ports.
QString SerialPortPathAmong(int n, const QStringList &devices);

// The name of the user setting that overrides port n.
QString SerialPortSettingName(int n);

}  // namespace mervalo
