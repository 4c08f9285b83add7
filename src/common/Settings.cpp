/*
 * Hands out INI-format QSettings for the user and system scopes under one organisation name;
 * RedirectTo moves both scopes below one folder.
 */
#include "common/Settings.h"

#include <QDir>

namespace mervalo::Settings {

QSettings user() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kOrganisation));
}

QSettings system() {
    return QSettings(QSettings::IniFormat, QSettings::SystemScope, QString::fromLatin1(kOrganisation));
}

void RedirectTo(const QString &dir) {
    QDir().mkpath(dir + QStringLiteral("/user"));
    QDir().mkpath(dir + QStringLiteral("/system"));
    // setPath affects only QSettings objects created after it, so accessors made before the call
    // keep their old files.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir + QStringLiteral("/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir + QStringLiteral("/system"));
}

}  // namespace mervalo::Settings
