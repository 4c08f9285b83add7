#include "serverlink/LogonUsers.h"

#include "common/Settings.h"

#include <QSettings>
#include <QUrl>

namespace mervalo {

namespace {

// A path may hold "/" or other characters the settings file treats as structure.
QString Key(const QString &path) {
    return QStringLiteral("LogonUser/") + QString::fromLatin1(QUrl::toPercentEncoding(path.trimmed()));
}

}  // namespace

QString TLogonUsers::For(const QString &path) {
    if (path.trimmed().isEmpty()) return {};
    return Settings::user().value(Key(path)).toString();
}

void TLogonUsers::Remember(const QString &path, const QString &user) {
    if (path.trimmed().isEmpty()) return;
    QSettings settings = Settings::user();
    if (user.isEmpty())
        settings.remove(Key(path));
    else
        settings.setValue(Key(path), user);
}

}  // namespace mervalo
