// Start-up of the terminal: language, splash, the main window and its forms, the logic
// thread, the message loop, and the wait for the logic thread at the end.
#include "common/Translate.h"
#include "serverlink/LogicObj.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/MainWindowPort.h"
#include "shell/UserDialogs.h"
#include "shell/ui/ClosingWait.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/PasswordDlg.h"
#include "shell/ui/QtMainWindowPort.h"
#include "shell/ui/QtUserDialogs.h"
#include "shell/ui/SplashScreen.h"

#include <QApplication>
#include <QIcon>

using namespace mervalo;

namespace {

// The collaborators of the logic thread. Those whose subsystems are not built into this
// program yet stay absent; the logic thread then goes on without them.
TLogicFactories MakeFactories() {
    TLogicFactories f;
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The window refuses closing; only the logic thread ends the application.
    app.setQuitOnLastWindowClosed(false);
    SelectLanguageFromSettings();

    TSplashScreenForm splash;
    splash.show();
    splash.repaint();
    QApplication::processEvents();

    QApplication::setApplicationName(QStringLiteral("mervalo_terminal"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mervalo.png")));

    TMainForm mainForm;
    mainForm.SetSplash(&splash);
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

    TLogicObj logic(port, dialogs, MakeFactories(), QApplication::arguments().mid(1));
    SetLogicObj(&logic);
    logic.Start();

    const int rc = QApplication::exec();

    // The logic thread may still be sending to the main window (its last message ends the
    // loop): keep delivering while waiting, so neither side waits for the other.
    logic.Terminate();
    while (!logic.Wait(20)) QApplication::processEvents(QEventLoop::AllEvents, 20);

    SetLogicObj(nullptr);
    SetDialogs(nullptr);
    SetMainPort(nullptr);
    return rc;
}
