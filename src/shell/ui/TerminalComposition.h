#pragma once
// What the terminal program is made of: the real collaborators of the logic thread and the
// frames of its pages. The program runs them; a benchmark of the whole terminal runs the same.

#include "serverlink/LogicInterfaces.h"

#include <QStringList>

namespace mervalo {

class TMainForm;

TLogicFactories TerminalFactories();
// Puts every page's frame into the main window, before the logic thread starts.
void InstallTerminalFrames(TMainForm &form, const QStringList &params);

}  // namespace mervalo
