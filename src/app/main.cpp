// The terminal: selects the language, then runs the start-up with the real collaborators
// of the logic thread.
#include "common/Translate.h"
#include "current/CurrThreadHandle.h"
#include "current/ui/currFrame.h"
#include "visualisation/ui/Visual_Frame.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "reports/ReportThr.h"
#include "reports/ui/repFrame.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/TcpClient.h"
#include "shell/CmdParms.h"
#include "shell/MainWindowPort.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/TerminalStartup.h"

#include <QApplication>
#include <QStringList>

using namespace mervalo;

namespace {

// Collaborators whose subsystems are not built into the program yet stay absent; the logic
// thread goes on without them.
TLogicFactories MakeFactories() {
    TLogicFactories f;
    f.CreateRoot = [](TcmdParms &params) {
        // The root keeps a reference to its type list, so the list lives exactly as long.
        auto types = std::make_shared<TTypeListV4>();
        auto *root = new TMainDBParamsV4(params.BasesDir, *types);
        return std::shared_ptr<TMainDBParamsV4>(root, [types](TMainDBParamsV4 *r) { delete r; });
    };
    f.CreateTcpClient = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicTcpClient> {
        return std::make_unique<TtcpClient>(root);
    };
    // Series go to whatever connection is active when a report is asked for.
    f.CreateReportThread = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicReportThread> {
        return std::make_unique<TReportThr>(root, MainPort());
    };
    f.CreateCurrThread = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicCurrThread> {
        return std::make_unique<TCurrThreadHandle>(root, MainPort());
    };
    f.WasInstalled = [](TMainDBParamsV4 *root) { return root && root->Params.Installed; };
    return f;
}

void InstallFrames(TMainForm &form) {
    auto *current = new TCurrentFrame;
    form.SetCurrentFrame(current, current);
    form.SetVisualFrame(current->VisualFrame);
    auto *reports = new TReportFrame;
    form.SetReportFrame(reports, reports);
}

}  // namespace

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
    return RunTerminal(params, MakeFactories(), InstallFrames);
}
