// The simulated line built from the demo installation, and the program's command line.

#include "Installation.h"
#include "Options.h"

#include <gtest/gtest.h>
#include <map>

using namespace mervalo;
using namespace mervalo::devsim;

namespace {

// MERVALO_RESOURCES_DIR is a build-time definition; this returns demo/name under it.
std::string Demo(const char *name) { return std::string(MERVALO_RESOURCES_DIR) + "/demo/" + name; }

// The demo main file becomes one device per unit that is not deleted, keyed by address with its
// device code. The new-device list {2, 8} yields two newcomers, in that order, with codes 100 and
// 107.
TEST(Definitions, DemoUnitsBecomeDevicesAtTheirAddresses) {
    TLineDefinition def;
    std::string error;
    ASSERT_TRUE(LoadLineDefinition(Demo("types.xml"), Demo("main.xml"), {2, 8}, def, error)) << error;
    std::map<int, int> codeAt;
    for (const TDeviceSpec &d : def.Units) codeAt[d.Address] = d.DevCode;
    EXPECT_EQ(codeAt, (std::map<int, int>{{1, 80}, {2, 98}, {3, 100}, {4, 100}, {5, 104}, {6, 122}, {7, 122}, {8, 107}, {9, 156}}))
        << "the deleted unit at 12 is off the line";

    const TDeviceSpec &temps = *std::find_if(def.Units.begin(), def.Units.end(), [](auto &d) { return d.Address == 2; });
    ASSERT_EQ(temps.Channels.size(), 4u);
    EXPECT_EQ(temps.Channels[1].Register, 1);
    EXPECT_EQ(temps.Channels[1].StatReg, 8);
    EXPECT_EQ(temps.Channels[1].StatMask, 12);
    // The limits come from the installed channel in the main file.
    EXPECT_DOUBLE_EQ(temps.Channels[1].Min, -30) << "limits of the installed channel";
    EXPECT_DOUBLE_EQ(temps.Channels[1].Max, 40);
    const TDeviceSpec &boiler = *std::find_if(def.Units.begin(), def.Units.end(), [](auto &d) { return d.Address == 1; });
    // A Divisor of 1 follows from the unit's own decimal point.
    EXPECT_EQ(boiler.Channels[2].Divisor, 1) << "the unit's own decimal point";
    // The bank must reach far enough to hold the output and its point register.
    EXPECT_GE(boiler.BankSize, 42) << "output and its point register";
    const TDeviceSpec &levels = *std::find_if(def.Units.begin(), def.Units.end(), [](auto &d) { return d.Address == 3; });
    EXPECT_TRUE(levels.Channels[0].ReadsPoint);
    EXPECT_EQ(levels.Channels[0].PointReg, 20);

    ASSERT_EQ(def.Newcomers.size(), 2u);
    EXPECT_EQ(def.Newcomers[0].DevCode, 100);
    EXPECT_EQ(def.Newcomers[1].DevCode, 107);
}

// Loading fails for a type id absent from the types file (the error names 77), for a missing main
// file, and for a types path pointing at a main document.
TEST(Definitions, RefusesUnknownTypesAndMissingFiles) {
    TLineDefinition def;
    std::string error;
    EXPECT_FALSE(LoadLineDefinition(Demo("types.xml"), Demo("main.xml"), {77}, def, error));
    EXPECT_NE(error.find("77"), std::string::npos);
    EXPECT_FALSE(LoadLineDefinition(Demo("types.xml"), Demo("missing.xml"), {}, def, error));
    EXPECT_FALSE(LoadLineDefinition(Demo("main.xml"), Demo("main.xml"), {}, def, error)) << "not a type document";
}

// One command line that sets every option, each checked by field; the two --new-device flags
// accumulate in order.
TEST(Options, ParsesTheCommandLine) {
    TDevsimOptions o;
    std::string error;
    ASSERT_TRUE(ParseDevsimOptions({"--link", "/tmp/x", "--baud", "19200", "--no-pacing", "--new-device", "2", "--new-device",
                                    "8", "--start", "2025-06-11T11:09:00", "--time-scale", "60", "--drop-every", "3",
                                    "--corrupt-every", "4", "--delay-ms", "15", "--fault-address", "7", "--no-logger",
                                    "--logger-major", "2", "--logger-clock-offset", "-90.5"},
                                   o, error))
        << error;
    EXPECT_EQ(o.LinkPath, "/tmp/x");
    EXPECT_EQ(o.Baud, 19200);
    EXPECT_FALSE(o.Pacing);
    EXPECT_FALSE(o.Logger);
    EXPECT_EQ(o.LoggerMajor, 2);
    EXPECT_DOUBLE_EQ(o.LoggerClockOffset, -90.5);
    EXPECT_EQ(o.NewDeviceTypes, (std::vector<int>{2, 8}));
    ASSERT_TRUE(o.Start.has_value());
    EXPECT_DOUBLE_EQ(*o.Start, EncodeDateTime(2025, 6, 11, 11, 9, 0));
    EXPECT_DOUBLE_EQ(o.TimeScale, 60);
    EXPECT_EQ(o.Faults.DropEvery, 3);
    EXPECT_EQ(o.Faults.CorruptEvery, 4);
    EXPECT_EQ(o.Faults.DelayMs, 15);
    EXPECT_EQ(o.Faults.Address, 7);

    // Each bad line fails on its own: no link, --link without a value, a baud of 0 or containing
    // letters, an unparsable start, a negative scale, fault address 0, logger major 0, a
    // non-numeric offset, and an unknown flag.
    const std::vector<std::vector<std::string>> bad = {
        {},  // no link
        {"--link"},
        {"--link", "x", "--baud", "0"},
        {"--link", "x", "--baud", "96OO"},
        {"--link", "x", "--start", "yesterday"},
        {"--link", "x", "--time-scale", "-1"},
        {"--link", "x", "--fault-address", "0"},
        {"--link", "x", "--logger-major", "0"},
        {"--link", "x", "--logger-clock-offset", "soon"},
        {"--link", "x", "--frobnicate"},
    };
    for (const auto &args : bad) {
        // A fresh options object for each case, so a previous parse cannot make this one look
        // valid.
        TDevsimOptions b;
        // The last argument labels a failing case; the empty line prints nothing.
        EXPECT_FALSE(ParseDevsimOptions(args, b, error)) << (args.empty() ? "" : args.back());
    }
}

}  // namespace
