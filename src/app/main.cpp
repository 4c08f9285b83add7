// The terminal: selects the language and the decimal separator, then runs the start-up with the real collaborators
// of the logic thread.
#include "common/DecimalSeparator.h"
#include "common/Translate.h"
#include "shell/ui/TerminalComposition.h"
#include "shell/ui/TerminalStartup.h"

#include <QApplication>
#include <QStringList>

using namespace mervalo;

int main(int argc, char **argv) {
    // The parameters are the program's alone: Qt would take its own switches (-reverse,
    // -style, -platform, ...) out of the list and act on them before they could be checked,
    // so it sees only the program name. The platform comes from the environment.
    QStringList params;
    for (int i = 1; i < argc; ++i) params << QString::fromLocal8Bit(argv[i]);
    char programName[] = "mervalo_terminal";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : programName, nullptr};
    int qtArgc = 1;

    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("mervalo_terminal"));
    SelectLanguageFromSettings();
    // Once, before any number is shown; it stays for the session.
    ChooseDecimalSeparator(CurrentLanguage());
    const TCommandLineOutcome outcome = CheckCommandLine(params);
    if (outcome.End) return outcome.ExitCode;
    const int rc =
        RunTerminal(params, TerminalFactories(), [&params](TMainForm &form) { InstallTerminalFrames(form, params); });
    return outcome.ExitCode != 0 ? outcome.ExitCode : rc;
}
