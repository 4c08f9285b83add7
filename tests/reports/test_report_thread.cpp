// The report thread: table and graph jobs against the reference server, failures and the
// order of jobs against a scripted peer, the result files' lifetime and the table texts.

#include "ReportFixtures.h"

#include "livetable/CurrCells.h"
#include "model/ValueFormat.h"
#include "reports/ReportGenBase.h"
#include "reports/ReportTablePager.h"
#include "reports/ReportThr.h"

#include "Simulation.h"

#include <QFileInfo>
#include <atomic>
#include <stdexcept>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Waits up to timeoutMs for the recorded messages to hold a WM_WORKER_PROGRESS whose WParam is the
// given code. Only the code is matched, so a matching message left over from an earlier job also
// counts; tests that run a second job clear the port first.
bool HasProgress(const RecordingMainWindowPort &port, std::uint32_t code, int timeoutMs = 20000) {
    return port.WaitFor(
        [code](const std::vector<SentMessage> &ms) {
            return std::any_of(ms.begin(), ms.end(), [code](const SentMessage &m) {
                return m.Msg == WM_WORKER_PROGRESS && m.WParam == code;
            });
        },
        std::chrono::milliseconds(timeoutMs));
}

// Column titles in layout order. Comparing whole vectors checks the count and the order of columns
// in one step.
std::vector<QString> Titles(const TReportTableLayout &layout) {
    std::vector<QString> out;
    for (const auto &c : layout.Columns) out.push_back(c.Title);
    return out;
}

// The range ends are both included: from kStart to kStart + 59 minutes gives 60 records, which is
// the RowCount the first test expects.
const TDateTime kHour = 59.0 / 1440.0;  // 60 records at the fixture's one-minute interval

class ReportThreadTest : public ::testing::Test {
protected:
    // Clearing the log lets Logged() and Entries() see only this test's lines. A fixed '.'
    // separator keeps the expected texts such as "12.3" or "1.00" the same on any locale.
    void SetUp() override {
        TStatusLog::Instance().Clear();
        SetDecimalSeparator(u'.');
    }
};

}  // namespace

TEST_F(ReportThreadTest, TableOfAGroupFromTheReferenceServer) {
    ReferenceServer s;
    ASSERT_TRUE(s.Start());
    RecordingMainWindowPort port;  // the report thread's messages alone
    TReportThr thr(&s.r.root, &port);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGroup(s.r.Group(kWithDeletedMember));
    thr.SetTableRange(kStart, kStart + kHour);
    thr.RequestTable();
    // The layout and cell texts are read only after TableEnd. Before it they may still belong to
    // no job.
    ASSERT_TRUE(HasProgress(port, ReportProgress::TableEnd));

    const TReportTableLayout layout = thr.TableLayout();
    EXPECT_EQ(Titles(layout), (std::vector<QString>{QStringLiteral("Measure Date"), QStringLiteral("Boiler temperature [C]"),
                                                    QStringLiteral("Tank temperature [C]"),
                                                    QStringLiteral("Boiler pressure [bar]"), QStringLiteral("[unknown]")}));
    EXPECT_EQ(layout.Columns[0].Width, 125);
    EXPECT_EQ(layout.Columns[1].Width, 75);
    ASSERT_EQ(layout.RowCount, 60);

    // Valid values read as the simulation made them; missing ones are empty and marked -1.
    const server::TServedChannel boiler{11, 10, 90, {}};
    // Counts the rows that took the plain branch. The check after the loop makes sure that branch
    // really ran.
    int plain = 0;
    for (std::int64_t i = 0; i < layout.RowCount; ++i) {
        QString date, text;
        // With an empty separator the date and time are joined by one blank. Row i lies i minutes
        // after kStart.
        ASSERT_EQ(thr.TableDateText(i, QString(), date), 0);
        EXPECT_EQ(date, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), kStart + i / 1440.0));
        // The same simulation the server serves, for channel 11 with limits 10 and 90, tells what
        // row i must show.
        const auto sim = server::SimulateChannel(boiler, server::ToMilliseconds(kStart + i / 1440.0));
        const int result = thr.TableCellText(i, 0, 0, false, text);
        // Three cases. A missing record gives an empty text and -1. A good status inside the
        // limits gives the value with one decimal and 0. Anything else still gives a text, but
        // with -1.
        if (sim.Status == -1) {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(result, -1);
        } else if (sim.Status == 0 && sim.Value >= 10 && sim.Value <= 90) {
            ++plain;
            EXPECT_EQ(text, FormatFixed(sim.Value, 1));
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(result, -1);
        }
        // The group's fourth slot has no channel. Its cell is empty in every row.
        EXPECT_EQ(thr.TableCellText(i, 3, 0, false, text), -1);  // the slot of the deleted member
        EXPECT_TRUE(text.isEmpty());
    }
    EXPECT_GT(plain, 30);
    // The log line is written after TableEnd is sent, so it is polled for rather than checked at
    // once.
    EXPECT_TRUE(WaitUntil([] { return Logged(QStringLiteral("Creating of the report (table) done (records: 60)")); }));

    // The frame is reset and bound first, then told of the table.
    const auto ms = port.Messages();
    // Only the first two messages are pinned down. Started comes before the thread registers
    // itself; the LParam carries the thread's own address.
    ASSERT_GE(ms.size(), 2u);
    EXPECT_EQ(ms[0].Msg, WM_WORKER_PROGRESS);
    EXPECT_EQ(ms[0].WParam, ReportProgress::Started);
    EXPECT_EQ(ms[1].Msg, WM_REGISTER_OBJECT);
    EXPECT_EQ(ms[1].LParam, reinterpret_cast<TLParam>(&thr));
}

TEST_F(ReportThreadTest, GraphOfAChannelFromTheReferenceServer) {
    ReferenceServer s;
    ASSERT_TRUE(s.Start());
    RecordingMainWindowPort port;  // the report thread's messages alone
    TReportThr thr(&s.r.root, &port);
    thr.SetReqGraphKind(ReportKind::Channel);
    thr.SetReqChannel(s.r.Channel(12));
    thr.SetGraphRange(kStart, kStart + kHour);
    thr.RequestGraph();
    ASSERT_TRUE(HasProgress(port, ReportProgress::GraphEnd));

    const auto series = thr.Chart().SeriesCopy();
    // Index 0 is the marker series, so the channel's points are at index 1.
    ASSERT_EQ(series.size(), 2u);  // the marker series and the channel
    EXPECT_EQ(series[1].Title, QStringLiteral("Boiler pressure [bar]"));
    EXPECT_EQ(series[1].ChannelId, 12);
    const server::TServedChannel pressure{12, 0, 6, {}};
    std::size_t expected = 0;
    // One point is expected per minute whose simulated status is not -1. Missing records give no
    // point.
    for (int i = 0; i < 60; ++i)
        if (server::SimulateChannel(pressure, server::ToMilliseconds(kStart + i / 1440.0)).Status != -1) ++expected;
    EXPECT_EQ(series[1].Points.size(), expected);
    const TChartState state = thr.Chart().StateCopy();
    // The bottom axis is fixed to the requested range rather than fitted to the data. The left
    // axis only has to span a range.
    EXPECT_FALSE(state.Bottom.Automatic);
    EXPECT_DOUBLE_EQ(state.Bottom.Min, kStart);
    EXPECT_DOUBLE_EQ(state.Bottom.Max, kStart + kHour);
    EXPECT_TRUE(state.AutoRepaint);
    EXPECT_LT(state.Left.Min, state.Left.Max);
    EXPECT_EQ(thr.GraphSource().Channel, s.r.Channel(12));
    EXPECT_TRUE(WaitUntil([] { return Logged(QStringLiteral("Creating of the report (graph) done")); }));
}

TEST_F(ReportThreadTest, MonthOfATwelveChannelGroupPagesThroughAFewPagesAtATime) {
    ReferenceServer s;
    ASSERT_TRUE(s.Start());
    RecordingMainWindowPort port;  // the report thread's messages alone
    TReportThr thr(&s.r.root, &port);
    // From April 1 00:00 to April 30 23:59 is 30 × 1440 = 43200 one-minute rows. The longer wait
    // below allows for that size.
    const TDateTime begin = EncodeDateTime(2025, 4, 1, 0, 0, 0), end = EncodeDateTime(2025, 4, 30, 23, 59, 0);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGroup(s.r.Group(kWholePlant));
    thr.SetTableRange(begin, end);
    thr.RequestTable();
    ASSERT_TRUE(HasProgress(port, ReportProgress::TableEnd, 120000));

    // The assertions below treat 256 as the rows read per page and 4 as the most pages kept at
    // once.
    TReportTablePager pager(thr, 256, 4);
    ASSERT_EQ(pager.RowCount(), 30 * 1440);
    // Thirteen columns: the date column plus one for each of the twelve channels.
    ASSERT_EQ(pager.Layout().Columns.size(), 13u);
    std::size_t mostKept = 0;
    for (std::int64_t i = 0; i < pager.RowCount(); ++i) {
        const TReportRow *row = pager.Row(i);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->Cells.size(), 12u);
        // Spot-checking every 5000th row keeps the scan fast while still catching a drift of dates
        // across pages.
        if (i % 5000 == 0) {
            EXPECT_EQ(row->Date, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), begin + i / 1440.0));
        }
        mostKept = std::max(mostKept, pager.KeptRows());
    }
    // One past the last row gives nullptr, not a read.
    EXPECT_EQ(pager.Row(pager.RowCount()), nullptr);
    EXPECT_LE(mostKept, 4u * 256u);
    // A forward scan reads each page once: (43200 + 255) / 256 = 169 pages, the last one partly
    // filled.
    EXPECT_EQ(pager.PagesRead(), static_cast<std::uint64_t>((30 * 1440 + 255) / 256));
    // Scrolling back within the kept pages reads nothing again.
    const auto read = pager.PagesRead();
    // Row 42600 lies in page 166 (0-based), three pages before the last page 168 where the scan
    // ended. So it is among the four kept and needs no new read.
    pager.Row(pager.RowCount() - 600);
    EXPECT_EQ(pager.PagesRead(), read);
    EXPECT_EQ(pager.Row(pager.RowCount() - 1)->Date, QStringLiteral("2025-04-30 23:59:00"));
}

TEST_F(ReportThreadTest, WithoutAConnectionTheJobFailsAtOnceWithAnEmptyResult) {
    ReportRoot r;
    r.Load();
    RecordingMainWindowPort port;
    // The root is loaded but no server was started, so every job finds no connection.
    TReportThr thr(&r.root, &port);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGraphKind(ReportKind::Channel);
    thr.SetReqGroup(r.Group(kWholePlant));
    thr.SetReqChannel(r.Channel(11));
    thr.SetTableRange(kStart, kStart + kHour);
    thr.SetGraphRange(kStart, kStart + kHour);
    thr.RequestTable();
    ASSERT_TRUE(HasProgress(port, ReportProgress::TableEnd, 5000));
    // A failed table still has the date column, but no rows.
    EXPECT_EQ(Titles(thr.TableLayout()), std::vector<QString>{QStringLiteral("Measure Date")});
    EXPECT_EQ(thr.TableLayout().RowCount, 0);
    EXPECT_TRUE(Logged(QStringLiteral("No connection to the server")));

    thr.RequestGraph();
    ASSERT_TRUE(HasProgress(port, ReportProgress::GraphEnd, 5000));
    // A failed graph keeps only its marker series.
    EXPECT_EQ(thr.Chart().SeriesCount(), 1);  // the marker series only

    // A selection without a source is refused the same way.
    thr.SetReqGroup(nullptr);
    // Without clearing, HasProgress would match the earlier TableEnd and return before the second
    // job ends.
    port.Clear();
    thr.RequestTable();
    ASSERT_TRUE(HasProgress(port, ReportProgress::TableEnd, 5000));
    EXPECT_EQ(thr.TableLayout().RowCount, 0);
}

TEST_F(ReportThreadTest, AGroupSendsItsMembersWithTheDeletedOneLeftAsTheLastSlot) {
    ScriptedServer s;
    TReportThr thr(&s.r.root, &s.port);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGroup(s.r.Group(kWithDeletedMember));
    thr.SetTableRange(kStart, kStart + kHour);
    thr.RequestTable();
    // Members go out in the group's order. The deleted member is sent as -1 in the last slot.
    EXPECT_EQ(s.NextRequest(), (std::vector<std::int32_t>{11, 21, 12, -1}));
}

TEST_F(ReportThreadTest, AGraphRequestedWithATableRunsFirstAndRequestsDuringAJobAreKept) {
    ScriptedServer s;
    TReportThr thr(&s.r.root, &s.port);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGraphKind(ReportKind::Channel);
    thr.SetReqGroup(s.r.Group(kWithDeletedMember));
    thr.SetReqChannel(s.r.Channel(21));
    thr.SetTableRange(kStart, kStart + kHour);
    thr.SetGraphRange(kStart, kStart + kHour);
    thr.RequestTable();
    const std::vector<std::int32_t> groupIds{11, 21, 12, -1};
    ASSERT_EQ(s.NextRequest(), groupIds);

    // While the first table waits for its answer, a table and then a graph are requested.
    thr.RequestTable();
    thr.RequestGraph();
    // Each answer lets the next job start. The requested ids show which job runs next: channel 21
    // for the graph, then the group again.
    s.Answer(SeriesBytes(groupIds, {{{true, 1}}}, kStart));
    EXPECT_EQ(s.NextRequest(), std::vector<std::int32_t>{21});
    s.Answer(SeriesBytes({21}, {{{true, 2}}}, kStart));
    EXPECT_EQ(s.NextRequest(), groupIds);
    s.Answer(SeriesBytes(groupIds, {{{true, 3}}, {{true, 4}}}, kStart));
    // Generation 2 marks the second table's layout. Its two records come from the last answer, not
    // from the first one's single record.
    ASSERT_TRUE(WaitUntil([&] { return thr.TableLayout().Generation == 2; }));
    EXPECT_EQ(thr.TableLayout().RowCount, 2);

    std::vector<std::uint32_t> codes;
    for (const auto &m : s.port.Messages())
        if (m.Msg == WM_WORKER_PROGRESS) codes.push_back(static_cast<std::uint32_t>(m.WParam));
    // The same pair of codes appears for both tables, with the graph's pair between them. So the
    // progress codes follow the order in which the jobs ran.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{0x10000, 0x10002, 0x10003, 0x10012, 0x10013, 0x10002, 0x10003}));
}

TEST_F(ReportThreadTest, ASeriesThatFailsGivesAnEmptyTableAndALogLine) {
    ScriptedServer s;
    TReportThr thr(&s.r.root, &s.port);
    thr.SetReqTableKind(ReportKind::Channel);
    thr.SetReqChannel(s.r.Channel(11));
    thr.SetTableRange(kStart, kStart + kHour);
    thr.RequestTable();
    ASSERT_EQ(s.NextRequest(), std::vector<std::int32_t>{11});
    // The answer is cut so short that it cannot be read, and the job must fail.
    s.peer.Send(kFrameSeriesPart, {1, 1, 0});  // a part shorter than its own header
    ASSERT_TRUE(HasProgress(s.port, ReportProgress::TableEnd, 5000));
    EXPECT_EQ(thr.TableLayout().RowCount, 0);
    EXPECT_EQ(thr.TableLayout().Columns.size(), 1u);
    // A failed job leaves no result file.
    EXPECT_TRUE(thr.TableSource().File.isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("answer to the report request failed")));

    // The connection going away during a job fails it the same way.
    s.port.Clear();
    thr.RequestTable();
    ASSERT_EQ(s.NextRequest(), std::vector<std::int32_t>{11});
    // Closing the peer while the request is unanswered is the second way the job can fail.
    s.peer.Close();
    ASSERT_TRUE(HasProgress(s.port, ReportProgress::TableEnd, 5000));
    EXPECT_EQ(thr.TableLayout().RowCount, 0);
}

TEST_F(ReportThreadTest, ResultFilesAreDeletedWhenReplacedAndOnDestruction) {
    ScriptedServer s;
    auto thr = std::make_unique<TReportThr>(&s.r.root, &s.port);
    thr->SetReqTableKind(ReportKind::Channel);
    thr->SetReqGraphKind(ReportKind::Channel);
    thr->SetReqChannel(s.r.Channel(11));
    const auto answer = SeriesBytes({11}, {{{true, 1}}, {{true, 2}}}, kStart);
    // Each run clears the port, answers the single request with two records, and returns the
    // result file. That lets two runs be compared.
    const auto runTable = [&] {
        s.port.Clear();
        thr->RequestTable();
        EXPECT_EQ(s.NextRequest(), std::vector<std::int32_t>{11});
        s.Answer(answer);
        EXPECT_TRUE(HasProgress(s.port, ReportProgress::TableEnd, 5000));
        return thr->TableSource().File;
    };
    const QString first = runTable();
    ASSERT_TRUE(QFileInfo::exists(first));
    // Result files are named with the "~CL" prefix.
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("~CL")));
    const QString second = runTable();
    ASSERT_TRUE(QFileInfo::exists(second));
    // A new table's result replaces the old file and deletes it.
    EXPECT_FALSE(QFileInfo::exists(first));

    thr->RequestGraph();
    ASSERT_EQ(s.NextRequest(), std::vector<std::int32_t>{11});
    s.Answer(answer);
    ASSERT_TRUE(HasProgress(s.port, ReportProgress::GraphEnd, 5000));
    const QString graph = thr->GraphSource().File;
    ASSERT_TRUE(QFileInfo::exists(graph));
    // The two answered records become two points of the channel series.
    EXPECT_EQ(thr->Chart().SeriesCopy()[1].Points.size(), 2u);

    // Destroying the thread deletes both the current table file and the graph file.
    thr.reset();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(graph));
}

TEST_F(ReportThreadTest, StoppingDuringAWaitEndsTheThreadAndReleasesItsSlot) {
    ScriptedServer s;
    // Counted before the thread exists, so the check at the end shows its slot was given back.
    const std::size_t slotsBefore = TStatusLog::Instance().Slots().size();
    auto thr = std::make_unique<TReportThr>(&s.r.root, &s.port);
    thr->SetReqTableKind(ReportKind::Channel);
    thr->SetReqChannel(s.r.Channel(11));
    thr->RequestTable();
    // The request is never answered, so the job stays in its wait until the thread is destroyed.
    ASSERT_EQ(s.NextRequest(), std::vector<std::int32_t>{11});  // and never answered
    // The slot text shows the job is inside its wait before the thread is destroyed.
    ASSERT_TRUE(WaitUntil([&] {
        for (const TStatusSlot *slot : TStatusLog::Instance().Slots())
            if (TStatusLog::Instance().SlotCopy(slot).Text == QStringLiteral("Generating of the table [Initialisation]"))
                return true;
        return false;
    }));
    EXPECT_TRUE(Logged(QStringLiteral("Initialisation of the  report (table)")));
    thr.reset();
    EXPECT_EQ(TStatusLog::Instance().Slots().size(), slotsBefore);
    // Only two progress messages were sent. The wait was left without any end message.
    EXPECT_EQ(s.port.Count(WM_WORKER_PROGRESS), 2u);  // started and "making table", never shown
}

TEST_F(ReportThreadTest, TableTextsOfSlotsDatesAndColumns) {
    ScriptedServer s;
    TReportThr thr(&s.r.root, &s.port);
    thr.SetReqTableKind(ReportKind::Group);
    thr.SetReqGroup(s.r.Group(kWithDeletedMember));
    thr.RequestTable();
    // No range is set here; the scripted answer alone decides the records.
    ASSERT_EQ(s.NextRequest(), (std::vector<std::int32_t>{11, 21, 12, -1}));
    // The answer ends half way into a third record.
    auto bytes = SeriesBytes({11, 21, 12, -1}, {{{true, 12.34}, {true, 12.3, 0x10000000}, {false, 5}, {true, 1}},
                                                {{true, 0, -1}, {true, 45, 0x20000000}, {true, 2.5}, {true, 7}},
                                                {{true, 1}, {true, 1}, {true, 1}, {true, 1}}},
                             kStart);
    // Dropping the last 50 bytes leaves the third record incomplete. Only two records count, and
    // record 2 reads as absent.
    bytes.resize(bytes.size() - 50);
    s.Answer(bytes);
    ASSERT_TRUE(HasProgress(s.port, ReportProgress::TableEnd, 5000));
    EXPECT_EQ(Titles(thr.TableLayout()).back(), QStringLiteral("[unknown]"));
    EXPECT_EQ(thr.TableRecordCount(), 2);

    const struct {
        std::int64_t Record;
        int Column;
        std::uint32_t Options;
        bool Quote;
        const char *Text;
        int Result;
    } cells[] = {
        {0, 0, 0, false, "12.3", 0},
        {0, 1, 0, true, "\"12.3 [<!]\"", -1},
        {0, 1, 1, true, "12.3", -1},
        {0, 2, 0, false, "", -1},  // not present
        {0, 3, 0, false, "1.00", 0},  // a slot without a channel: two decimals
        {1, 0, 0, true, "\"???\"", -1},
        {1, 0, 2, true, "NaN", -1},
        {1, 1, 0, false, "45.0 [>!]", -1},
        {1, 2, 0, false, "2.50", 0},
        {2, 0, 0, false, "", -1},  // the record cut short
        {0, 4, 0, false, "", -1},  // no such column
        {-1, 0, 0, false, "", -1},
    };
    // Each text starts as "old". The expected empty texts therefore prove that a failing call also
    // overwrites its output.
    for (const auto &c : cells) {
        QString text = QStringLiteral("old");
        EXPECT_EQ(thr.TableCellText(c.Record, c.Column, c.Options, c.Quote, text), c.Result) << c.Record << "/" << c.Column;
        EXPECT_EQ(text, QString::fromUtf8(c.Text)) << c.Record << "/" << c.Column;
    }

    const struct {
        std::int64_t Record;
        const char *Separator;
        const char *Text;
        bool Exists;
    } dates[] = {{0, "", "2025-03-01 10:00:00", true},
                 {1, ";", "2025-03-01;10:01:00", true},
                 {1, "  ", "2025-03-01  10:01:00", true},
                 {2, "", "", false}};
    for (const auto &d : dates) {
        QString text = QStringLiteral("old");
        // The separator goes between date and time. An empty one gives a single blank, and a
        // missing record returns non-zero with an empty text.
        EXPECT_EQ(thr.TableDateText(d.Record, QString::fromUtf8(d.Separator), text) == 0, d.Exists) << d.Record;
        EXPECT_EQ(text, QString::fromUtf8(d.Text)) << d.Record;
    }

    // Title columns count channel slots only, without the date column. Column 0 is the first
    // channel, and the deleted slot 3 has no title.
    const struct {
        int Column;
        const char *Text;
        int Result;
    } titles[] = {{0, "Boiler temperature [C]", 0}, {2, "Boiler pressure [bar]", 0}, {3, "", -1}, {4, "", -1}};
    for (const auto &t : titles) {
        QString text = QStringLiteral("old");
        EXPECT_EQ(thr.TableColumnTitle(t.Column, text), t.Result) << t.Column;
        EXPECT_EQ(text, QString::fromUtf8(t.Text)) << t.Column;
    }
}

namespace {

// A generator whose first job fails with an exception.
class FailingOnceGenerator : public TReportGenBase {
public:
    // The thread starts in the constructor and stops in the destructor, so it lives exactly as
    // long as the object.
    explicit FailingOnceGenerator(TMainDBParamsV4 *params) : TReportGenBase(params) { Start(); }
    ~FailingOnceGenerator() override { Finish(); }
    std::atomic<int> jobs{0};

protected:
    // The first job throws. Every later job succeeds and sets a result file.
    void Generate() override {
        if (++jobs == 1) throw std::runtime_error("the series file cannot be written");
        SetResultFile(QStringLiteral("second.ser"));
    }
    void ThreadStarted() override {}
    void ThreadFinished() override {}
};

}  // namespace

// A job that throws ends its wait, leaves one error line that says why, and the next job runs.
TEST_F(ReportThreadTest, AGeneratorThatThrowsSaysWhyAndTakesTheNextJob) {
    ReportRoot r;
    r.Load();
    FailingOnceGenerator gen(&r.root);
    // An auto-reset event is signalled once per job. The same event can then be waited on again
    // for the second job.
    Event done(Event::Reset::Auto);
    ASSERT_TRUE(gen.StartReport(ReportKind::Channel, r.Channel(11), nullptr, kStart, kStart + kHour, &done));
    ASSERT_EQ(done.WaitFor(20000), Event::WaitResult::Signaled);
    // The job that threw leaves no result file.
    EXPECT_TRUE(gen.ResultFile().isEmpty());
    // The second start is retried until accepted rather than asserted once. A refusal just after
    // the wait ended does not fail the test.
    ASSERT_TRUE(WaitUntil([&] { return gen.StartReport(ReportKind::Channel, r.Channel(11), nullptr, kStart,
                                                       kStart + kHour, &done); }));
    ASSERT_EQ(done.WaitFor(20000), Event::WaitResult::Signaled);
    EXPECT_EQ(gen.ResultFile(), QStringLiteral("second.ser"));

    // Exactly one error line is expected: the exception's message after the "Report generator: "
    // prefix.
    QStringList errors;
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Level == TLogLevel::Error) errors << e.Text;
    EXPECT_EQ(errors, QStringList{QStringLiteral("Report generator: the series file cannot be written")});
}
