// The Modbus operations thread, its sequencers and jobs, and the data-logger reader: against
// the device simulator where the bus matters, with a master that has no library where only the
// sequencing does.

#include "DevsimLine.h"

#include "acquisition/DevJobs.h"
#include "acquisition/InSeriesAsk.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "acquisition/OutSeriesWrite.h"
#include "acquisition/Rejestrator.h"
#include "common/StatusLog.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "monthdb/DBThr.h"
#include "serverlink/NewValueSink.h"
#include "support/MonthFiles.h"
#include "support/RecordingMainWindowPort.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Every transaction of this master fails, since its library path does not exist.
std::unique_ptr<TMBMasterRTU> NoLibrary() { return std::make_unique<TMBMasterRTU>(QStringLiteral("/nonexistent/modbus.so")); }

// A master of the test's own on the simulated line.
std::unique_ptr<TMBMasterRTU> OpenMaster(const QString &path) {
    auto m = std::make_unique<TMBMasterRTU>();
    if (!m->Open(path)) return nullptr;
    // A 300 ms time-out and one retry bound how long a silent device can hold up a check.
    m->SetTimeouts(300);
    m->SetRetries(1);
    return m;
}

std::uint16_t Reg(TMBMasterRTU &m, std::uint8_t slave, std::uint16_t reg) {
    // The preset makes a failed read show in the value as well as in the expected done status 4.
    std::uint16_t w = 0xDEAD;
    EXPECT_EQ(m.ReadRegisters(slave, reg, &w, 1), 4) << "slave " << int(slave) << " register " << reg;
    return w;
}

// Steps a sequencer until nothing is due; what each step reported.
struct Pulses {
    int starts = 0, ends = 0;
    std::vector<bool> logged;
};

class CountingSink : public TNewValueSink {
public:
    // Only notifications with state 0, the live values, are counted, so a wait on the count sees
    // one per stored live value.
    void NewValue(TInUnitV4 *, std::int32_t state) override {
        if (state == 0) ++count;
    }
    std::atomic<int> count{0};
};

bool HasLogLine(const QString &part) {
    // Scans every status log entry for one containing part.
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        if (e.Text.contains(part)) return true;
    return false;
}

}  // namespace

// A request made while a cycle runs waits for that cycle to end; two requests made then collapse
// into one further cycle carrying the later flag, false, so exactly two cycles start and end.
TEST(ReadSeries, RequestsDuringACycleCollapseIntoOneLaterCycleWithTheLatestLogFlag) {
    DemoRoot demo(QStringLiteral("opthr-collapse"));
    TMBOpThr thr(&demo.root, QuickLine(), nullptr, nullptr, NoLibrary());
    TInSeriesAsk &s = *thr.InSeries;  // the thread sleeps: its port never opens

    Pulses p;
    bool injected = false;
    s.Request(true);
    // The step bound keeps a sequencer that never reports -1 from hanging the test.
    for (int i = 0; i < 1000; ++i) {
        const int r = s.Step();
        if (s.CycleStarted) {
            ++p.starts;
            p.logged.push_back(s.LogThisCycle);
        }
        if (s.CycleFinished) ++p.ends;
        // Injecting only once, inside the first active cycle, tests the collapse rather than
        // back-to-back requests.
        if (p.starts == 1 && s.CycleActive && !injected) {
            s.Request(true);
            s.Request(false);
            injected = true;
        }
        if (r == -1) break;
    }
    EXPECT_EQ(p.starts, 2);
    EXPECT_EQ(p.ends, 2);
    EXPECT_EQ(p.logged, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.Step(), -1) << "nothing further is due";

    // The port was closed: the logged cycle queued nothing, and no channel had an answer.
    EXPECT_TRUE(thr.DbWriter->HasRoom(TDBThr::kRoom));
    // With the port closed, each enabled channel still gets the cycle's time but status -1.
    TInUnitV4 *read = demo.root.Units.FindInUnit(6);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetStatus(0), -1);
    EXPECT_NE(read->GetTime(0), 0);
    EXPECT_EQ(demo.root.Units.FindInUnit(9)->GetTime(0), 0) << "a disabled channel is not read";
}

// With every unit deleted there is nothing to read: Step reports -1 and never raises either cycle
// flag.
TEST(ReadSeries, AllUnitsDeletedEndsAtOnceWithoutACycle) {
    DemoRoot demo(QStringLiteral("opthr-deleted"));
    for (int i = 0; i < demo.root.Units.Count(); ++i) demo.root.Units.At(i)->MarkDeleted();
    TMBOpThr thr(&demo.root, QuickLine(), nullptr, nullptr, NoLibrary());
    TInSeriesAsk &s = *thr.InSeries;
    s.Request(true);
    int last = 0;
    for (int i = 0; i < 5; ++i) {
        last = s.Step();
        EXPECT_FALSE(s.CycleStarted);
        EXPECT_FALSE(s.CycleFinished);
    }
    EXPECT_EQ(last, -1);
}

TEST(DataLoggerReader, StoresRecordsThroughValueStateOneAndMarksInvalidSamples) {
    DemoRoot demo(QStringLiteral("logger-parse"));
    auto master = NoLibrary();
    TRejestrator r(nullptr, &demo.root, master.get());

    // Nine table entries: four of the temperature unit, two of each tank unit, one nobody has.
    std::vector<std::uint8_t> m{'M', 'L', 1, 2};
    // The ninth entry's address 99 has no unit, so parsing yields eight channels from nine
    // entries.
    const std::pair<int, int> table[] = {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 10}, {3, 11}, {4, 10}, {4, 11}, {99, 0}};
    for (auto [a, reg] : table) m.insert(m.end(), {17, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg)});
    m.push_back(0xFF);
    // Bitmap bits run from the top bit, entry 0 first: bitmap0 covers entries 0 to 7 and the
    // constant 0x80 marks the ninth valid; values are big-endian, entry 0 takes first, each other
    // entry i takes 100 + i.
    auto record = [&](std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t bitmap0, std::int16_t first) {
        m.insert(m.end(), {'?', b1, b2, b3, bitmap0, 0x80});
        for (int i = 0; i < 9; ++i) {
            const auto v = static_cast<std::uint16_t>(i == 0 ? first : 100 + i);
            m.push_back(static_cast<std::uint8_t>(v >> 8));
            m.push_back(static_cast<std::uint8_t>(v));
        }
    };
    const std::size_t firstRecord = m.size();
    record(0x16, 0x5A, 0xC9, 0xFF, 215);  // 11 June, 11:09
    EXPECT_EQ(m.size() - firstRecord, 24u) << "nine entries make 24-byte records";
    record(0x16, 0x5A, 0xCA, 0x7F, 0);  // 11:10, first sample invalid
    r.Memory = m;
    r.MemorySize = 131072;
    r.UsedBytes = static_cast<int>(m.size());
    // Setting ReadOffset to UsedBytes and the state to StParse makes the reader parse the image
    // without reading anything from the line.
    r.ReadOffset = static_cast<int>(m.size());
    r.State = TRejestrator::StParse;

    while (r.State != TRejestrator::StStore) r.Step();
    // Parsing reaches StStore after counting nine entries, two bitmap bytes and two records.
    EXPECT_EQ(r.RegisterCount, 9);
    EXPECT_EQ(r.BitmapBytes, 2);
    EXPECT_EQ(r.SeriesCount, 2);
    EXPECT_EQ(r.Channels.size(), 8u);

    TInUnitV4 *temperature = demo.root.Units.FindInUnit(6);  // unit at 2, register 0, divisor 10
    // Each Step in StStore writes one record into value state 1: 215 over the divisor 10 gives
    // 21.5.
    r.Step();
    const TInUnitStateV4 *s1 = temperature->FindState(1);
    ASSERT_NE(s1, nullptr);
    const DateParts d = DecodeDate(s1->Time);
    const TimeParts t = DecodeTime(s1->Time);
    // The record holds only year & 3, which is resolved to a matching year not after the current
    // one.
    EXPECT_EQ(d.year & 3, 1);
    EXPECT_LE(d.year, DecodeDate(Now()).year);
    EXPECT_EQ(std::make_tuple(d.month, d.day, t.hour, t.minute), std::make_tuple(6, 11, 11, 9));
    EXPECT_EQ(s1->Status, 0);
    EXPECT_DOUBLE_EQ(s1->Value, 21.5);
    // Entry 6 is that tank register, raw 106 over divisor 10.
    EXPECT_DOUBLE_EQ(demo.root.Units.FindInUnit(12)->GetValue(1), 10.6) << "the tank unit at 4, register 10";
    EXPECT_EQ(temperature->GetStatus(0), 0) << "the live state is untouched";

    // The second record clears the top bitmap bit, so entry 0 gets ask status 9, the exception
    // status, and status -1, while entry 1 gets 101 / 10.
    r.Step();
    EXPECT_EQ(s1->ReadPlan.Find(0)->AskStatus, 9) << "a clear bitmap bit is an exception answer";
    EXPECT_EQ(s1->Status, -1) << "and never a valid 0";
    EXPECT_DOUBLE_EQ(demo.root.Units.FindInUnit(7)->GetValue(1), 10.1);
    EXPECT_EQ(r.State, TRejestrator::StStore);
    // With no record left, the next step moves the reader to StClear.
    r.Step();
    EXPECT_EQ(r.State, TRejestrator::StClear);
}

// A used count of 0 or 4, no more than the four header bytes, completes the read-out at once; 5
// needs a transaction, which fails without the library, so the reader stays in StReadOut at offset
// 0.
TEST(DataLoggerReader, MemoryHoldingNoMoreThanItsHeaderIsReadOutWithoutATransaction) {
    DemoRoot demo(QStringLiteral("logger-header-only"));
    auto master = NoLibrary();  // any transaction fails
    for (const auto &[used, readOut] : {std::pair{0, true}, std::pair{4, true}, std::pair{5, false}}) {
        SCOPED_TRACE(used);
        TRejestrator r(nullptr, &demo.root, master.get());
        r.MemorySize = 131072;
        r.Memory.assign(static_cast<std::size_t>(r.MemorySize), 0);
        r.UsedBytes = used;
        r.State = TRejestrator::StReadOut;
        r.Step();
        EXPECT_EQ(r.ReadComplete, readOut);
        EXPECT_EQ(r.State, readOut ? TRejestrator::StParse : TRejestrator::StReadOut);
        EXPECT_EQ(r.ReadOffset, 0);
    }
}

// AgreeToStop answers 0 when idle, -1 in the middle of work (and records StopAsked), and 1 once a
// communication fault holds.
TEST(DataLoggerReader, AgreesToStopOnlyOutsideItsWork) {
    DemoRoot demo(QStringLiteral("logger-agree"));
    auto master = NoLibrary();
    TRejestrator r(nullptr, &demo.root, master.get());
    EXPECT_EQ(r.AgreeToStop(), 0);
    r.State = TRejestrator::StApplyConfig;
    EXPECT_EQ(r.AgreeToStop(), -1);
    EXPECT_TRUE(r.StopAsked);
    r.CommFault = true;
    EXPECT_EQ(r.AgreeToStop(), 1);

    // More than ten failing steps make the fault state; the reader then only polls.
    TRejestrator failing(nullptr, &demo.root, master.get());
    failing.State = TRejestrator::StPrepare;
    for (int i = 0; i < 10; ++i) failing.Step();
    EXPECT_FALSE(failing.CommFault);
    failing.Step();
    EXPECT_TRUE(failing.CommFault);
    // ForceStop takes effect on the next step, which returns the reader to StNone and clears the
    // fault.
    failing.ForceStop();
    failing.Step();
    EXPECT_EQ(failing.State, TRejestrator::StNone);
    EXPECT_FALSE(failing.CommFault);
}

// Runs one read cycle against the simulator, then checks every stored value and status against the
// device registers read afterwards.
TEST(OperationsLine, ReadCycleStoresValuesAndStatusesOfTheDemoUnits) {
    DevsimLine line({"--time-scale", "0"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-read"));
    demo.root.Params.Timeout = 0;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    CountingSink sink;
    hub.SetSink(&sink);
    {
        TMBOpThr thr(&demo.root, QuickLine(), &port, &hub);
        ASSERT_EQ(thr.OpenPortNumber(1), 0);
        EXPECT_TRUE(HasLogLine(QStringLiteral("0 ms is too short"))) << "a time-out of 0 runs as 1000 ms";
        thr.RequestRead(false);
        // Live channels are the enabled, undeleted channels of undeleted units; the wait ends once
        // the sink has counted one valid notification per live channel.
        std::vector<TInUnitV4 *> live;
        for (int i = 0; i < demo.root.Units.Count(); ++i)
            if (!demo.root.Units.At(i)->Deleted())
                for (const auto &c : demo.root.Units.At(i)->InUnits())
                    if (!c->Deleted && !c->IsDisabled()) live.push_back(c.get());
        ASSERT_TRUE(WaitUntil([&] { return sink.count >= static_cast<int>(live.size()); }, 20000));
        // The stop is expected to need no consent (-1), after which the thread closes its port.
        ASSERT_EQ(thr.RequestStop(), -1);
        ASSERT_EQ(thr.StoppedEvent.Wait(std::chrono::seconds(20)), Event::WaitResult::Signaled);
        EXPECT_GE(port.Count(WM_DATA_LOGGER_INFO), 1u);
        EXPECT_FALSE(thr.Master->Opened());

        // The test's own master can open the line only after the thread has released it.
        auto master = OpenMaster(line.Path());
        ASSERT_TRUE(master);
        const TDateTime cycle = live.front()->GetTime(0);
        for (TInUnitV4 *c : live) {
            SCOPED_TRACE(c->Name.toStdString());
            EXPECT_EQ(c->GetTime(0), cycle) << "every value of a cycle has the cycle's time";
            const int status = c->GetStatus(0);
            EXPECT_NE(status, -1);
            EXPECT_NE(status, -2);
            std::vector<std::uint16_t> words(static_cast<std::size_t>(c->RegCount));
            ASSERT_EQ(master->ReadRegisters(static_cast<std::uint8_t>(c->Unit->MBAddress), static_cast<std::uint16_t>(c->Register),
                                            words.data(), static_cast<std::uint16_t>(c->RegCount)),
                      4);
            // When the status register has any masked bit set, those bits are the channel's status
            // and the value goes unchecked.
            if (c->StatReg > 0) {
                const std::uint16_t st = Reg(*master, static_cast<std::uint8_t>(c->Unit->MBAddress), static_cast<std::uint16_t>(c->StatReg));
                if (st & c->StatRegMask) {
                    EXPECT_EQ(status, st & c->StatRegMask);
                    continue;
                }
            }
            double raw = 0;
            if (!DecodeRegisterValue(c->RegType, words.data(), c->RegCount, raw)) continue;
            // The value is raw × multiplier / divisor, and the status is -4 above Max, -3 below
            // Min, 0 otherwise.
            const double value = raw * c->TypeReg->Multiplier / c->PointValue;
            EXPECT_DOUBLE_EQ(c->GetValue(0), value);
            EXPECT_EQ(status, value > c->Max ? -4 : value < c->Min ? -3 : 0);
        }
        // Channels of deleted units are never read, so their time stays 0.
        for (int i = 0; i < demo.root.Units.Count(); ++i) {
            if (!demo.root.Units.At(i)->Deleted()) continue;
            for (const auto &c : demo.root.Units.At(i)->InUnits()) EXPECT_EQ(c->GetTime(0), 0);
        }
    }
    hub.SetSink(nullptr);
}

TEST(OperationsLine, SilentDeviceCostsOneFailedRequestACycle) {
    // The tank meters at 3 read each channel in two groups (value and status, then the
    // decimal point). With the device silent, the first failed request decides the channel,
    // and the device's other channels get no answer without being asked.
    DevsimLine line({"--no-logger", "--verbose", "--drop-every", "1", "--fault-address", "3"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-silent"));
    demo.root.Params.Timeout = 150;
    TUnitV4 *silent = demo.root.Units.FindUnitByAddress(3);
    // The two groups are value with status, then the decimal point.
    ASSERT_EQ(silent->InUnits()[0]->FindState(0)->ReadPlan.Count(), 2);
    TNewValueHub hub;
    CountingSink sink;
    hub.SetSink(&sink);
    {
        TMBOpThr thr(&demo.root, QuickLine(), nullptr, &hub);
        ASSERT_EQ(thr.OpenPortNumber(1), 0);
        // Reading is requested only once the thread knows the logger is absent.
        ASSERT_TRUE(WaitUntil([&] { return thr.LoggerAbsent(); }, 20000));
        thr.RequestRead(false);
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto &c : silent->InUnits())
                if (c->GetTime(0) == 0) return false;
            return true;
        }, 20000));
        for (const auto &c : silent->InUnits()) EXPECT_EQ(c->GetStatus(0), -1);
        ASSERT_EQ(thr.RequestStop(), -1);
        ASSERT_EQ(thr.StoppedEvent.Wait(std::chrono::seconds(20)), Event::WaitResult::Signaled);
    }
    hub.SetSink(nullptr);
    const std::string trace = line.Output();
    int requests = 0;
    // Counts the simulator's trace lines beginning "<- 03 "; one line means the silent device cost
    // a single request in the cycle.
    for (std::size_t at = trace.find("<- 03 "); at != std::string::npos; at = trace.find("<- 03 ", at + 1)) ++requests;
    EXPECT_GE(silent->InUnits().size(), 2u);
    EXPECT_EQ(requests, 1);
}

TEST(OperationsLine, DataLoggerOfMajorVersionTwoIsTakenAsAbsent) {
    DevsimLine line({"--logger-major", "2"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-logger-v2"));
    RecordingMainWindowPort port;
    TMBOpThr thr(&demo.root, QuickLine(), &port);
    ASSERT_EQ(thr.OpenPortNumber(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return thr.LoggerAbsent(); }, 20000));
    EXPECT_FALSE(thr.LoggerPresent());
    int major = 0, minor = 0, bytes = 0;
    EXPECT_FALSE(thr.LoggerVersion(major, minor, bytes));
    EXPECT_GE(port.Count(WM_DATA_LOGGER_INFO), 1u);
    // Nothing to hand over to: the stop needs no consent.
    EXPECT_EQ(thr.RequestStop(), -1);
    ASSERT_EQ(thr.StoppedEvent.Wait(std::chrono::seconds(20)), Event::WaitResult::Signaled);
    auto master = OpenMaster(line.Path());
    ASSERT_TRUE(master);
    // The logger's answer has 1 in the high byte, major 2 under the version rule, which the thread
    // refused.
    EXPECT_EQ(Reg(*master, 255, 0x800C) >> 8, 1) << "a logger answers there, of major version 2";
}

TEST(OperationsLine, OutputCopiesPadWithZerosAndWriteTheirStatus) {
    DevsimLine line({"--time-scale", "0"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-outputs"));
    auto master = OpenMaster(line.Path());
    ASSERT_TRUE(master);
    TUnitV4 *controller = demo.root.Units.FindUnitByAddress(1);
    TOutUnitV4 *out = controller->OutUnits()[0].get();  // register 40, status register 41, mask 15
    out->InUnitId = 6;                                   // the temperature at 2, register 0, divisor 10
    TOutSeriesWrite series(nullptr, master.get(), &demo.root.Units);
    // run requests one series and counts the steps that report 1, which the expectations treat as
    // units with a linked output.
    auto run = [&] {
        series.Request();
        int steps = 0;
        while (series.Step() == 1) ++steps;
        return steps;
    };
    const std::uint16_t source = Reg(*master, 2, 0);

    // Two target words for a one-word source: a zero in front at 40 and the source value at 41.
    out->RegCount = 2;
    out->IfPoint = false;
    EXPECT_EQ(run(), 1) << "one unit has a linked output";
    EXPECT_EQ(Reg(*master, 1, 40), 0);
    EXPECT_EQ(Reg(*master, 1, 41), source);

    // With IfPoint and mask -1, the status word becomes just the decimals count, 1 for the divisor
    // 10, whatever it held before.
    out->RegCount = 1;
    out->IfPoint = true;
    out->PointRegMask = -1;
    ASSERT_EQ(master->WriteSingleWait(1, 41, 0xFFFF), 4);
    run();
    EXPECT_EQ(Reg(*master, 1, 40), source);
    EXPECT_EQ(Reg(*master, 1, 41), 1) << "a negative mask leaves only the decimals count";

    // 0x00F5 under mask 0x0F becomes 0x00F1: the bits 0xF0 stay and the low nibble takes the count
    // 1.
    out->PointRegMask = 0x0F;
    ASSERT_EQ(master->WriteSingleWait(1, 41, 0x00F5), 4);
    run();
    EXPECT_EQ(Reg(*master, 1, 41), 0x00F1) << "bits outside the mask stay, the masked ones give way to the decimals";

    // Failed source reads mark the target and copy nothing: an exception answer (the source
    // register does not exist) as much as silence. The exception's code is no value.
    struct Failure {
        const char *what;
        std::function<void()> cause;
    };
    TInUnitV4 *sourceChannel = demo.root.Units.FindInUnit(6);
    ASSERT_TRUE(sourceChannel);
    // Each failure must clear the value register preset to 0x1234 and set 0x2000 in the status
    // register preset to 0, showing that both registers are written.
    for (const Failure &f : {Failure{"exception answer", [&] {
                                          for (const auto &group : sourceChannel->FindState(0)->ReadPlan)
                                              for (const auto &r : *group)
                                                  if (r->Kind != kRegKindStatus && r->Kind != kRegKindPoint) r->Register = 1000;
                                      }},
                             Failure{"no answer", [&] { demo.root.Units.FindUnitByAddress(2)->MBAddress = 50; }}}) {
        SCOPED_TRACE(f.what);
        f.cause();
        ASSERT_EQ(master->WriteSingleWait(1, 40, 0x1234), 4);
        ASSERT_EQ(master->WriteSingleWait(1, 41, 0), 4);
        run();
        EXPECT_EQ(Reg(*master, 1, 41), 0x2000);
        EXPECT_EQ(Reg(*master, 1, 40), 0);
    }
}

TEST(OperationsLine, UnitsAdoptedWhileCyclesRunAreWalkedSafely) {
    // An installation adopts units while the operations thread walks the installed ones. The
    // demo units are deleted and the adopted units' channels disabled, so a cycle does little
    // but walk the list: it meets the list's storage as often as possible while that grows.
    // Only the last unit adopted is read, to show that the walk reaches the end of the list.
    DevsimLine line({"--no-logger", "--time-scale", "0"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-adopt"));
    demo.root.Params.Timeout = 300;
    const TTypeV4 *type = demo.root.Units.FindUnitByAddress(2)->Type;
    for (TUnitV4 *u : demo.root.Units.Snapshot()) u->SetDeleted(true);
    TNewValueHub hub;
    CountingSink sink;
    hub.SetSink(&sink);
    {
        TMBOpThr thr(&demo.root, QuickLine(), nullptr, &hub);
        ASSERT_EQ(thr.OpenPortNumber(1), 0);
        ASSERT_TRUE(WaitUntil([&] { return thr.LoggerAbsent(); }, 20000));
        // Each round adopts 3000 units and requests a read after every fourth, so the walk keeps
        // running while the list grows.
        constexpr int kRounds = 3, kUnits = 3000;
        TUnitV4 *last = nullptr;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kUnits; ++i) {
                auto unit = std::make_unique<TUnitV4>(nullptr, 2, 0, type);
                const bool read = round == kRounds - 1 && i == kUnits - 1;
                // Every channel is left disabled except those of the very last unit adopted.
                for (const auto &c : unit->InUnits()) c->State = read ? 0 : 1;
                last = demo.root.Units.AdoptUnit(std::move(unit));
                ASSERT_NE(last, nullptr);
                if (i % 4 == 0) thr.RequestRead(false);
            }
            // An installation's reset exchanges the units away; the walk must leave them be.
            if (round < kRounds - 1) {
                // The replacement list starts empty but takes over the current channel and unit id
                // counters.
                TUnitListV4 empty(nullptr, &demo.types);
                empty.LastChannelId = demo.root.Units.LastChannelId;
                empty.NextUnitId = demo.root.Units.NewUnitId();
                demo.root.Units.ReplaceContents(empty);
            }
        }
        thr.RequestRead(false);
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto &c : last->InUnits())
                if (c->GetTime(0) == 0) return false;
            return true;
        }, 30000)) << "the last unit adopted is read";
        for (const auto &c : last->InUnits()) EXPECT_EQ(c->GetStatus(0) == -1, false) << c->Name.toStdString();
        // Only the last round's units remain, because each earlier round was replaced away.
        EXPECT_EQ(demo.root.Units.Count(), kUnits);
        ASSERT_EQ(thr.RequestStop(), -1);
        ASSERT_EQ(thr.StoppedEvent.Wait(std::chrono::seconds(30)), Event::WaitResult::Signaled);
    }
    hub.SetSink(nullptr);
}

// Detection at 2 completes with status 4 and answer 98; a second Start while the first is pending
// is refused with -1.
TEST(OperationsLine, DetectionAndReAddressing) {
    DevsimLine line;
    ASSERT_TRUE(line.Ready());
    auto master = OpenMaster(line.Path());
    ASSERT_TRUE(master);
    TDevDetect detect(nullptr, master.get());
    ASSERT_EQ(detect.Start(2), 0);
    EXPECT_EQ(detect.Start(3), -1) << "busy";
    EXPECT_EQ(detect.Step(), 1);
    EXPECT_EQ(detect.DoneEvent.Wait(std::chrono::milliseconds(0)), Event::WaitResult::Signaled);
    EXPECT_EQ(detect.Status, 4);
    EXPECT_EQ(detect.Answer, 98);
    detect.Start(12);
    detect.Step();
    EXPECT_EQ(detect.Status, 5) << "nobody at the deleted unit's address";

    TDevReAddress move(nullptr, master.get());
    struct Case {
        std::uint8_t from, to;
        int status;
    };
    // A move onto a taken address gives -3, a move from an empty address -1, and a move to a free
    // address 0.
    for (const Case c : {Case{2, 3, -3}, Case{12, 30, -1}, Case{2, 20, 0}}) {
        ASSERT_EQ(move.Start(c.from, c.to, false), 0);
        EXPECT_EQ(move.Step(), 1);
        EXPECT_EQ(move.Status, c.status) << int(c.from) << " -> " << int(c.to);
    }
    EXPECT_EQ(Reg(*master, 3, 32), 3) << "a refused move onto a taken address writes nothing";
    // The device moved to 20 answers there with the 98 that detection read at 2.
    EXPECT_EQ(Reg(*master, 20, 33), 98);

    // The broadcast move gets no answer (status 3), yet afterwards nothing answers at 3.
    ASSERT_EQ(move.Start(0, 254, true), 0);
    move.Step();
    EXPECT_EQ(move.Status, 3) << "a broadcast gets no answer";
    std::uint16_t w = 0;
    EXPECT_EQ(master->ReadRegisters(3, 33, &w, 1), 5) << "every device moved";
}

TEST(OperationsLine, LoggerReadOutBackFillsTheMonthlyFiles) {
    // The logger's clock runs a day behind: its records, ten minutes a second, stay dated
    // before the read-out (later ones are not stored).
    DevsimLine line({"--time-scale", "600", "--logger-clock-offset", "-86400"});
    ASSERT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("opthr-logger"));
    demo.root.Params.Timeout = 300;
    demo.root.Params.MeasTime = 60;
    const QString bases = demo.root.DatabaseDir;
    auto thr = std::make_unique<TMBOpThr>(&demo.root, QuickLine());
    ASSERT_EQ(thr->OpenPortNumber(1), 0);
    // The first opening only needs the logger reader to reach idle; RequestRead(true) and the stop
    // then leave the logger recording alone.
    ASSERT_TRUE(WaitUntil([&] { return thr->LoggerState() == TRejestrator::StIdle; }, 30000)) << thr->LoggerState();
    EXPECT_TRUE(thr->LoggerPresent());
    thr->RequestRead(true);
    ASSERT_EQ(thr->RequestStop(), -1);
    ASSERT_EQ(thr->StoppedEvent.Wait(std::chrono::seconds(30)), Event::WaitResult::Signaled);

    // The logger records alone now, a minute of its time every tenth of a second.
    {
        auto master = OpenMaster(line.Path());
        ASSERT_TRUE(master);
        ASSERT_TRUE(WaitUntil([&] {
            std::uint16_t s[2] = {};
            // The used-byte count is the low byte of the first word above the whole second word;
            // 800 bytes leaves room for several records.
            return master->ReadRegisters(255, 0x8008, s, 2) == 4 && (((s[0] & 0xFF) << 16) | s[1]) >= 800;
        }, 30000));
    }
    // Removing the old dump makes the file read below come from the second read-out only.
    QFile::remove(QDir(bases).filePath(QStringLiteral("buffor.bin")));
    ASSERT_EQ(thr->OpenPortNumber(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return thr->LoggerState() == TRejestrator::StIdle; }, 30000)) << thr->LoggerState();
    thr.reset();  // the writer drains and closes its files

    QFile dump(QDir(bases).filePath(QStringLiteral("buffor.bin")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray bytes = dump.readAll();
    ASSERT_GE(bytes.size(), 800);
    auto at = [&](int i) { return static_cast<std::uint8_t>(bytes[i]); };

    // Read the dump here, independently: table, then records of the samples.
    const LoggerTable table = ReadLoggerTable(bytes, demo.root.Units);
    const std::vector<TInUnitV4 *> &entries = table.Entries;
    int pos = table.End;
    ASSERT_EQ(at(pos++), 0xFF);
    const int n = table.Count();
    ASSERT_GT(n, 8);
    const int bitmap = table.BitmapBytes(), size = table.RecordSize();
    std::map<std::int32_t, std::vector<double>> expected;  // channel -> values in record order
    int records = 0;
    for (; pos + size <= bytes.size(); pos += size, ++records) {
        ASSERT_EQ(at(pos), '?');
        for (int i = 0; i < n; ++i) {
            TInUnitV4 *c = entries[static_cast<std::size_t>(i)];
            ASSERT_TRUE(c);
            // Every sample's bitmap bit must be set, counted from the top bit of each bitmap byte.
            ASSERT_TRUE(at(pos + 4 + i / 8) & (0x80 >> (i % 8)));
            // Words are big-endian and read as signed only for SInt16 channels, then scaled as in
            // the read-cycle test.
            const std::uint16_t w = static_cast<std::uint16_t>((at(pos + 4 + bitmap + 2 * i) << 8) | at(pos + 5 + bitmap + 2 * i));
            const double raw = c->RegType == RegCode::SInt16 ? static_cast<std::int16_t>(w) : w;
            // The logger records a disabled channel too, but nothing of it is stored.
            if (!c->IsDisabled()) expected[c->ChannelId()].push_back(raw * c->TypeReg->Multiplier / c->PointValue);
        }
    }
    ASSERT_GE(records, 5);
    // Disabled entries are recorded by the logger but never stored, so rows must equal records ×
    // enabled entries.
    const int disabled = static_cast<int>(std::count_if(entries.begin(), entries.end(), [](TInUnitV4 *c) { return c && c->IsDisabled(); }));
    ASSERT_GE(disabled, 1) << "the demo's channel 9";

    std::map<std::int32_t, std::vector<double>> stored;
    int rows = 0;
    for (const QString &file : QDir(bases).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        for (const auto &row : QueryRows(QDir(bases).filePath(file),
                                         QStringLiteral("select IDLogDev, Measure from Measure where IDChannel=1 order by MesDate, ID"))) {
            stored[row[0].toInt()].push_back(row[1].toDouble() / 2 - 10);
            ++rows;
        }
    }
    EXPECT_EQ(rows, records * (n - disabled)) << "every sample of every record";
    // Each channel's stored values must match the dump's in record order, within 1e-3.
    for (const auto &[id, values] : expected) {
        ASSERT_EQ(stored[id].size(), values.size()) << "channel " << id;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(stored[id][i], values[i], 1e-3) << "channel " << id << " record " << i;
    }
}
