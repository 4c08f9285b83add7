#include "model/Params.h"

#include "model/ModelPorts.h"

namespace mervalo {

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

int TParams::Save() const
{
    if (!Store)
        return -1;
    int result = 0;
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

}  // namespace mervalo
