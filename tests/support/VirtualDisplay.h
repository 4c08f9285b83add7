#pragma once
// A private X server (Xvfb) for tests that look at windows the way the window system shows
// them, and the top-level windows on it as the X tools report them (xwininfo, xprop).
// The server picks a free display itself, so several test programs can run at once.

#include <QProcess>
#include <QString>
#include <vector>

namespace mervalo::test {

struct TXWindow {
    QString Id;
    QString WmName;     // null when the window has no WM_NAME
    QString NetWmName;  // null when the window has no _NET_WM_NAME
};

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Empty when the server could not be started; Error() says why.
    const QString &Name() const { return name_; }
    const QString &Error() const { return error_; }

    // The mapped (viewable) children of the root window with their names.
    std::vector<TXWindow> ViewableWindows() const;

private:
    QProcess server_;
    QString name_;
    QString error_;
};

}  // namespace mervalo::test
