#pragma once
// The Qt side of MainWindowPort: messages from any thread are handed to the main window's
// handler on the GUI thread. Send blocks the sender until the handler returned; a send from
// the GUI thread itself is a direct call.

#include "ports/MainWindowPort.h"

#include <QObject>

namespace mervalo {

class IMainWindowHandler {
public:
    virtual ~IMainWindowHandler() = default;
    virtual void HandleMessage(TMainMessage msg, TWParam wParam, TLParam lParam) = 0;
};

class QtMainWindowPort : public QObject, public MainWindowPort {
    Q_OBJECT
public:
    // Lives on the thread that creates it, which must be the GUI thread.
    explicit QtMainWindowPort(IMainWindowHandler &handler, QObject *parent = nullptr);

    void Send(TMainMessage msg, TWParam wParam, TLParam lParam) override;
    void Post(TMainMessage msg, TWParam wParam, TLParam lParam) override;

private:
    IMainWindowHandler &handler_;
};

}  // namespace mervalo
