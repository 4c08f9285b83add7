#pragma once
// Where a program finds the files that ship with it. In the build tree they sit beside the
// program (<build>/bin/locale, <build>/bin/modbus.so); installed, they sit where the prefix's
// layout puts them relative to the program's own folder (<prefix>/bin ->
// <prefix>/share/locale, <prefix>/lib/<multiarch>/mervalo, <prefix>/share/mervalo/demo).
// Nothing here depends on the working directory.

#include <QString>

namespace mervalo {

// The folder of the running executable, absolute, with links resolved.
QString ProgramDirectory();
// Holds <lang>/LC_MESSAGES/mervalo.mo.
QString CatalogRoot();
// The Modbus RTU library the acquisition path loads.
QString ModbusLibraryFile();
// The installed demo installation and plant plan; sourceDemoDir when not installed.
QString DemoDirectory(const QString &sourceDemoDir);

}  // namespace mervalo
