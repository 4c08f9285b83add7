/*
 * Runs the logic object's thread against fakes that write everything they see into one shared
 * World: connects, connection news, the order of frees and stops, and dialog boxes. Factories
 * hands TLogicObj builders for those fakes, and Start constructs the object, sets a 5 ms idle tick
 * and starts it. A test queues its answers to the path form in ScriptedUserDialogs before Start.
 * It then waits for a state or for the thread to end, and reads the recordings and the main window
 * port. ReconnectTest adds a listener for connection news and its own retry schedule.
 */
#include "serverlink/LogicObj.h"

#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include "common/Event.h"
#include "common/Settings.h"
#include "common/StatusLog.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace mervalo {
namespace {

using test::RecordingMainWindowPort;
using test::ScriptedUserDialogs;

// What the fakes saw, shared with the test.
struct World {
    // Guards the vectors (connects, connectTimes, conversations, order) and, in ReconnectTest, the
    // recorded news; the atomics are read and written without it.
    std::mutex mutex;
    std::vector<QString> connects;
    // Connect succeeds only for this exact text while serverUp holds, so tests queue "good:81" to
    // get a connection.
    QString goodPath = QStringLiteral("good:81");
    std::atomic<bool> connected{false};
    std::atomic<bool> serverUp{true};  // a connect to the good path succeeds
    // What the conversation reports after each successful connect, in order; Running once used up.
    std::vector<TConversation> conversations;
    // What Conversation() reports; set on each successful Connect from the front of conversations,
    // or Running once that list is empty.
    std::atomic<TConversation> conversation{TConversation::Running};
    // disconnects counts Disconnect calls; breaksMarked counts ConnectionLost calls on the
    // current-values thread.
    std::atomic<int> disconnects{0}, breaksMarked{0};
    std::vector<std::chrono::steady_clock::time_point> connectTimes;
    // Each *Alive counter goes up in a fake's constructor and down in its destructor, so zero
    // after Wait shows every instance was destroyed.
    std::atomic<int> clientsAlive{0};
    std::atomic<int> reportStops{0}, reportWaits{0}, reportsAlive{0};
    std::atomic<int> measureLogsAlive{0}, currThreadsAlive{0}, modbusAlive{0};
    // Returned by FakeMeasureLog::ConfirmClose: 1 keeps supervision running, 0 lets a close
    // request through.
    std::atomic<int> confirmCloseAnswer{0};
    std::atomic<int> supervised{0};
    // Manual reset, so once set it stays signalled for the test's later Wait; superviseRelease
    // holds Supervise until the test sets it.
    Event superviseEntered{Event::Reset::Manual};
    Event superviseRelease{Event::Reset::Manual};
    std::vector<std::string> order;  // frees and stops, in order
    // Called from destructors and Stop on the logic thread while the test may read, hence the
    // lock.
    void Note(const char *what) {
        std::lock_guard lock(mutex);
        order.emplace_back(what);
    }
};

// Keeps the connection flag in World rather than in the client, so a test can drop the link by
// clearing world.connected and the logic sees it on its next poll.
class FakeClient : public ILogicTcpClient {
public:
    explicit FakeClient(World &w) : w_(w) { ++w_.clientsAlive; }
    ~FakeClient() override {
        w_.connected = false;
        --w_.clientsAlive;
        w_.Note("client freed");
    }
    // Each call records the path and time under the lock. With conversations {Running, Refused,
    // Refused}, three good connects report Running, Refused, Refused, and any later one reports
    // Running.
    bool Connect(const QString &path, int defaultPort) override {
        // Checks that the logic always passes 81 as the default port.
        EXPECT_EQ(defaultPort, 81);
        std::lock_guard lock(w_.mutex);
        w_.connects.push_back(path);
        w_.connectTimes.push_back(std::chrono::steady_clock::now());
        w_.connected = path == w_.goodPath && w_.serverUp;
        if (w_.connected) {
            w_.conversation = w_.conversations.empty() ? TConversation::Running : w_.conversations.front();
            if (!w_.conversations.empty()) w_.conversations.erase(w_.conversations.begin());
        }
        return w_.connected;
    }
    bool IsConnected() const override { return w_.connected; }
    TConversation Conversation() const override { return w_.conversation; }
    // Only counts and drops the link; the client object stays until destroyed, which separately
    // notes "client freed".
    void Disconnect() override {
        ++w_.disconnects;
        w_.connected = false;
    }

private:
    World &w_;
};

// Stop is noted in the shared order; Wait only counts, and the cancel test expects exactly one of
// each.
class FakeReport : public ILogicReportThread {
public:
    explicit FakeReport(World &w) : w_(w) { ++w_.reportsAlive; }
    ~FakeReport() override { --w_.reportsAlive; }
    void Stop() override {
        ++w_.reportStops;
        w_.Note("report stopped");
    }
    void Wait() override { ++w_.reportWaits; }

private:
    World &w_;
};

class FakeCurr : public ILogicCurrThread {
public:
    explicit FakeCurr(World &w) : w_(w) { ++w_.currThreadsAlive; }
    ~FakeCurr() override {
        --w_.currThreadsAlive;
        w_.Note("curr freed");
    }
    void ReloadChannels() override {}
    // The reconnect test expects exactly one mark per lost connection, not one per failed attempt.
    void ConnectionLost() override { ++w_.breaksMarked; }

private:
    World &w_;
};

// Supervise blocks the calling thread on superviseRelease, so the test can send close requests
// while the logic sits in supervision.
class FakeMeasureLog : public ILogicMeasureLog {
public:
    explicit FakeMeasureLog(World &w) : w_(w) { ++w_.measureLogsAlive; }
    ~FakeMeasureLog() override {
        --w_.measureLogsAlive;
        w_.Note("measure log freed");
    }
    void SetCurrThread(ILogicCurrThread *t) override { curr = t; }
    int ConfirmClose() override { return w_.confirmCloseAnswer; }
    void Supervise() override {
        ++w_.supervised;
        w_.superviseEntered.Set();
        // Bounded at 5 s, so Supervise returns even if the test never sets the release.
        w_.superviseRelease.Wait(std::chrono::seconds(5));
    }
    void RecomputeTimeRaster() override {}
    ILogicModbusOpThread *ModbusOpThread() const override { return nullptr; }
    ILogicCurrThread *curr = nullptr;

private:
    World &w_;
};

class LogicObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        // The status log is a process-wide singleton; clearing it keeps the log-line assertions to
        // this test's own lines.
        TStatusLog::Instance().Clear();
    }
    TLogicFactories Factories() {
        TLogicFactories f;
        // An empty root: every other factory below ignores the root pointer it gets.
        f.CreateRoot = [](TcmdParms &) { return std::shared_ptr<TMainDBParamsV4>(); };
        // The lambdas capture this, so the fakes write into the fixture's world; the logic object
        // returned by Start is a test local and is destroyed before the fixture.
        f.CreateTcpClient = [this](TMainDBParamsV4 *) { return std::make_unique<FakeClient>(world); };
        f.CreateReportThread = [this](TMainDBParamsV4 *) { return std::make_unique<FakeReport>(world); };
        f.CreateMeasureLog = [this](TMainDBParamsV4 *, const TcmdParms &) { return std::make_unique<FakeMeasureLog>(world); };
        f.CreateCurrThread = [this](TMainDBParamsV4 *) { return std::make_unique<FakeCurr>(world); };
        return f;
    }
    std::unique_ptr<TLogicObj> Start(QStringList params = {}) {
        auto logic = std::make_unique<TLogicObj>(port, dialogs, Factories(), std::move(params));
        // Must precede Start so the idle loop polls every 5 ms from its first tick.
        logic->SetIdleTickMs(5);
        logic->Start();
        return logic;
    }
    bool WaitForState(TLogicObj &logic, std::uint8_t state) {
        // At most 1000 polls 5 ms apart, about 5 s, then false instead of hanging the test.
        for (int i = 0; i < 1000; ++i) {
            if (logic.State() == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Terminated() const {
        const auto cmds = port.ShowCommands();
        // True only if the last show command sent to the port was Terminate, i.e. termination came
        // after every other show command.
        return !cmds.empty() && cmds.back() == static_cast<int>(TShowCommand::Terminate);
    }

    World world;
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
};

TEST_F(LogicObjTest, StartShowsMainHidesSplashAndRegistersTheRoot) {
    // A null path cancels the path form, so the thread ends after its start-up messages.
    dialogs.QueuePath(std::nullopt);
    auto logic = Start();
    ASSERT_TRUE(logic->Wait(5000));
    const auto msgs = port.Messages();
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].Msg, WM_SHOW_COMMAND);
    // Messages are recorded in send order: a show command with 1, then one with 6, then the root
    // registration.
    EXPECT_EQ(msgs[0].WParam, 1u);
    EXPECT_EQ(msgs[1].WParam, 6u);
    EXPECT_EQ(msgs[2].Msg, WM_REGISTER_OBJECT);
    EXPECT_EQ(msgs[2].WParam, static_cast<TWParam>(TRegisterKind::ConfigRoot));
    // Every message went through Send rather than Post.
    for (const auto &m : msgs) EXPECT_FALSE(m.Posted);
}

TEST_F(LogicObjTest, CancelAtFirstPromptEndsWithoutConnectionOrBox) {
    dialogs.QueuePath(std::nullopt);
    auto logic = Start();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_TRUE(world.connects.empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dialogs.PathFormsShown(), 1);
    EXPECT_EQ(logic->State(), TLogicObj::stEnd);
    EXPECT_EQ(world.clientsAlive, 0);
    // Even with no connection made, the report thread is stopped and waited for once each.
    EXPECT_EQ(world.reportStops, 1);
    EXPECT_EQ(world.reportWaits, 1);
    EXPECT_EQ(world.reportsAlive, 0);
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, WrongPathShowsErrorAndTheFormAgainThenProceeds) {
    // The first path differs from goodPath, so it fails and the form comes back for the second.
    dialogs.QueuePath(QStringLiteral("nowhere:9"));
    dialogs.QueuePath(QStringLiteral("good:81"));
    auto logic = Start();
    ASSERT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error !!"));
    // A client that cannot tell why still names the address.
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Cannot connect to nowhere:9."));
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(dialogs.PathFormsShown(), 2);
    EXPECT_EQ(world.measureLogsAlive, 1);
    EXPECT_EQ(world.currThreadsAlive, 1);

    // Closing from idle after a recovered error shows no second box.
    logic->RequestClose();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, CloseWhileConnectedStopsEverythingInOrder) {
    dialogs.QueuePath(QStringLiteral("good:81"));
    auto logic = Start();
    ASSERT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
    logic->RequestClose();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_EQ(logic->State(), TLogicObj::stEnd);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(world.clientsAlive, 0);
    EXPECT_EQ(world.reportsAlive, 0);
    // The measurement log and the current-values thread do not outlive the stop.
    EXPECT_EQ(world.measureLogsAlive, 0);
    EXPECT_EQ(world.currThreadsAlive, 0);
    // Destruction order: the client goes first, then the report thread is stopped, then the
    // measurement log and the current-values thread are freed.
    EXPECT_EQ(world.order, (std::vector<std::string>{"client freed", "report stopped", "measure log freed",
                                                     "curr freed"}));
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, LostConnectionWithoutReconnectShowsOneBoxAndEnds) {
    // With reconnecting off, a lost link ends the session instead of retrying.
    Settings::user().setValue(QLatin1String(kReconnectSetting), false);
    dialogs.QueuePath(QStringLiteral("good:81"));
    auto logic = Start();
    ASSERT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
    // Simulates the server closing the link; the idle poll of IsConnected notices it.
    world.connected = false;
    ASSERT_TRUE(logic->Wait(5000));
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Connection closed by server."));
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(world.measureLogsAlive, 0);
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, TerminateIsNoticedWhileIdle) {
    dialogs.QueuePath(QStringLiteral("good:81"));
    auto logic = Start();
    ASSERT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
    logic->Terminate();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_EQ(world.clientsAlive, 0);
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, CloseRequestFollowsTheCloseRule) {
    // Never started: SetState and RequestClose run on the test thread, so each result can be read
    // at once.
    TLogicObj logic(port, dialogs, Factories(), {});
    logic.SetState(TLogicObj::stInstalling);
    logic.RequestClose();
    // A close request while installing is ignored.
    EXPECT_EQ(logic.State(), TLogicObj::stInstalling);

    logic.SetState(TLogicObj::stInstalled);
    logic.RequestClose();
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);

    // State 12 without a measurement log: nothing to ask, closing allowed.
    logic.SetState(TLogicObj::stSupervise);
    logic.RequestClose();
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);

    logic.SetState(TLogicObj::stIdle);
    // From idle, SetInstallState moves the logic to installed.
    logic.SetInstallState();
    EXPECT_EQ(logic.State(), TLogicObj::stInstalled);
}

TEST_F(LogicObjTest, CloseInSupervisionDependsOnTheMeasurementLog) {
    dialogs.QueuePath(QStringLiteral("good:81"));
    auto logic = Start();
    ASSERT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
    ASSERT_TRUE(logic->HasMeasureLog());
    // The installation path would bring the thread here; supervision holds it in state 12.
    logic->SetState(TLogicObj::stSupervise);
    // Waits until Supervise is really running before asking to close.
    ASSERT_EQ(world.superviseEntered.Wait(std::chrono::seconds(5)), Event::WaitResult::Signaled);

    world.confirmCloseAnswer = 1;
    logic->RequestClose();
    // ConfirmClose answered 1, so the request is refused and supervision continues.
    EXPECT_EQ(logic->State(), TLogicObj::stSupervise);

    world.confirmCloseAnswer = 0;
    logic->RequestClose();
    EXPECT_EQ(logic->State(), TLogicObj::stClosing);

    // Releasing Supervise lets the thread see the closing state and end; supervised shows it was
    // entered once.
    world.superviseRelease.Set();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_EQ(world.supervised, 1);
    EXPECT_TRUE(Terminated());
}

TEST_F(LogicObjTest, BadCommandLineShowsUsageAndCreatesNothing) {
    // A bad -B value stops start-up before the path form, the report thread and the root
    // registration.
    auto logic = Start({QStringLiteral("-B"), QStringLiteral("14400")});
    ASSERT_TRUE(logic->Wait(5000));
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Improper command line parameters"));
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("Parametry:")));
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(dialogs.PathFormsShown(), 0);
    EXPECT_EQ(world.reportStops, 0);
    EXPECT_EQ(port.Count(WM_REGISTER_OBJECT), 0u);
    // Only the show commands 1, 6 and 7 are sent, in that order.
    EXPECT_EQ(port.ShowCommands(), (std::vector<int>{1, 6, 7}));
}

// Status-log lines at the level, in order.
std::vector<QString> LogLines(TLogLevel level) {
    // Entries are walked in the order the log holds them, so callers can look at the last line.
    std::vector<QString> lines;
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Level == level) lines.push_back(e.Text);
    return lines;
}

// Exact match of the whole line at the given level, Info by default.
bool Logged(const QString &text, TLogLevel level = TLogLevel::Info) {
    const auto lines = LogLines(level);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class ReconnectTest : public LogicObjTest {
protected:
    std::unique_ptr<TLogicObj> StartConnected(std::vector<int> delays) {
        // The listener is registered before Start, so the first Connected news is captured too.
        port.OnMessage([this](const test::SentMessage &m) {
            if (m.Msg != WM_CONNECTION_STATE) return;
            const auto *news = MainWindowPort::FromL<const TConnectionNews>(m.LParam);
            // News arrives on the logic thread; the lock pairs with Events, which copies under the
            // same mutex.
            std::lock_guard lock(world.mutex);
            events.push_back(news->Event);
            paths.push_back(news->ServerPath);
        });
        dialogs.QueuePath(QStringLiteral("good:81"));
        auto logic = std::make_unique<TLogicObj>(port, dialogs, Factories(), QStringList{});
        logic->SetIdleTickMs(5);
        logic->SetReconnectDelaysMs(std::move(delays));
        logic->Start();
        EXPECT_TRUE(WaitForState(*logic, TLogicObj::stIdle));
        return logic;
    }
    void LoseServer() {
        // serverUp goes false first so retries fail; clearing connected then makes the loss
        // visible.
        world.serverUp = false;
        world.connected = false;
    }
    std::vector<TConnectionEvent> Events() {
        std::lock_guard lock(world.mutex);
        return events;
    }
    std::vector<TConnectionEvent> events;
    std::vector<QString> paths;
};

TEST_F(ReconnectTest, LostConnectionIsLoggedAndRetriedOnTheSchedulesPaceUntilTheServerIsBack) {
    // Attempts after the loss wait 40, 80, 160, then 200 ms for every later one.
    const std::vector<int> delays{40, 80, 160, 200};
    auto logic = StartConnected(delays);
    LoseServer();
    // Attempt 5 proves at least four failed retries before the server returns.
    ASSERT_TRUE(test::WaitUntil([] { return Logged(QStringLiteral("Reconnecting to good:81 (attempt 5)")); }));
    EXPECT_TRUE(Logged(QStringLiteral("Connection closed by server."), TLogLevel::Error));
    EXPECT_TRUE(logic->Reconnecting());
    EXPECT_EQ(world.breaksMarked, 1);
    world.serverUp = true;
    ASSERT_TRUE(test::WaitUntil([&] { return !logic->Reconnecting(); }));

    // Nothing modal, the operator was not asked again, the workers of the first connection stay.
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dialogs.PathFormsShown(), 1);
    EXPECT_EQ(world.measureLogsAlive, 1);
    EXPECT_EQ(world.currThreadsAlive, 1);
    EXPECT_EQ(Events(), (std::vector<TConnectionEvent>{TConnectionEvent::Connected, TConnectionEvent::Lost,
                                                        TConnectionEvent::Connected, TConnectionEvent::Restored}));
    for (const QString &p : paths) EXPECT_EQ(p, QStringLiteral("good:81"));
    const auto info = LogLines(TLogLevel::Info);
    ASSERT_FALSE(info.empty());
    EXPECT_TRUE(info.back().startsWith(QStringLiteral("Connection restored after "))) << info.back().toStdString();
    EXPECT_TRUE(info.back().endsWith(QStringLiteral(" s")));
    // One error line for the loss; failed attempts only add info lines.
    EXPECT_EQ(LogLines(TLogLevel::Error).size(), 1u);  // the loss, once; no line per failed attempt

    // Each attempt waited at least its delay after the one before; the last delay repeats.
    std::vector<std::chrono::steady_clock::time_point> times;
    {
        std::lock_guard lock(world.mutex);
        times = world.connectTimes;
    }
    ASSERT_GE(times.size(), 6u);  // the first connection, the failures, the success
    for (std::size_t i = 2; i < times.size(); ++i) {
        // times[0] is the first connect, so the gap before times[i] must be at least
        // delays[min(i-1, 3)]: i=2 needs 80 ms, i=4 and beyond need 200 ms. The gap before
        // times[1] also holds idle polling time and is not checked.
        const int expected = delays[std::min(i - 1, delays.size() - 1)];
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(expected)) << "attempt " << i;
    }

    logic->RequestClose();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_TRUE(Terminated());
}

TEST_F(ReconnectTest, AServerThatRefusesOrSendsBrokenDefinitionsIsLeftAndTriedAgain) {
    for (const TConversation failure : {TConversation::Refused, TConversation::Failed}) {
        SCOPED_TRACE(static_cast<int>(failure));
        world.disconnects = 0;
        // The first connect runs; after the loss, retries 1 and 2 connect but hit the failure and
        // are disconnected, and retry 3 runs. Hence two disconnects, attempt 3 logged and no
        // attempt 4.
        world.conversations = {TConversation::Running, failure, failure};
        events.clear();
        TStatusLog::Instance().Clear();
        auto logic = StartConnected({10});
        world.connected = false;  // lost; the server answers connects again at once
        ASSERT_TRUE(test::WaitUntil([&] { return !logic->Reconnecting() && world.disconnects == 2; }));
        EXPECT_TRUE(Logged(QStringLiteral("Reconnecting to good:81 (attempt 3)")));
        EXPECT_FALSE(Logged(QStringLiteral("Reconnecting to good:81 (attempt 4)")));
        EXPECT_EQ(logic->State(), TLogicObj::stIdle);
        EXPECT_TRUE(dialogs.Boxes().empty());
        logic->RequestClose();
        ASSERT_TRUE(logic->Wait(5000));
        EXPECT_TRUE(Terminated());
        // Clears the recorded show commands so Terminated checks only the next round.
        port.Clear();
    }
}

TEST_F(ReconnectTest, CloseIsTakenWhileWaitingForTheNextAttempt) {
    // A 60 s delay keeps the logic waiting for its next attempt when the close arrives.
    auto logic = StartConnected({60000});
    LoseServer();
    // Two events, Connected then Lost, show the loss was taken before the close.
    ASSERT_TRUE(test::WaitUntil([&] { return Events().size() == 2; }));
    ASSERT_TRUE(test::WaitUntil([] { return Logged(QStringLiteral("Connection closed by server."), TLogLevel::Error); }));
    logic->RequestClose();
    ASSERT_TRUE(logic->Wait(5000));
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(world.clientsAlive, 0);
    EXPECT_EQ(world.measureLogsAlive, 0);
    EXPECT_TRUE(Terminated());
}

}  // namespace
}  // namespace mervalo
