/*
 * Keeps one temporary home per test program in a function-local unique_ptr, made on the first
 * InitTestEnvironment call, and points the settings and XDG_CONFIG_HOME into it. QTemporaryDir
 * removes the home with its contents at exit.
 */
#include "support/TestEnvironment.h"

#include "common/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace mervalo::test {

namespace {
std::unique_ptr<QTemporaryDir> &home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

void InitTestEnvironment() {
    // Repeat calls return here, so TestHome may call it every time.
    if (home()) return;
    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mervalo-test-XXXXXX"));
    Settings::RedirectTo(home()->path() + QStringLiteral("/settings"));
    qputenv("XDG_CONFIG_HOME", (home()->path() + QStringLiteral("/xdg")).toLocal8Bit());
}

QString TestHome() {
    InitTestEnvironment();
    return home()->path();
}

QString FreshDir(const QString &name) {
    QDir dir(TestHome() + QLatin1Char('/') + name);
    // Removing and then recreating the folder means an existing folder comes back empty.
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

void ClearSettings() {
    QSettings u = Settings::user();
    u.clear();
    u.sync();
    QSettings s = Settings::system();
    s.clear();
    s.sync();
}

}  // namespace mervalo::test
