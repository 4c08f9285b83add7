#pragma once
// The main program's start-up and end, shared by the program and its end-to-end test:
// splash, main window (hidden), server path form, closing-wait window, password dialog,
// the logic thread, the message loop, and the wait for the logic thread.

#include "serverlink/LogicInterfaces.h"

#include <QStringList>
#include <functional>

namespace mervalo {

class TMainForm;

// Puts the pages' frames into the main window, before the logic thread starts.
using TFrameInstaller = std::function<void(TMainForm &)>;

// What the command line decides before anything starts. "--help" prints the usage to standard
// output and ends with 0; a bad parameter prints it to standard error and ends with 2. Only
// where someone can see a window (standard output is no terminal and the platform draws on a
// screen) does a box show it too: for a bad parameter the logic thread's box, after which the
// program still ends with ExitCode.
struct TCommandLineOutcome {
    bool End = false;  // end now with ExitCode, start nothing
    int ExitCode = 0;
};
TCommandLineOutcome CheckCommandLine(const QStringList &params);

// Needs a QApplication and the language already selected. Returns the loop's exit code.
int RunTerminal(const QStringList &params, TLogicFactories factories, const TFrameInstaller &installFrames = {});

}  // namespace mervalo
