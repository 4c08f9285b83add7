// The refresh thread: request flags, values from producers, statistics and chart history from
// real monthly files, the error reload and the stop protocol, seen through the messages it
// sends and the rows and chart it fills.

#include "CurrentFixtures.h"
#include "current/CurrChartThr.h"
#include "livetable/CurrCells.h"
#include "model/MainDBParamsV4.h"
#include "model/ValueFormat.h"
#include "support/MonthFiles.h"
#include "support/RecordingMainWindowPort.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <future>

using namespace mervalo;
using namespace mervalo::test;

namespace {

class RefreshThread : public ::testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(QLatin1Char('.'));
        unit = root.Units.AddUnit(AddMeterType(types, 1, 3), 1, 1);
        for (const auto &c : unit->InUnits()) {
            c->Min = 0;
            c->Max = 100;
        }
    }
    // Indexes the unit's channel list without a bounds check, so i must be below the channel
    // count; the tests use ch(0) to ch(2).
    TInUnitV4 *ch(int i) const { return unit->InUnits()[static_cast<std::size_t>(i)].get(); }
    // Waits for the registration message so that a test begins with the thread already announced.
    // It uses EXPECT rather than ASSERT because ASSERT needs a void function, so the thread is
    // returned even when the wait times out.
    std::unique_ptr<TCurrChartThr> Start() {
        auto t = std::make_unique<TCurrChartThr>(&root, &port, &hub);
        EXPECT_TRUE(WaitFor(WM_REGISTER_OBJECT, 3));
        return t;
    }
    // Counts matching progress messages in a snapshot of everything the port has recorded. Counts
    // only grow during a test, so a second run of the same stage is awaited with a count of 2, not
    // 1.
    std::size_t Progress(std::uint32_t code) const {
        std::size_t n = 0;
        for (const auto &m : port.Messages())
            if (m.Msg == WM_WORKER_PROGRESS && m.WParam == code) ++n;
        return n;
    }
    // Polls Progress through WaitUntil and returns false when WaitUntil gives up before count is
    // reached.
    bool WaitProgress(std::uint32_t code, std::size_t count = 1) {
        return WaitUntil([&] { return Progress(code) >= count; });
    }
    // True once any recorded message matches both the message id and the WParam; the port decides
    // how long to wait.
    bool WaitFor(TMainMessage msg, TWParam w) {
        return port.WaitFor([&](const std::vector<SentMessage> &ms) {
            for (const auto &m : ms)
                if (m.Msg == msg && m.WParam == w) return true;
            return false;
        });
    }
    // A value through the hub, as the receive thread hands it on.
    void Value(TInUnitV4 *c, TDateTime t, double v, std::int32_t status = 0) {
        // The value is stored on the channel first and then announced. The Batch is a temporary,
        // so it ends at the semicolon, before Commit runs.
        Store(c, t, v, status);
        TNewValueHub::Batch(hub).NewValue(c, 0);
        Commit(c);
    }
    // Progress codes in the order they were sent, for tests that compare the exact sequence.
    std::vector<std::uint32_t> ProgressCodes() const {
        std::vector<std::uint32_t> out;
        for (const auto &m : port.Messages())
            if (m.Msg == WM_WORKER_PROGRESS) out.push_back(static_cast<std::uint32_t>(m.WParam));
        return out;
    }

    // Each fixture instance gets a fresh folder from FreshBasesDir. dir and types must stay
    // declared above root, because members are initialised in declaration order and root is built
    // from both.
    QString dir = FreshBasesDir(QStringLiteral("current"));
    TTypeListV4 types;
    TMainDBParamsV4 root{dir, types};
    TUnitV4 *unit = nullptr;
    RecordingMainWindowPort port;
    TNewValueHub hub;
};

// The first three messages are the rows handover (LParam is the rows' address), Started, and the
// registration carrying the thread pointer. Destruction ends with two withdrawals whose LParam is
// 0.
TEST_F(RefreshThread, StartsWithProgressAndRegistrationAndHandsOverTheRows) {
    auto t = Start();
    const auto m = port.Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].Msg, WM_CURRENT_TABLE);
    EXPECT_EQ(m[0].LParam, reinterpret_cast<TLParam>(&t->CurrentTable().Rows()));
    EXPECT_EQ(m[1].Msg, WM_WORKER_PROGRESS);
    EXPECT_EQ(m[1].WParam, CurrProgress::Started);
    EXPECT_EQ(m[2].LParam, reinterpret_cast<TLParam>(t.get()));
    // Destroying the thread sends the withdrawal messages checked below.
    t.reset();
    // Withdrawn before its objects go: first the thread (the frame drops the error list and
    // the chart), then the rows.
    const auto end = port.Messages();
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[end.size() - 2].Msg, WM_REGISTER_OBJECT);
    EXPECT_EQ(end[end.size() - 2].WParam, static_cast<TWParam>(TRegisterKind::CurrThread));
    EXPECT_EQ(end[end.size() - 2].LParam, 0);
    EXPECT_EQ(end.back().Msg, WM_CURRENT_TABLE);
    EXPECT_EQ(end.back().LParam, 0);
}

// Two chart requests made while the loop is blocked in a table run give one chart run. Two more
// made during that chart run give exactly one further run, and the table runs once.
TEST_F(RefreshThread, RequestsBeforeTheLoopLooksGiveOneRunAndOneDuringTheWorkGivesOneMore) {
    std::promise<void> requested;
    std::shared_future<void> go = requested.get_future().share();
    std::atomic<int> chartBegins{0};
    TCurrChartThr *thr = nullptr;
    port.OnMessage([&](const SentMessage &m) {
        if (m.Msg != WM_WORKER_PROGRESS) return;
        // Holding the sender at TableBegin keeps the loop busy while the test queues its chart
        // requests.
        if (m.WParam == CurrProgress::TableBegin) go.wait();  // the loop is busy
        // Only the first ChartBegin requests again; if every one did, the loop would rebuild the
        // chart without end.
        if (m.WParam == CurrProgress::ChartBegin && ++chartBegins == 1) {
            thr->RequestChart();  // during the first rebuild
            thr->RequestChart();
        }
    });
    // thr is filled in before any request, so the hook has it by the first ChartBegin.
    auto t = std::make_unique<TCurrChartThr>(&root, &port, &hub);
    thr = t.get();
    t->RequestTable();
    ASSERT_TRUE(WaitProgress(CurrProgress::TableBegin));
    t->RequestChart();
    t->RequestChart();
    requested.set_value();
    // No source is selected, so each chart run ends with ChartNoSource; a second one shows the
    // extra run has finished.
    ASSERT_TRUE(WaitProgress(CurrProgress::ChartNoSource, 2));
    // Stop and Join before counting, so no run can still add messages.
    t->Stop();
    t->Join();
    EXPECT_EQ(Progress(CurrProgress::ChartBegin), 2u);
    EXPECT_EQ(Progress(CurrProgress::TableBegin), 1u);
}

// Choosing the channel kind with no channel set starts a run by itself, which gives up at once:
// the three codes are the whole sequence, and the chart keeps only its first series.
TEST_F(RefreshThread, ChartWithoutChosenChannelGivesUpAndStaysHidden) {
    auto t = Start();
    t->SelectSourceKind(TCurrChartThr::SourceChannel);
    ASSERT_TRUE(WaitProgress(CurrProgress::ChartNoSource));
    const auto codes = ProgressCodes();
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{CurrProgress::Started, CurrProgress::ChartBegin,
                                                 CurrProgress::ChartNoSource}));
    EXPECT_EQ(t->ChartGen().Data().SeriesCount(), 1);
}

TEST_F(RefreshThread, ValuesReachTableAndChartAndOlderOnesAreIgnored) {
    auto t = Start();
    // The channel is set before the kind, so the run started by SelectSourceKind already has its
    // source.
    t->SetReqChannel(ch(0));
    t->SelectSourceKind(TCurrChartThr::SourceChannel);
    ASSERT_TRUE(WaitProgress(CurrProgress::ChartEnd));
    t->RequestTable();
    ASSERT_TRUE(WaitProgress(CurrProgress::TableEnd));
    const TDateTime now = Now();
    Value(ch(0), now, 10);
    Value(ch(1), now, 20);  // equal time: accepted
    Value(ch(0), now - 1.0 / 86400, 99);  // one second older: ignored
    TcurrTableData r0, r1;
    // Table and chart are filled asynchronously. The wait covers row 1's count and the first point
    // of series 1, which holds ch(0)'s values.
    ASSERT_TRUE(WaitUntil([&] {
        return t->CurrentTable().Rows().RowAt(1, r1) && r1.Count == 1 && t->ChartGen().Data().SeriesCopy()[1].Points.size() == 1;
    }));
    ASSERT_TRUE(t->CurrentTable().Rows().RowAt(0, r0));
    EXPECT_EQ(r0.Value, 10);
    // A Count of 1 shows that the value 99, one second older, was not counted.
    EXPECT_EQ(ch(0)->Count, 1);
    // The chart's axis scaling leaves the separator chosen at start as it was.
    EXPECT_EQ(CurrCellText(r1, 2), QStringLiteral("20.00"));
    // The end time is the newest accepted instant, not that of the older rejected value.
    EXPECT_EQ(t->TableEndTime(), now);
    EXPECT_EQ(t->ChartGen().Data().SeriesCopy()[1].Points[0].Y, 10);
    EXPECT_EQ(t->ChartGen().Data().StateCopy().Bottom.Max, now);
}

TEST_F(RefreshThread, NewErrorRowIsAnnouncedAndShown) {
    auto t = Start();
    Value(ch(2), Now(), 1, 5);
    ASSERT_TRUE(port.WaitFor([](const std::vector<SentMessage> &ms) {
        // Looks for the new-row message immediately followed by ErrorsEnd; the i + 1 bound also
        // stops at once on an empty or one-message list.
        for (std::size_t i = 0; i + 1 < ms.size(); ++i)
            if (ms[i].Msg == WM_NEW_ERROR_ROW && ms[i + 1].Msg == WM_WORKER_PROGRESS &&
                ms[i + 1].WParam == CurrProgress::ErrorsEnd)
                return true;
        return false;
    }));
    ASSERT_EQ(t->ErrorTable().Count(), 1);
    TErrorRow row;
    t->ErrorTable().RowAt(0, row);
    EXPECT_EQ(row.Channel, ch(2));
    // For a freshly shown error, the error end time equals the row's begin.
    EXPECT_EQ(t->ErrorEndTime(), row.Begin);
}

// Worked numbers for the period from day to day + 2: 10 and 120 count (an error of -4 does not
// exclude 120), 500 with -1 does not, day - 5 is outside, and February's 20 counts. That gives
// Count 3, Sum 150, Lowest 10, Highest 120, and the mean cell 150 / 3 = 50.00.
TEST_F(RefreshThread, TableStatisticsComeFromTheStoredPeriod) {
    const TDateTime day = EncodeDateTime(2023, 1, 31, 0, 0, 0);
    {
        // Each writer is scoped so it is destroyed before the thread starts and reads the files.
        MonthFileWriter jan(dir, day);
        jan.Measure(ch(0)->ChannelId(), day + 0.5, 10);
        jan.Measure(ch(0)->ChannelId(), day + 0.6, 120, -4);   // above MAX still counts
        jan.Measure(ch(0)->ChannelId(), day + 0.7, 500, -1);   // no valid value
        jan.Measure(ch(0)->ChannelId(), day - 5, 1000);        // before the period
    }
    {
        // day + 1 falls in February, so the period spans two monthly files.
        MonthFileWriter feb(dir, day + 1);
        feb.Measure(ch(0)->ChannelId(), day + 1.5, 20);
    }
    auto t = Start();
    // Running statistics of a channel without stored values are replaced too.
    ch(1)->Count = 4;
    ch(1)->Sum = 8;
    t->SetTablePeriod(day, day + 2);
    t->RequestTable();
    ASSERT_TRUE(WaitProgress(CurrProgress::TableEnd));
    EXPECT_EQ(ch(0)->Count, 3);
    EXPECT_NEAR(ch(0)->Sum, 150, 1e-6);
    EXPECT_NEAR(ch(0)->Lowest, 10, 1e-6);
    EXPECT_NEAR(ch(0)->Highest, 120, 1e-6);
    EXPECT_EQ(ch(1)->Count, 0);
    // An empty statistic reports 1.7e308 as its lowest, and its mean cell shows "---".
    EXPECT_EQ(ch(1)->Lowest, 1.7e308);
    TcurrTableData r0, r1;
    ASSERT_TRUE(t->CurrentTable().Rows().RowAt(0, r0));
    ASSERT_TRUE(t->CurrentTable().Rows().RowAt(1, r1));
    EXPECT_EQ(CurrCellText(r0, 3), QStringLiteral("50.00"));
    EXPECT_EQ(CurrCellText(r0, 4), QStringLiteral("120.00"));
    // 120 lies above the channel's Max of 100, so the highest cell is coloured Alarm.
    EXPECT_EQ(CurrCellColour(r0, 4, false), TTextColour::Alarm);
    EXPECT_EQ(CurrCellText(r1, 3), QStringLiteral("---"));

    // Without a period a rebuild keeps the running statistics.
    t->SetTablePeriod(0, day + 2);
    t->RequestTable();
    // The count is 2 because the first rebuild's TableEnd is already recorded.
    ASSERT_TRUE(WaitProgress(CurrProgress::TableEnd, 2));
    EXPECT_EQ(ch(0)->Count, 3);
}

TEST_F(RefreshThread, ChartIsBuiltFromStoredHistoryOfTheGroup) {
    // ChartSpan is in seconds; ChartSpan() reports it in days, 600 / 86400.
    root.Params.ChartSpan = 600;
    TGroup *g = root.Groups.AddGroup(QStringLiteral("Boiler"));
    g->AddChannel(ch(0));
    g->AddChannel(ch(1));
    g->AddChannel(ch(2));
    ch(1)->Deleted = true;  // the group's walk skips it; its slot stays empty at the end
    const TDateTime now = Now();
    const double sec = 1.0 / 86400;
    // Writes one measurement into the monthly file for its own instant, so a point an hour back
    // may fall in the previous month's file.
    const auto put = [&](TInUnitV4 *c, TDateTime at, double v, std::int32_t error = 0) {
        MonthFileWriter file(dir, at);
        file.Measure(c->ChannelId(), at, v, error);
    };
    put(ch(0), now - 120 * sec, 5);
    put(ch(2), now - 120 * sec, 7);
    put(ch(0), now - 60 * sec, 6, -5);  // a break in the recording, without a value
    put(ch(0), now - 3600 * sec, 1);    // before the span
    auto t = Start();
    t->SetHighlightId(ch(2)->ChannelId());
    t->SetReqGroup(g);
    t->RequestZoomReset();
    t->RequestChart();
    ASSERT_TRUE(WaitProgress(CurrProgress::ChartEnd));
    const auto series = t->ChartGen().Data().SeriesCopy();
    // Series 0 holds markers, 1 and 2 hold ch(0) and ch(2) in group order, and 3 is the slot of
    // the deleted ch(1), with ChannelId -1.
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(series[1].ChannelId, ch(0)->ChannelId());
    EXPECT_EQ(series[2].ChannelId, ch(2)->ChannelId());
    EXPECT_EQ(series[3].ChannelId, -1);
    ASSERT_EQ(series[1].Points.size(), 3u);  // 5, the break's gap, no value
    EXPECT_EQ(series[1].Points[0].Y, 5);
    EXPECT_TRUE(series[1].Points[1].Gap);
    EXPECT_TRUE(series[1].Points[2].Gap);
    ASSERT_EQ(series[2].Points.size(), 1u);
    EXPECT_EQ(series[0].Points.size(), 3u);  // one break marker
    const TChartState st = t->ChartGen().Data().StateCopy();
    // The highlighted ch(2) sits at series 2 and alone gets width 3.
    EXPECT_EQ(st.LineWidths, (std::vector<int>{1, 1, 3, 1}));
    EXPECT_EQ(st.ZoomResets, 2u);
    EXPECT_TRUE(st.AutoRepaint);
    EXPECT_NEAR(st.Left.Min, 5 - 0.06, 1e-9);
    EXPECT_DOUBLE_EQ(t->ChartSpan(), 600.0 / 86400);
}

// The period holds an error on ch(0) that has ended, one on ch(1) still active, and one on channel
// 999, which has no installed channel and so yields no row. The reload replaces the live error on
// ch(2).
TEST_F(RefreshThread, ErrorReloadShowsTheStoredPeriods) {
    const TDateTime day = EncodeDateTime(2023, 6, 10, 0, 0, 0);
    {
        MonthFileWriter file(dir, day);
        file.Error(ch(0)->ChannelId(), 5, day + 0.1, 1);
        file.EndError(ch(0)->ChannelId(), 5, day + 0.1, day + 0.2);
        file.Error(ch(1)->ChannelId(), 7, day + 0.3, 2);
        file.Error(999, 7, day + 0.3, 3);  // a channel not installed
    }
    auto t = Start();
    // A live error is shown first, so the test can see that the reload discards it.
    Value(ch(2), Now(), 1, 4);
    ASSERT_TRUE(WaitUntil([&] { return t->ErrorTable().Count() == 1; }));
    t->SetErrorPeriod(day, day + 1);
    t->RequestErrors();
    ASSERT_TRUE(WaitProgress(CurrProgress::ErrorsBegin));
    // The first ErrorsEnd came from the live error row, so the reload's own end is the second.
    ASSERT_TRUE(WaitProgress(CurrProgress::ErrorsEnd, 2));
    const auto rows = t->ErrorTable().Snapshot();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Channel, ch(0));
    EXPECT_EQ(rows[0].Active, 0);
    EXPECT_NEAR(rows[0].End, day + 0.2, 1e-6);
    EXPECT_EQ(rows[1].Channel, ch(1));
    EXPECT_EQ(rows[1].Active, 1);
    EXPECT_EQ(t->ErrorTable().ActErrorOf(ch(2)->ChannelId()).Row, -1);
}

// A stop requested as a chart rebuild begins still lets it send ChartEnd once before the thread
// ends. Join needs no Stop from the test because the hook already called it.
TEST_F(RefreshThread, StopDuringAChartRebuildCompletesItFirst) {
    TCurrChartThr *thr = nullptr;
    port.OnMessage([&](const SentMessage &m) {
        if (m.Msg == WM_WORKER_PROGRESS && m.WParam == CurrProgress::ChartBegin) thr->Stop();
    });
    auto t = std::make_unique<TCurrChartThr>(&root, &port, &hub);
    thr = t.get();
    t->SetReqChannel(ch(0));
    t->SelectSourceKind(TCurrChartThr::SourceChannel);
    t->Join();
    EXPECT_EQ(Progress(CurrProgress::ChartEnd), 1u);
    EXPECT_TRUE(t->Terminated());
}

}  // namespace
