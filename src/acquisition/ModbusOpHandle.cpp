/*
 * Builds the operations thread from the command-line parameters and reports what it found out
 * about the data logger. LineOptions copies the line settings, LoggerInfo turns the thread's
 * version query into an info record, and the handle owns the thread that feeds the current-values
 * hub.
 */
#include "acquisition/ModbusOpHandle.h"

#include "acquisition/MBMaster.h"
#include "ports/CmdParms.h"
#include "serverlink/NewValueSink.h"

#include <algorithm>

namespace mervalo {

TMBOpOptions LineOptions(const TcmdParms &params) {
    TMBOpOptions o;
    o.BaudRate = params.BaudRate;
    o.Attempts = params.Repetitions;
    o.AdditionalMessages = params.AdditionalMessages;
    return o;
}

TDataLoggerInfo LoggerInfo(const TMBOpThr &thread) {
    TDataLoggerInfo info;
    int major = 0, minor = 0, bytes = 0;
    if (thread.LoggerVersion(major, minor, bytes)) {
        info.Detected = true;
        info.Major = major;
        info.Minor = minor;
        // A negative byte count from the query is reported as zero memory.
        info.MemorySize = static_cast<std::uint32_t>(std::max(bytes, 0));
    }
    return info;
}

TModbusOpHandle::TModbusOpHandle(TMainDBParamsV4 *root, const TcmdParms &params, MainWindowPort *port)
    : thread_(std::make_unique<TMBOpThr>(root, LineOptions(params), port, &CurrentValuesHub())) {}

}  // namespace mervalo
