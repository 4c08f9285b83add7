// The whole terminal (start-up, main window, logic thread, TCP client) against the real
// reference server with the demo installation, driven the way an operator would.

#include "FrameClient.h"
#include "support/ServerProcess.h"

#include "common/Settings.h"
#include "common/StatusLog.h"
#include "current/ui/CurrTableModels.h"
#include "current/ui/currFrame.h"
#include "model/InUnitV4.h"
#include "model/MainDB.h"
#include "model/MainDBParamsV4.h"
#include "serverlink/LogicObj.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/TerminalStartup.h"
#include "support/TestEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/ServerTerminal.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>

using namespace mervalo;

namespace {

// The demo installation's flow channel; its values arrive with every push.
constexpr std::int32_t kFlowChannel = 14;
const QStringList kServerArgs{QStringLiteral("--period"), QStringLiteral("0.1")};

QStringList LogLines(TLogLevel level) {
    QStringList lines;
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Level == level) lines << e.Text;
    return lines;
}

// How often a line was logged: an error repeated soon after is counted on its first line.
int TimesLogged(const QString &text, TLogLevel level) {
    int n = 0;
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Level == level && e.Text == text) n += std::max(1, static_cast<int>(e.Repeats));
    return n;
}

bool LoggedStartingWith(const QString &prefix, TLogLevel level = TLogLevel::Info) {
    for (const QString &line : LogLines(level))
        if (line.startsWith(prefix)) return true;
    return false;
}

TMainForm *MainForm() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TMainForm *>(w)) return f;
    return nullptr;
}

// The "max" the server serves now for an input channel, asked over a connection of its own.
double ServedMax(std::uint16_t port, std::int32_t channelId) {
    test::FrameClient c(port, 1024);
    if (!c.Connected()) return -1;
    c.Send(kFrameMainDefinitions);
    if (!c.Next(kFrameMainDefinitions)) return -1;
    pugi::xml_document doc;
    if (!doc.load_buffer(c.In().Payload(), c.In().Length())) return -1;
    const pugi::xml_node ch =
        doc.document_element().find_child_by_attribute("InUnit", "id", std::to_string(channelId).c_str());
    return ch ? ch.attribute("max").as_double(-1) : -1;
}

// A terminal with the current page, run by RunTerminal; the scenario's steps run from a timer on
// the GUI thread, the way an operator (or nobody) would act, until one of them ends the program.
struct TerminalRun {
    TMainDBParamsV4 *root = nullptr;
    TCurrentFrame *frame = nullptr;
    std::vector<QString> boxes;
    // What the operator types into the log-on form beside the path (nothing when empty).
    QString user, password;
    // Set: the operator's answer to the log-on form instead, given the number of this form;
    // false while the operator is not ready to answer it yet.
    std::function<bool(TserverPathForm &, int)> onForm;
    int forms = 0;

    int Run(test::ServerProcess &server, const std::function<void()> &step, int guardMs) {
        TLogicFactories f = test::ServerTerminalFactories(test::FreshDir(QStringLiteral("terminal-e2e")), root);
        const TFrameInstaller install = [this](TMainForm &form) { test::InstallCurrentPage(form, frame); };
        QTimer operatorTimer;
        QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
            if (auto *form = qobject_cast<TserverPathForm *>(QApplication::activeModalWidget())) {
                if (onForm) {
                    if (onForm(*form, forms + 1)) ++forms;
                    return;
                }
                ++forms;
                form->pathCB->setEditText(server.Path());
                if (!user.isEmpty()) {
                    form->userCB->setEditText(user);
                    form->passED->setText(password);
                }
                form->connectBT->click();
            } else if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text());
                box->buttons().value(0)->click();
            } else if (root && frame) {
                step();
            }
        });
        operatorTimer.start(20);
        return test::RunTerminalGuarded(std::move(f), install, guardMs);
    }

    TInUnitV4 *Flow() const { return root->Units.FindInUnit(kFlowChannel); }
    bool Banner() const { return MainForm() && MainForm()->ConnectionBanner->isVisible(); }
    bool RowsGrey() const {
        const TCurrTableModel *m = frame->TableModel;
        if (m->rowCount() == 0) return false;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 2).data(Qt::ForegroundRole).value<QColor>() != QColor(0xA0, 0xA0, 0xA0)) return false;
        return true;
    }
    // Ctrl+Q on the main window, as the operator types it.
    static void PressCtrlQ() {
        TMainForm *form = MainForm();
        form->activateWindow();
        QApplication::setActiveWindow(form);
        QTest::keyClick(form, Qt::Key_Q, Qt::ControlModifier);
    }
};

}  // namespace

TEST(TerminalAgainstServer, WithoutReconnectTheLostServerGivesOneBoxAndTheEnd) {
    test::ClearSettings();
    Settings::user().setValue(QLatin1String(kReconnectSetting), false);
    TStatusLog::Instance().Clear();
    test::ServerProcess server;
    ASSERT_TRUE(server.Start(kServerArgs, false));  // demo installation

    TerminalRun t;
    bool valuesSeen = false;
    EXPECT_EQ(t.Run(server,
                    [&] {
                        // Once values keep arriving, the server goes away.
                        TInUnitV4 *flow = t.Flow();
                        if (!valuesSeen && flow && flow->GetTime(0) > 0) {
                            valuesSeen = true;
                            server.Stop();
                        }
                    },
                    60000),
              0);
    EXPECT_TRUE(valuesSeen);
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0], QStringLiteral("Connection closed by server."));

    QStringList log = LogLines(TLogLevel::Info) + LogLines(TLogLevel::Error);
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server.Port());
    for (const QString &line : {connected, QStringLiteral("Logged on"), QStringLiteral("Type's definitions loaded"),
                                QStringLiteral("Main definitions loaded"), QStringLiteral("Connection closed by server.")})
        EXPECT_EQ(log.count(line), 1) << line.toStdString();
    // One line for the server going away, not two near-identical ones.
    EXPECT_EQ(log.filter(QStringLiteral("closed"), Qt::CaseInsensitive).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_FALSE(LoggedStartingWith(QStringLiteral("Reconnecting")));
}

// The server goes, comes back on the same port 3 s later (first refusing every log-on when asked
// to); the terminal greys what it shows, keeps trying and shows live values again, with no box and
// no operator. A limit edited while the server was away reaches the new server.
class ReconnectAgainstServer : public ::testing::TestWithParam<bool> {};

TEST_P(ReconnectAgainstServer, LiveValuesComeBackWithoutABoxAndThePendingChangeReachesTheServer) {
    const bool refuseFirst = GetParam();
    test::ClearSettings();  // "Reconnect" is on by default
    TStatusLog::Instance().Clear();
    test::ServerProcess server;
    // The edit made meanwhile needs an engineer; the terminal logs on again with the password
    // it kept, with no operator.
    const QStringList kServerArgs = ::kServerArgs + test::EngineerAccount();
    ASSERT_TRUE(server.Start(kServerArgs, false));
    const std::uint16_t port = server.Port();
    const QString path = server.Path();

    enum class Step { Live, Lost, Restart, Refused, Back, Closing } step = Step::Live;
    TerminalRun t;
    t.user = QLatin1String(test::kTestEngineer);
    t.password = QLatin1String(test::kTestEngineerPassword);
    QElapsedTimer sinceStop, sinceAsked;
    TDateTime lastValueBefore = 0;
    const double editedMax = 123.25;
    QStringList failures;
    const auto fail = [&](const QString &what) {
        failures << what;
        QApplication::exit(4);
    };
    const int rc = t.Run(
        server,
        [&] {
            TInUnitV4 *flow = t.Flow();
            switch (step) {
            case Step::Live:
                if (!flow || flow->GetTime(0) <= 0 || t.frame->TableModel->rowCount() == 0 || t.RowsGrey()) return;
                server.Stop();
                sinceStop.start();
                step = Step::Lost;
                break;
            case Step::Lost:
                // Everything shown is marked stale at once; the operator edits a limit meanwhile.
                if (!t.Banner() || !t.RowsGrey()) return;
                if (!MainForm()->ConnectionBanner->text().startsWith(QStringLiteral("(no connection since ")))
                    fail(QStringLiteral("banner reads ") + MainForm()->ConnectionBanner->text());
                lastValueBefore = flow->GetTime(0);
                flow->Max = editedMax;
                t.root->Store()->SaveInUnit(*flow);
                step = Step::Restart;
                break;
            case Step::Restart:
                if (sinceStop.elapsed() < 3000) return;
                if (!server.Start(refuseFirst ? kServerArgs + QStringList{QStringLiteral("--refuse-logon")} : kServerArgs,
                                  false, port))
                    return fail(QStringLiteral("the server did not come back on its port"));
                step = refuseFirst ? Step::Refused : Step::Back;
                break;
            case Step::Refused:
                // The terminal logged the refusal and went on trying; now a normal server comes.
                if (!LogLines(TLogLevel::Error).contains(QStringLiteral("Wrong protocol version."))) return;
                if (!t.Banner()) return fail(QStringLiteral("the banner went while the server refused"));
                server.Stop();
                if (!server.Start(kServerArgs, false, port)) return fail(QStringLiteral("the normal server did not come"));
                step = Step::Back;
                break;
            case Step::Back:
                if (!LoggedStartingWith(QStringLiteral("Connection restored after ")) || t.Banner() || t.RowsGrey())
                    return;
                if (flow->GetTime(0) <= lastValueBefore) return;  // live values again
                // The edit goes out after the log-on; ask the server now and then until it has it.
                if (sinceAsked.isValid() && sinceAsked.elapsed() < 500) return;
                sinceAsked.start();
                if (ServedMax(port, kFlowChannel) != editedMax) return;
                step = Step::Closing;
                TerminalRun::PressCtrlQ();  // the normal close sequence ends the run
                break;
            case Step::Closing:
                break;
            }
        },
        120000);
    QStringList log;
    for (const auto &e : TStatusLog::Instance().Entries()) log << LogLineText(e);
    EXPECT_EQ(rc, 0) << "stopped at step " << static_cast<int>(step) << ": " << failures.join(QStringLiteral("; ")).toStdString()
                     << "\nstatus log:\n" << log.join(QLatin1Char('\n')).toStdString() << "\nserver:\n"
                     << server.Output().toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(step, Step::Closing);
    EXPECT_TRUE(t.boxes.empty()) << t.boxes.front().toStdString();

    const QStringList errors = LogLines(TLogLevel::Error);
    EXPECT_EQ(errors.count(QStringLiteral("Connection closed by server.")), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("closed"), Qt::CaseInsensitive).size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(LoggedStartingWith(QStringLiteral("Reconnecting to %1 (attempt 1)").arg(path)));
    EXPECT_EQ(LogLines(TLogLevel::Info).filter(QStringLiteral("Connection restored after ")).size(), 1);
    EXPECT_EQ(LogLines(TLogLevel::Info).count(QStringLiteral("Main definitions loaded")), 2);
}

INSTANTIATE_TEST_SUITE_P(Restarts, ReconnectAgainstServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("FirstRestartRefusesTheLogOn") : std::string("SameServerAgain");
                         });

// The log-on form with an account, typed as the operator types it: a wrong password is named and
// the form comes back with the user name kept; the right one logs on as an engineer. When the
// server comes back with another password, the reconnection's refused log-on stops the retries
// and brings the form, and the new password restores the connection.
TEST(TerminalAgainstServer, WrongPasswordShowsTheFormAgainAndARefusedReconnectionAsksTheOperator) {
    test::ClearSettings();
    TStatusLog::Instance().Clear();
    QTemporaryDir dir;
    const QString users = dir.filePath(QStringLiteral("users"));
    const QString user = QStringLiteral("érika");
    ASSERT_TRUE(test::WriteAccount(users, user, QStringLiteral("engineer"), QStringLiteral("first password")));
    test::ServerProcess server;
    const QStringList args = kServerArgs + QStringList{QStringLiteral("--users"), users};
    ASSERT_TRUE(server.Start(args, false));
    const std::uint16_t port = server.Port();

    enum class Step { Live, Restarted, Back, Closing } step = Step::Live;
    TerminalRun t;
    QStringList failures;
    QString formUserShown, formPasswordShown;
    int reconnectsBeforeThirdForm = -1;
    const auto countReconnects = [] { return LogLines(TLogLevel::Info).filter(QStringLiteral("Reconnecting to ")).size(); };
    // The operator takes a moment for each form, more than the second the server lets pass
    // after a failure before it checks the next password from this address.
    int seenForm = 0;
    QElapsedTimer shown;
    t.onForm = [&](TserverPathForm &form, int n) {
        if (n != seenForm) {
            seenForm = n;
            shown.start();
        }
        if (shown.elapsed() < 1300) return false;
        // Typed into the fields and clicked, as the operator does.
        auto type = [](QLineEdit *edit, const QString &text) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            // A letter no key names arrives as the text of a key event, as an input method sends it.
            for (const QChar c : text)
                if (c.unicode() < 0x80)
                    QTest::keyClick(edit, c.toLatin1());
                else
                    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        };
        if (n == 1) {
            type(form.pathCB->lineEdit(), server.Path());
            type(form.userCB->lineEdit(), user);
            type(form.passED, QStringLiteral("not the password"));
        } else {
            formUserShown += form.userCB->currentText() + QLatin1Char('|');
            formPasswordShown += form.passED->text() + QLatin1Char('|');
            if (n == 3) reconnectsBeforeThirdForm = countReconnects();
            type(form.passED, n == 2 ? QStringLiteral("first password") : QStringLiteral("second password"));
        }
        QTest::mouseClick(form.connectBT, Qt::LeftButton, {}, form.connectBT->rect().center());
        return true;
    };
    const int rc = t.Run(
        server,
        [&] {
            TInUnitV4 *flow = t.Flow();
            switch (step) {
            case Step::Live:
                if (!flow || flow->GetTime(0) <= 0) return;
                server.Stop();
                // The account's password is changed while the server is down.
                if (!test::WriteAccount(users, user, QStringLiteral("engineer"), QStringLiteral("second password")) ||
                    !server.Start(args, false, port)) {
                    failures << QStringLiteral("the server did not come back");
                    QApplication::exit(4);
                }
                step = Step::Restarted;
                break;
            case Step::Restarted:
                if (t.forms < 3) return;
                step = Step::Back;
                break;
            case Step::Back:
                if (!LoggedStartingWith(QStringLiteral("Connection restored after ")) || t.Banner()) return;
                step = Step::Closing;
                TerminalRun::PressCtrlQ();
                break;
            case Step::Closing:
                break;
            }
        },
        120000);
    QStringList log;
    for (const auto &e : TStatusLog::Instance().Entries()) log << LogLineText(e);
    ASSERT_EQ(rc, 0) << "stopped at step " << static_cast<int>(step) << ": " << failures.join(QStringLiteral("; ")).toStdString()
                     << "\nstatus log:\n" << log.join(QLatin1Char('\n')).toStdString() << "\nserver:\n"
                     << server.Output().toStdString();
    EXPECT_EQ(t.forms, 3);
    EXPECT_EQ(t.boxes, (std::vector<QString>{QStringLiteral("Wrong user name or password"),
                                             QStringLiteral("Wrong user name or password")}));
    // The form came back with the user name, never with the password.
    EXPECT_EQ(formUserShown, user + QLatin1Char('|') + user + QLatin1Char('|'));
    EXPECT_EQ(formPasswordShown, QStringLiteral("||"));
    // The refused reconnection was the last attempt until the operator answered.
    EXPECT_GE(reconnectsBeforeThirdForm, 1);
    EXPECT_EQ(countReconnects(), reconnectsBeforeThirdForm);
    EXPECT_EQ(TimesLogged(QStringLiteral("Wrong user name or password"), TLogLevel::Error), 2);
    EXPECT_EQ(LogLines(TLogLevel::Info).count(QStringLiteral("Logged on as %1 (engineer)").arg(user)), 2);
    // The server saw the wrong passwords with the address, never their text.
    const QString out = server.Output();
    EXPECT_TRUE(out.contains(QStringLiteral("refused: wrong password for user \"%1\"").arg(user)));
    for (const char *secret : {"not the password", "first password", "second password"})
        EXPECT_FALSE(out.contains(QLatin1String(secret))) << secret;
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("first password")));
}
