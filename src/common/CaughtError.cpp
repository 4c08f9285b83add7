/*
 * Writes the exception being handled as one status-log error line, rethrowing it to read its text.
 */
#include "common/CaughtError.h"

#include "common/StatusLog.h"
#include "common/Translate.h"

#include <exception>

namespace mervalo {

void LogCaughtError(const QString &where) {
    QString what;
    try {
        const std::exception_ptr caught = std::current_exception();
        // Outside a catch block the pointer is null, so the text falls back to the translated
        // unknown error.
        if (caught) std::rethrow_exception(caught);
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (what.isEmpty()) what = Translate("unknown error");
    LogError(QStringLiteral("%1: %2").arg(where, what));
}

}  // namespace mervalo
