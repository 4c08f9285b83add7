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

// Needs a QApplication and the language already selected. Returns the loop's exit code.
int RunTerminal(const QStringList &params, TLogicFactories factories, const TFrameInstaller &installFrames = {});

}  // namespace mervalo
