#pragma once
// Where the programs beside the terminal find the demo installation's documents: a "demo"
// folder beside the program when installed, else the source tree's copy.

#include <QFileInfo>
#include <QString>
#include <string>

namespace mervalo::tools {

inline std::string DemoFile(const char *argv0, const char *name, const char *sourceDemoDir) {
    const QString besideProgram =
        QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() + QStringLiteral("/demo/") + QLatin1String(name);
    if (QFileInfo::exists(besideProgram)) return besideProgram.toStdString();
    return std::string(sourceDemoDir) + "/" + name;
}

}  // namespace mervalo::tools
