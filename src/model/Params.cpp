/*
 * Translates between the server's parameter names, the TParams fields and the local database
 * names, and turns two sets of served values into readable change lines. Server and store name the
 * same field differently ("port" is stored as "COMPort", "measTime" as "MesureTime"), so each
 * direction keeps its own list.
 */
#include "model/Params.h"

#include "common/Translate.h"
#include "model/ModelPorts.h"

#include <QTime>

namespace mervalo {

// Compares case-sensitively, so "timeout" is refused; TCPServerPort can be set here although
// Values and Save leave it out.
bool TParams::SetByServerName(const QString &name, std::int32_t value)
{
    if (name == QLatin1String("port"))
        Port = value;
    else if (name == QLatin1String("baudrate"))
        BaudRate = value;
    else if (name == QLatin1String("Timeout"))
        Timeout = value;
    else if (name == QLatin1String("measTime"))
        MeasTime = value;
    else if (name == QLatin1String("measBaseTime"))
        MeasBaseTime = value;
    else if (name == QLatin1String("TCPServerPort"))
        TCPServerPort = value;
    else if (name == QLatin1String("RepOptions"))
        RepOptions = value;
    else
        return false;
    return true;
}

// Only the six served fields are copied, so TCPServerPort, Installed and ChartSpan never take part
// in a comparison with Served.
TServedParams TParams::Values() const { return {Port, BaudRate, Timeout, MeasTime, MeasBaseTime, RepOptions}; }

int TParams::Save() const
{
    if (!Store)
        return -1;
    int result = 0;
    // Every parameter is written even after a failure; one failed write is enough to make the
    // result -1.
    const auto write = [&](const char *name, std::int32_t value) {
        if (Store->WriteParam(QLatin1String(name), value) != 0)
            result = -1;
    };
    write("COMPort", Port);
    write("MesureTime", MeasTime);
    write("MesureBaseTime", MeasBaseTime);
    write("WasInstall", Installed ? 1 : 0);
    write("BaudRate", BaudRate);
    write("TimeOut", Timeout);
    write("RepOptions", RepOptions);
    return result;
}

QStringList ParamDifferences(const TServedParams &from, const TServedParams &to) {
    // Formats seconds as a time of day, so 8100 gives "02:15:00"; QTime wraps past midnight, so
    // 90000 shows "01:00:00".
    const auto time = [](std::int32_t seconds) {
        return QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
    };
    const auto port = [](std::int32_t n) { return n > 0 ? QStringLiteral("COM%1").arg(n) : Translate("none"); };
    QStringList out;
    const auto add = [&out](const QString &name, const QString &a, const QString &b) {
        if (a != b) out << QStringLiteral("%1: %2 \u2192 %3").arg(name, a, b);
    };
    add(Translate("Port"), port(from.Port), port(to.Port));
    add(Translate("Baudrate"), QString::number(from.BaudRate), QString::number(to.BaudRate));
    add(Translate("Timeout") + QStringLiteral(" [ms]"), QString::number(from.Timeout), QString::number(to.Timeout));
    add(Translate("Measure every"), time(from.MeasTime), time(to.MeasTime));
    add(Translate("Base time"), time(from.MeasBaseTime), time(to.MeasBaseTime));
    if (from.RepOptions != to.RepOptions) out << Translate("Export options");
    return out;
}

}  // namespace mervalo
