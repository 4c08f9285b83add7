#pragma once
// The main window's caption and its saved placement (user settings "WINPOSX", "WINPOSY",
// "WINSIZEX", "WINSIZEY", "DontShowErrors"), kept free of widgets.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace mervalo {

// "<title> <short version>", plus " [ p1 p2]" when there are parameters.
QString MainCaption(const QString &title, const QString &shortVersion, const QStringList &params);

struct TWindowPlacement {
    QRect Geometry;
    bool DontShowErrors = false;
};

// Nullopt when any of the values is missing (the form then keeps its design placement).
std::optional<TWindowPlacement> LoadWindowPlacement();
void SaveWindowPlacement(const TWindowPlacement &placement);
// A left or top edge beyond the screen size less 50 pixels is pulled back to that value.
QRect PullBackOntoScreen(QRect geometry, QSize screen);

}  // namespace mervalo
