#include "common/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build sets these to the installed layout's folders relative to the programs' folder.
#ifndef MERVALO_INSTALLED_LOCALE_DIR
#define MERVALO_INSTALLED_LOCALE_DIR "../share/locale"
#endif
#ifndef MERVALO_INSTALLED_LIBRARY_DIR
#define MERVALO_INSTALLED_LIBRARY_DIR "../lib/mervalo"
#endif
#ifndef MERVALO_INSTALLED_DEMO_DIR
#define MERVALO_INSTALLED_DEMO_DIR "../share/mervalo/demo"
#endif

namespace mervalo {

namespace {

QString Below(const char *relative) {
    return QDir::cleanPath(ProgramDirectory() + QLatin1Char('/') + QLatin1String(relative));
}

}  // namespace

QString ProgramDirectory() {
    // The kernel's own record of the executable: right however the program was started (by
    // a bare name from PATH, a relative path or a link) and with or without an application object.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString CatalogRoot() {
    const QString besideProgram = ProgramDirectory() + QStringLiteral("/locale");
    if (QFileInfo(besideProgram).isDir()) return besideProgram;
    return Below(MERVALO_INSTALLED_LOCALE_DIR);
}

QString ModbusLibraryFile() {
    const QString besideProgram = ProgramDirectory() + QStringLiteral("/modbus.so");
    if (QFileInfo::exists(besideProgram)) return besideProgram;
    return Below(MERVALO_INSTALLED_LIBRARY_DIR) + QStringLiteral("/modbus.so");
}

QString DemoDirectory(const QString &sourceDemoDir) {
    const QString installed = Below(MERVALO_INSTALLED_DEMO_DIR);
    if (QFileInfo(installed).isDir()) return installed;
    return sourceDemoDir;
}

}  // namespace mervalo
