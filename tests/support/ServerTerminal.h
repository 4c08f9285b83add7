#pragma once
// A whole terminal as the program builds it against a real server: the factories for the
// configuration root, the TCP client and the refresh thread, and the current page. The test
// keeps the root and the page it gets through the references.

#include "current/CurrThreadHandle.h"
#include "current/ui/currFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "ports/MainWindowPort.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/TcpClient.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/TerminalStartup.h"

#include <QApplication>
#include <QTimer>
#include <memory>

namespace mervalo::test {

inline TLogicFactories ServerTerminalFactories(const QString &basesDir, TMainDBParamsV4 *&root) {
    TLogicFactories f;
    f.CreateRoot = [&root, basesDir](TcmdParms &) {
        auto types = std::make_shared<TTypeListV4>();
        root = new TMainDBParamsV4(basesDir, *types);
        return std::shared_ptr<TMainDBParamsV4>(root, [types](TMainDBParamsV4 *r) { delete r; });
    };
    f.CreateTcpClient = [](TMainDBParamsV4 *r) -> std::unique_ptr<ILogicTcpClient> {
        return std::make_unique<TtcpClient>(r);
    };
    f.CreateCurrThread = [](TMainDBParamsV4 *r) -> std::unique_ptr<ILogicCurrThread> {
        return std::make_unique<TCurrThreadHandle>(r, MainPort());
    };
    return f;
}

// Runs the terminal to its end, or ends it with 3 after guardMs: a test never hangs the suite.
inline int RunTerminalGuarded(TLogicFactories factories, const TFrameInstaller &install, int guardMs) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(3); });
    guard.start(guardMs);
    return RunTerminal({}, std::move(factories), install);
}

inline void InstallCurrentPage(TMainForm &form, TCurrentFrame *&frame) {
    frame = new TCurrentFrame;
    form.SetCurrentFrame(frame, frame);
}

}  // namespace mervalo::test
