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

#include "common/Translate.h"
#include "ports/CmdParms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <unistd.h>

namespace mervalo {

namespace {

// A box nobody can see would wait for ever: on a terminal, or without a screen, the printed
// text is all there is.
bool TextOnly() {
    const QString platform = QGuiApplication::platformName();
    return ::isatty(STDOUT_FILENO) || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void Print(std::FILE *to, const QString &text) {
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

TCommandLineOutcome CheckCommandLine(const QStringList &params) {
    TcmdParms cmd;
    if (cmd.Parse(params) != 0) {
        Print(stderr, Translate("Improper command line parameters") + QLatin1Char('\n') + cmd.UsageText());
        return {TextOnly(), 2};
    }
    if (cmd.HelpRequested) {
        Print(stdout, cmd.UsageText());
        if (!TextOnly()) {
            QMessageBox box(QMessageBox::Information, Translate("Command line parameters"), cmd.UsageText(),
                            QMessageBox::Ok);
            box.exec();
        }
        return {true, 0};
    }
    return {};
}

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
