#pragma once
// For the catch-all of a worker's loop: the loop goes on, but what went wrong is written as
// one error line of the status log, "<where>: <what>" (the status log counts a line that
// repeats instead of adding it again).

#include <QString>

namespace mervalo {

// Call inside a catch block only: names the exception in flight, or "unknown error".
void LogCaughtError(const QString &where);

}  // namespace mervalo
