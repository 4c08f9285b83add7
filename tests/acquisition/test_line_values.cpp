// Multi-register values as the operations thread reads them from the device simulator, against
// the simulator's own value of that instant (register order, sign, divisor), and the counters
// against the reference server's simulation, which the server shows when it does not read a line.

#include "DevsimLine.h"

#include "../../tools/devsim/Installation.h"
#include "../../tools/devsim/Options.h"
#include "../../tools/devsim/Signals.h"
#include "../../tools/devsim/SimClock.h"
#include "../../tools/server/Simulation.h"

#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "serverlink/NewValueSink.h"
#include "support/RecordingMainWindowPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>

using namespace mervalo;
using namespace mervalo::test;

namespace {

const std::string kTypes = MERVALO_RESOURCES_DIR "/demo/types.xml";
const std::string kMain = MERVALO_RESOURCES_DIR "/demo/main.xml";

struct Reading {
    double Value = 0;
    std::int32_t Status = 0;
};

class CountingSink : public TNewValueSink {
public:
    void NewValue(TInUnitV4 *, std::int32_t state) override {
        if (state == 0) ++count;
    }
    std::atomic<int> count{0};
};

TDateTime SimulatedInstant(const char *start) {
    devsim::TDevsimOptions o;
    std::string error;
    EXPECT_TRUE(devsim::ParseDevsimOptions({"--link", "x", "--start", start}, o, error)) << error;
    return o.Start.value_or(0);
}

// One read cycle of the demo installation through the operations thread, with the simulator's
// clock standing at `start`: every live channel's value and status.
std::map<std::int32_t, Reading> ReadCycle(const char *start) {
    std::map<std::int32_t, Reading> out;
    DevsimLine line({"--no-logger", "--time-scale", "0", "--start", start});
    EXPECT_TRUE(line.Ready());
    DemoRoot demo(QStringLiteral("line-values"));
    RecordingMainWindowPort port;
    TNewValueHub hub;
    CountingSink sink;
    hub.SetSink(&sink);
    std::vector<TInUnitV4 *> live;
    for (int i = 0; i < demo.root.Units.Count(); ++i)
        if (!demo.root.Units.At(i)->Deleted())
            for (const auto &c : demo.root.Units.At(i)->InUnits())
                if (!c->Deleted && !c->IsDisabled()) live.push_back(c.get());
    {
        TMBOpThr thr(&demo.root, QuickLine(), &port, &hub);
        EXPECT_EQ(thr.OpenPortNumber(1), 0);
        thr.RequestRead(false);
        EXPECT_TRUE(WaitUntil([&] { return sink.count >= static_cast<int>(live.size()); }, 20000));
        EXPECT_EQ(thr.RequestStop(), -1);
        EXPECT_EQ(thr.StoppedEvent.Wait(std::chrono::seconds(20)), Event::WaitResult::Signaled);
    }
    hub.SetSink(nullptr);
    for (TInUnitV4 *c : live) out[c->ChannelId()] = {c->GetValue(0), c->GetStatus(0)};
    return out;
}

// What the simulated device shows for the channel at the instant, in the channel's physical
// unit: its own raw register value scaled as the device type says; or its device status.
Reading SimulatorValue(const devsim::TLineDefinition &line, const TInUnitV4 &c, TDateTime at) {
    for (const devsim::TDeviceSpec &unit : line.Units) {
        if (unit.Address != c.Unit->MBAddress) continue;
        for (std::size_t i = 0; i < unit.Channels.size(); ++i) {
            const devsim::TChannelSpec &ch = unit.Channels[i];
            if (ch.Register != c.Register) continue;
            const std::int64_t second = devsim::SimSecond(at);
            const int index = static_cast<int>(i);
            if (const std::uint16_t bits = devsim::SimulatedStatus(ch, unit.Seed, index, second) & c.StatRegMask) return {0, bits};
            const double physical = devsim::SimulatedPhysical(ch, unit.Seed, index, second);
            const auto raw = static_cast<double>(devsim::RawValue(ch, physical, ch.Divisor));
            return {raw * ch.Multiplier / ch.Divisor, 0};
        }
    }
    ADD_FAILURE() << "the simulator has no register " << c.Register << " at address " << c.Unit->MBAddress;
    return {};
}

struct WideChannel {
    std::int32_t Id;
    const char *Name;
    bool Counter;  // an accumulated quantity: only rises, and reads as the server's simulation
};

// Every live multi-register channel of the demo installation.
const WideChannel kWideChannels[] = {
    {4, "Boiler 1 burner hours (UINT32, h)", true},
    {14, "Feed water flow (UINT32, /100)", false},
    {17, "Plant active power (SINT32, x0.01)", false},
    {18, "Plant reactive power (SINT32, x0.01)", false},
    {20, "Plant energy import (UINT64, /10)", true},
    {21, "Plant energy balance (SINT64, /10)", true},
    {22, "Plant reactive energy (SINT48, /10)", true},
    {24, "Pump station active power (SINT32, x0.01)", false},
    {25, "Pump station reactive power (SINT32, x0.01)", false},
    {27, "Pump station energy import (UINT64, /10)", true},
    {28, "Pump station energy balance (SINT64, /10)", true},
    {29, "Pump station reactive energy (SINT48, /10)", true},
};

// Two instants a day apart (an hour counter shows whole hours), clear of the simulated status minutes and of the server
// simulation's fault slots for the channels above.
constexpr const char *kFirst = "2026-03-02T10:40:00";
constexpr const char *kDayLater = "2026-03-03T10:40:00";

}  // namespace

TEST(LineValues, MultiRegisterChannelsReadAsTheSimulatorShowsThemAndCountersRise) {
    DemoRoot demo(QStringLiteral("line-values-model"));
    devsim::TLineDefinition simulated;
    std::string error;
    ASSERT_TRUE(devsim::LoadLineDefinition(kTypes, kMain, {}, simulated, error)) << error;
    server::TServerInstallation served;
    ASSERT_TRUE(server::LoadInstallation(kTypes, kMain, served, error)) << error;

    // The table holds every live channel of more than one register.
    std::set<std::int32_t> wide, listed;
    for (int i = 0; i < demo.root.Units.Count(); ++i)
        if (!demo.root.Units.At(i)->Deleted())
            for (const auto &c : demo.root.Units.At(i)->InUnits())
                if (!c->Deleted && !c->IsDisabled() && c->RegCount > 1) wide.insert(c->ChannelId());
    for (const WideChannel &w : kWideChannels) listed.insert(w.Id);
    ASSERT_EQ(listed, wide);

    const TDateTime first = SimulatedInstant(kFirst), later = SimulatedInstant(kDayLater);
    const std::map<std::int32_t, Reading> atFirst = ReadCycle(kFirst), atLater = ReadCycle(kDayLater);
    bool negative = false;
    for (const WideChannel &w : kWideChannels) {
        SCOPED_TRACE(w.Name);
        const TInUnitV4 *c = demo.root.Units.FindInUnit(w.Id);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(atFirst.count(w.Id) && atLater.count(w.Id));
        for (const auto &[at, read] : {std::pair{first, atFirst.at(w.Id)}, std::pair{later, atLater.at(w.Id)}}) {
            const Reading expected = SimulatorValue(simulated, *c, at);
            if (expected.Status != 0) {
                EXPECT_EQ(read.Status, expected.Status);
                continue;
            }
            // Within a hair of the raw value's last digit (a product of doubles, not a sum).
            EXPECT_NEAR(read.Value, expected.Value, std::abs(expected.Value) * 1e-12);
            EXPECT_EQ(read.Status, expected.Value > c->Max ? -4 : expected.Value < c->Min ? -3 : 0);
            if (!w.Counter) {
                negative = negative || read.Value < 0;
                continue;
            }
            // The server's simulation of the same instant, to the raw value's last digit.
            const server::TServedChannel *s = served.Find(w.Id);
            ASSERT_NE(s, nullptr);
            const server::TSample sample = server::SimulateChannel(*s, server::ToMilliseconds(at));
            ASSERT_EQ(sample.Status, 0) << "pick instants outside the simulation's fault slots";
            EXPECT_NEAR(read.Value, sample.Value, 0.5 * c->TypeReg->Multiplier / c->PointValue + 1e-9);
        }
        if (w.Counter) {
            EXPECT_EQ(atFirst.at(w.Id).Status, 0);
            EXPECT_EQ(atLater.at(w.Id).Status, 0);
            EXPECT_GT(atLater.at(w.Id).Value, atFirst.at(w.Id).Value) << "a counter only rises";
            EXPECT_GE(atFirst.at(w.Id).Value, 0) << "a meter that started at 0";
        }
    }
    EXPECT_TRUE(negative) << "at least one signed power reads below zero at these instants";
}
