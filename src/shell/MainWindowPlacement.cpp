/*
 * Builds the window caption and reads and writes the window placement in user settings as four
 * integers and a flag. It also provides one pure geometry adjustment; no widget is touched.
 */
#include "shell/MainWindowPlacement.h"

#include "common/Settings.h"

namespace mervalo {

namespace {
constexpr int kPullBack = 50;
}

QString MainCaption(const QString &title, const QString &shortVersion, const QStringList &params) {
    QString caption = title + QLatin1Char(' ') + shortVersion;
    if (!params.isEmpty()) {
        caption += QStringLiteral(" [");
        // Each parameter gets a leading space: title T, version 2.1 and parameters a, b give "T
        // 2.1 [ a b]".
        for (const QString &p : params) caption += QLatin1Char(' ') + p;
        caption += QLatin1Char(']');
    }
    return caption;
}

std::optional<TWindowPlacement> LoadWindowPlacement() {
    QSettings s = Settings::user();
    const char *keys[] = {"WINPOSX", "WINPOSY", "WINSIZEX", "WINSIZEY", "DontShowErrors"};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QVariant v = s.value(QLatin1String(keys[i]));
        bool ok = false;
        values[i] = v.toInt(&ok);
        // A missing or non-integer value rejects the whole placement.
        if (!v.isValid() || !ok) return std::nullopt;
    }
    const QVariant dse = s.value(QLatin1String(keys[4]));
    // DontShowErrors must be present too, though any stored value converts to a bool.
    if (!dse.isValid()) return std::nullopt;
    TWindowPlacement p;
    p.Geometry = QRect(values[0], values[1], values[2], values[3]);
    p.DontShowErrors = dse.toBool();
    return p;
}

void SaveWindowPlacement(const TWindowPlacement &placement) {
    QSettings s = Settings::user();
    s.setValue(QStringLiteral("WINPOSX"), placement.Geometry.left());
    s.setValue(QStringLiteral("WINPOSY"), placement.Geometry.top());
    s.setValue(QStringLiteral("WINSIZEX"), placement.Geometry.width());
    s.setValue(QStringLiteral("WINSIZEY"), placement.Geometry.height());
    s.setValue(QStringLiteral("DontShowErrors"), placement.DontShowErrors);
    s.sync();
}

QRect PullBackOntoScreen(QRect geometry, QSize screen) {
    // Only the left and top edges are checked. On a 1920x1080 screen a left edge of 1900 exceeds
    // 1870 and is moved to 1870, keeping the size. Negative positions are left alone.
    if (geometry.left() > screen.width() - kPullBack) geometry.moveLeft(screen.width() - kPullBack);
    if (geometry.top() > screen.height() - kPullBack) geometry.moveTop(screen.height() - kPullBack);
    return geometry;
}

}  // namespace mervalo
