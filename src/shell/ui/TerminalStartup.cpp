#include "shell/ui/TerminalStartup.h"

#include "ports/MainWindowPort.h"
#include "ports/UserDialogs.h"
#include "serverlink/LogicObj.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/ClosingWait.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/PasswordDlg.h"
#include "shell/ui/QtMainWindowPort.h"
#include "shell/ui/QtUserDialogs.h"
#include "shell/ui/SplashScreen.h"

#include <QApplication>
#include <QIcon>

namespace mervalo {

int RunTerminal(const QStringList &params, TLogicFactories factories, const TFrameInstaller &installFrames) {
    // The window refuses closing; only the logic thread ends the application.
    QApplication::setQuitOnLastWindowClosed(false);

    // Declared first so that it goes last: windows keep references to the root.
    std::shared_ptr<TMainDBParamsV4> root;
    TSplashScreenForm splash;
    splash.show();
    splash.repaint();
    QApplication::processEvents();

    // No application display name: Qt would append it to every window's caption.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mervalo.png")));

    TMainForm mainForm;
    if (installFrames) installFrames(mainForm);
    mainForm.SetSplash(&splash);
    mainForm.SetCommandLine(params);
    TserverPathForm pathForm(&mainForm);
    TfrmClosingWait closingWait;
    TPasswordDlg passwordDlg(&mainForm);

    QtUserDialogs dialogs;
    dialogs.SetOwner(&mainForm);
    dialogs.SetServerPathForm(&pathForm);
    dialogs.SetPasswordDlg(&passwordDlg);
    QtMainWindowPort port(mainForm);
    SetMainPort(&port);
    SetDialogs(&dialogs);

    int rc = 0;
    {
        TLogicObj logic(port, dialogs, std::move(factories), params);
        SetLogicObj(&logic);
        logic.Start();

        rc = QApplication::exec();

        // The logic thread may still be sending to the main window (its last message ends
        // the loop): keep delivering while waiting, so neither side waits for the other.
        logic.Terminate();
        while (!logic.Wait(20)) QApplication::processEvents(QEventLoop::AllEvents, 20);
        SetLogicObj(nullptr);
        root = logic.SharedRoot();
    }
    SetDialogs(nullptr);
    SetMainPort(nullptr);
    return rc;
}

}  // namespace mervalo
