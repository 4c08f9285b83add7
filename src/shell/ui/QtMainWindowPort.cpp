/*
 * Hands main-window messages to the handler on the GUI thread. Send waits for the handler to
 * return; Post queues the call and returns at once.
 */
#include "shell/ui/QtMainWindowPort.h"

#include "ports/GuiThread.h"

namespace mervalo {

QtMainWindowPort::QtMainWindowPort(IMainWindowHandler &handler, QObject *parent) : QObject(parent), handler_(handler) {}

void QtMainWindowPort::Send(TMainMessage msg, TWParam wParam, TLParam lParam) {
    RunOnGuiThread(this, [&] { handler_.HandleMessage(msg, wParam, lParam); });
}

void QtMainWindowPort::Post(TMainMessage msg, TWParam wParam, TLParam lParam) {
    // The values are captured by copy because Post returns before the handler runs.
    QMetaObject::invokeMethod(this, [this, msg, wParam, lParam] { handler_.HandleMessage(msg, wParam, lParam); },
                              Qt::QueuedConnection);
}

}  // namespace mervalo
