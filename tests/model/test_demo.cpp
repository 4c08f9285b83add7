// The demo installation loads and walks as an operator would see it.

#include "ModelFixtures.h"
#include "support/TestEnvironment.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>

using namespace mervalo;

namespace {

class DemoInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        TtypeXMLstor::Load(test::ReadResource("demo/types.xml"), types);
        LoadMainDefinitions(root, test::ReadResource("demo/main.xml"));
    }
    TTypeListV4 types;
    TMainDBParamsV4 root{test::FreshDir(QStringLiteral("model")), types};
};

TEST_F(DemoInstallation, CoversEveryRegisterTypeCode)
{
    std::set<std::int32_t> codes;
    for (int i = 0; i < types.Count(); ++i)
        for (const auto &r : types.At(i)->InRegs())
            codes.insert(r->RegType);
    EXPECT_EQ(codes, (std::set<std::int32_t>{RegCode::SInt16, RegCode::UInt16, RegCode::SInt32, RegCode::UInt32,
                                             RegCode::SInt48, RegCode::UInt48, RegCode::SInt64, RegCode::UInt64}));
    EXPECT_GE(types.Count(), 6);
    EXPECT_EQ(types.FindByDevCode(98)->Name, QStringLiteral("TM-4 temperature meter"));
    EXPECT_EQ(types.FindByDevCode(0x5A)->Id, 5);  // masked boiler controller code
}

TEST_F(DemoInstallation, WalksUnitsAndChannels)
{
    int units = 0, all = 0;
    int cursor = -1;
    while (root.Units.NextUnit(cursor, false))
        ++units;
    cursor = -1;
    while (root.Units.NextUnit(cursor, true))
        ++all;
    EXPECT_EQ(units, 9);
    EXPECT_EQ(all, 10);

    int live = 0, withDisabled = 0, everything = 0;
    int u = -1, c = -1;
    while (root.Units.NextInUnit(u, c, false, false))
        ++live;
    u = c = -1;
    while (root.Units.NextInUnit(u, c, false, true))
        ++withDisabled;
    u = c = -1;
    while (root.Units.NextInUnit(u, c, true, true))
        ++everything;
    EXPECT_EQ(everything, 29);  // the deleted unit's four channels are not walked
    EXPECT_EQ(withDisabled, 28);
    EXPECT_EQ(live, 27);

    TInUnitV4 *flow = root.Units.FindInUnit(14);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->Name, QStringLiteral("Feed water flow"));
    EXPECT_EQ(flow->PhUnit, QStringLiteral("m³/h"));
    EXPECT_DOUBLE_EQ(flow->Max, 40.0);
    EXPECT_EQ(root.Units.FindInUnit(2)->PhUnit, QStringLiteral("°C"));  // Latin-1 document
    EXPECT_EQ(root.Units.FindInUnit(36), nullptr);  // deleted unit's channel
}

TEST_F(DemoInstallation, LoadsGroupsAlarmOutputsAndParams)
{
    ASSERT_EQ(root.Groups.Count(), 4);
    EXPECT_EQ(root.Groups.FindGroup(1)->MemberCount(), 12);
    EXPECT_EQ(root.Groups.AddGroup(QStringLiteral("New"))->Id, 6);

    int u = -1, o = -1, alarmOutputs = 0;
    while (root.Units.NextAlarmUnit(u, o))
        ++alarmOutputs;
    EXPECT_EQ(alarmOutputs, 9);

    EXPECT_EQ(root.Params.Port, 1);
    EXPECT_EQ(root.Params.BaudRate, 19200);
    EXPECT_EQ(root.Params.Timeout, 500);
    EXPECT_EQ(root.Params.MeasTime, 60);
    EXPECT_EQ(root.Params.MeasBaseTime, 0);
    EXPECT_EQ(root.Params.TCPServerPort, 8181);
    EXPECT_EQ(root.Params.RepOptions, 5);
}

}  // namespace

namespace {

// The receive thread looks channels up while the main definitions are reloaded: every lookup
// sees a whole installation, old or new.
TEST_F(DemoInstallation, LookupsDuringReloadsAlwaysFindWholeChannels)
{
    const QByteArray doc = test::ReadResource("demo/main.xml");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, found{0};
    std::thread reader([&] {
        while (!stop) {
            for (std::int32_t id = 1; id <= 35; ++id) {
                if (TInUnitV4 *ch = root.Units.FindInUnit(id)) {
                    ++found;
                    if (ch->ChannelId() != id)
                        ++wrong;
                }
            }
        }
    });
    // Keep reloading until the reader has raced at least some of the reloads: on a busy machine
    // its thread may not get to run during the first thirty.
    for (int i = 0; (i < 30 || found < 200) && i < 20000; ++i)
        LoadMainDefinitions(root, doc);
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(found, 0);
    EXPECT_EQ(root.Units.FindInUnit(14)->Name, QStringLiteral("Feed water flow"));
}

}  // namespace
