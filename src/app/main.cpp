// The terminal: selects the language, then runs the start-up with the real collaborators
// of the logic thread.
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/TcpClient.h"
#include "shell/CmdParms.h"
#include "shell/ui/TerminalStartup.h"

#include <QApplication>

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
    f.WasInstalled = [](TMainDBParamsV4 *root) { return root && root->Params.Installed; };
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mervalo_terminal"));
    SelectLanguageFromSettings();
    return RunTerminal(QApplication::arguments().mid(1), MakeFactories());
}
