// The measurement log as the terminal's logic thread holds it: built from the command line once
// connected, run on the line by the supervising state, freed by the stop sequence.

#include "DevsimLine.h"

#include "acquisition/MeasureLog.h"
#include "acquisition/ModbusOpHandle.h"
#include "serverlink/LogicObj.h"
#include "shell/PageThreads.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Reports a connection at once, so the logic thread gets past connecting without any server.
class AlwaysConnected : public ILogicTcpClient {
public:
    bool Connect(const QString &, int) override { return true; }
    bool IsConnected() const override { return true; }
};

// Forwards to the real supervisor and clears `live` once it is gone (unless a newer one took it).
class TrackedLog : public ILogicMeasureLog {
public:
    // Publishing the pointer on construction lets the test reach whichever supervisor the logic
    // thread holds at that moment.
    TrackedLog(std::unique_ptr<TMeasureLog> log, std::atomic<TMeasureLog *> &live) : log_(std::move(log)), live_(live) {
        live_ = log_.get();
    }
    ~TrackedLog() override {
        // The log is destroyed before live is cleared, so a test that sees null knows destruction
        // has finished; the compare-exchange clears live only while it still points at this log,
        // not at a newer one built meanwhile.
        TMeasureLog *mine = log_.get();
        log_.reset();
        live_.compare_exchange_strong(mine, nullptr);
    }
    void SetCurrThread(ILogicCurrThread *thread) override { log_->SetCurrThread(thread); }
    int ConfirmClose() override { return log_->ConfirmClose(); }
    void Supervise() override { log_->Supervise(); }
    void RecomputeTimeRaster() override { log_->RecomputeTimeRaster(); }
    ILogicModbusOpThread *ModbusOpThread() const override { return log_->ModbusOpThread(); }

private:
    std::unique_ptr<TMeasureLog> log_;
    std::atomic<TMeasureLog *> &live_;
};

}  // namespace

TEST(LogicSupervision, MeasurementLogFollowsTheCommandLineRunsTheLineAndIsFreedAtTheEnd) {
    DevsimLine line({"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line.Ready());
    auto demo = std::make_shared<DemoRoot>(QStringLiteral("logic-measlog"));
    demo->root.Params.Port = 1;
    demo->root.Params.Timeout = 150;
    demo->root.Params.MeasTime = 0;  // a read at every turn of the supervisor
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    std::atomic<TMeasureLog *> live{nullptr};

    TLogicFactories f;
    // The aliasing constructor hands out the root while keeping the whole demo alive for as long
    // as any owner holds it.
    f.CreateRoot = [demo](TcmdParms &) { return std::shared_ptr<TMainDBParamsV4>(demo, &demo->root); };
    f.CreateTcpClient = [](TMainDBParamsV4 *) { return std::make_unique<AlwaysConnected>(); };
    f.CreateMeasureLog = [&](TMainDBParamsV4 *root, const TcmdParms &params) -> std::unique_ptr<ILogicMeasureLog> {
        TMeasureLogEnv env;
        env.Port = &port;
        env.Dialogs = &dialogs;
        AddPageThreads(env);
        return std::make_unique<TrackedLog>(MakeMeasureLog(root, params, std::move(env)), live);
    };
    f.WasInstalled = [](TMainDBParamsV4 *) { return true; };
    // The one path the dialogs hand out is the loopback address.
    dialogs.QueuePath(QStringLiteral("127.0.0.1"));

    // -B and -R reach the operations thread's options as 19200 baud and one attempt, checked below
    // once supervision runs.
    TLogicObj logic(port, dialogs, f, {QStringLiteral("-B"), QStringLiteral("19200"), QStringLiteral("-R"), QStringLiteral("1")});
    // A 5 ms idle tick keeps the state waits short.
    logic.SetIdleTickMs(5);
    logic.Start();
    ASSERT_TRUE(WaitUntil([&] { return logic.State() == TLogicObj::stIdle; }));
    ASSERT_NE(live.load(), nullptr) << "built once connected";
    EXPECT_FALSE(live.load()->OpThread()->Active) << "idle while the logic thread only idles";

    // The installation path's way into supervision: the log is built anew and runs the line.
    logic.SetState(TLogicObj::stInstallCheck);
    ASSERT_TRUE(WaitUntil([&] {
        TMeasureLog *log = live.load();
        return logic.State() == TLogicObj::stSupervise && log && log->State() == TMeasureLog::StRunning;
    })) << "logic state " << int(logic.State()) << ", measurement log state "
        << (live.load() ? int(live.load()->State()) : -1);
    TMBOpThr *op = live.load()->OpThread();
    EXPECT_EQ(op->Options().BaudRate, 19200);
    EXPECT_EQ(op->Options().Attempts, 1);
    EXPECT_TRUE(op->Active);
    // A nonzero time with status 0 on channel 6 shows that a read completed and succeeded.
    TInUnitV4 *channel = demo->root.Units.FindInUnit(6);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return channel->GetTime(0) != 0 && channel->GetStatus(0) == 0; }))
        << "the supervisor's reads reach the devices";

    dialogs.QueueAnswer(MB_YES);  // "Data logging will be stopped!"
    // RequestClose asks the measurement log to confirm; the queued yes lets the stop sequence run
    // through and free the log.
    logic.RequestClose();
    ASSERT_TRUE(logic.Wait(20000));
    EXPECT_EQ(live.load(), nullptr) << "the stop sequence freed it";
    EXPECT_FALSE(logic.HasMeasureLog());
}
