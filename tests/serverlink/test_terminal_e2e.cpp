// The whole terminal (start-up, main window, logic thread, TCP client) against the real
// reference server with the demo installation, driven the way an operator would.

#include "ServerProcess.h"

#include "common/StatusLog.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "serverlink/TcpClient.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/TerminalStartup.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mervalo;

TEST(TerminalAgainstServer, LogsOnLoadsTheDemoAndEndsWhenTheServerGoes) {
    test::ClearSettings();
    TStatusLog::Instance().Clear();
    test::ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.1")}, false));  // demo installation

    TMainDBParamsV4 *root = nullptr;
    TLogicFactories f;
    f.CreateRoot = [&root](TcmdParms &) {
        auto types = std::make_shared<TTypeListV4>();
        root = new TMainDBParamsV4(test::TestHome(), *types);
        return std::shared_ptr<TMainDBParamsV4>(root, [types](TMainDBParamsV4 *r) { delete r; });
    };
    f.CreateTcpClient = [](TMainDBParamsV4 *r) -> std::unique_ptr<ILogicTcpClient> {
        return std::make_unique<TtcpClient>(r);
    };

    std::vector<QString> boxes;
    bool valuesSeen = false;
    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        if (auto *form = qobject_cast<TserverPathForm *>(QApplication::activeModalWidget())) {
            form->pathCB->setEditText(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
            form->connectBT->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text());
            box->buttons().value(0)->click();
        }
        // Once values keep arriving, the server goes away.
        TInUnitV4 *flow = root ? root->Units.FindInUnit(14) : nullptr;
        if (!valuesSeen && flow && flow->GetTime(0) > 0) {
            valuesSeen = true;
            server.Stop();
        }
    });
    operatorTimer.start(20);
    QTimer guard;  // never hang the suite
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(3); });
    guard.start(60000);

    EXPECT_EQ(RunTerminal({}, std::move(f)), 0);
    EXPECT_TRUE(valuesSeen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Connection closed by server."));

    QStringList log;
    for (const auto &e : TStatusLog::Instance().Entries()) log << e.Text;
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server.Port());
    for (const QString &line : {connected, QStringLiteral("Logged on"), QStringLiteral("Type's definitions loaded"),
                                QStringLiteral("Main definitions loaded"), QStringLiteral("Server has closed connection.")})
        EXPECT_EQ(log.count(line), 1) << line.toStdString();
}
