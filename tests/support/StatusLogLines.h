#pragma once
// Questions tests ask the status log.

#include "common/StatusLog.h"

#include <QString>

namespace mervalo::test {

// Some entry's text holds part.
inline bool Logged(const QString &part) {
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Text.contains(part)) return true;
    return false;
}

// Some entry's text is exactly text.
inline bool LoggedExactly(const QString &text) {
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Text == text) return true;
    return false;
}

// Entries of the level whose text holds part.
inline int LoggedCount(const QString &part, TLogLevel level) {
    int n = 0;
    for (const TLogEntry &e : TStatusLog::Instance().Entries()) n += e.Level == level && e.Text.contains(part);
    return n;
}

}  // namespace mervalo::test
