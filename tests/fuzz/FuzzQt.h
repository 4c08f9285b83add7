#pragma once
// The Qt application object the loaders and the SQL driver expect, made once per fuzz process.

#include <QCoreApplication>

namespace mervalo::fuzz {

inline void StartQt(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
}

}  // namespace mervalo::fuzz
