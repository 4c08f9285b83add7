#pragma once
// Where the programs beside the terminal find the demo installation's documents: the
// installed demo folder (share/mervalo/demo under the prefix), else the source tree's copy.

#include "common/ProgramFiles.h"

#include <QDir>
#include <QString>
#include <string>

namespace mervalo::tools {

inline std::string DemoFile(const char *name, const char *sourceDemoDir) {
    return QDir(DemoDirectory(QString::fromLocal8Bit(sourceDemoDir))).filePath(QLatin1String(name)).toStdString();
}

}  // namespace mervalo::tools
