#pragma once
// The operations thread as the logic thread holds it for a first installation, and what the
// logic thread's factories share with the measurement log: the line as the command line sets
// it and the data logger's findings.

#include "acquisition/MBOpThr.h"
#include "serverlink/LogicInterfaces.h"

#include <memory>

namespace mervalo {

class MainWindowPort;
class TcmdParms;

// "-B" speed, "-R" attempts, "-m" messages.
TMBOpOptions LineOptions(const TcmdParms &params);

// Detected only once a logger answered as one; an absent logger gives the empty info.
TDataLoggerInfo LoggerInfo(const TMBOpThr &thread);

class TModbusOpHandle : public ILogicModbusOpThread {
public:
    // The port stays closed until the installation opens it; values go to the current-values hub.
    TModbusOpHandle(TMainDBParamsV4 *root, const TcmdParms &params, MainWindowPort *port);

    std::optional<TDataLoggerInfo> DataLogger() const override { return LoggerInfo(*thread_); }
    TMBOpThr &Thread() { return *thread_; }

private:
    std::unique_ptr<TMBOpThr> thread_;
};

}  // namespace mervalo
