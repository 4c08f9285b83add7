// Units and channels: building from the type, register decoding, limits, the server value path,
// deletion and walks, alarm outputs.

#include "ModelFixtures.h"
#include "model/ModelPorts.h"
#include "model/UnitV4.h"

#include <gtest/gtest.h>

#include <limits>
#include <cmath>
#include <set>

using namespace mervalo;

namespace {

// code selects the register type, and words are in read order.
struct DecodeCase {
    const char *name;
    std::int32_t code;
    std::vector<std::uint16_t> words;
    double expected;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Words are combined most significant first: UInt32 {0x0001, 0x0002} is 1 * 65536 + 2 = 65538.
// Signed types take the sign from the top bit of their width, so SInt48 {0xFFFF, 0xFFFF, 0xFFFE}
// is -2.
TEST_P(Decode, FirstWordMostSignificant)
{
    // Seeded with a value no case expects, so a decode that returns true without writing fails.
    double v = -12345;
    ASSERT_TRUE(DecodeRegisterValue(GetParam().code, GetParam().words.data(), static_cast<int>(GetParam().words.size()), v));
    EXPECT_EQ(v, GetParam().expected);
}

// Worked case: ten billion is 0x2540BE400, and 2^64 minus that is 0xFFFFFFFDABF41C00, the four
// words of SInt64TenBillionBelowZero. UInt64AboveTheDoubleMantissa expects exactly what a
// static_cast to double gives.
INSTANTIATE_TEST_SUITE_P(
    Codes, Decode,
    ::testing::Values(
        DecodeCase{"SInt16Negative", RegCode::SInt16, {0xFFFE}, -2},
        DecodeCase{"UInt16", RegCode::UInt16, {0xFFFE}, 65534},
        DecodeCase{"SInt32Negative", RegCode::SInt32, {0xFFFF, 0xFFFF}, -1},
        DecodeCase{"UInt32", RegCode::UInt32, {0x0001, 0x0002}, 65538},
        DecodeCase{"UInt32AboveTheSignedRange", RegCode::UInt32, {0x8000, 0x0001}, 2147483649.0},
        DecodeCase{"UInt32Highest", RegCode::UInt32, {0xFFFF, 0xFFFF}, 4294967295.0},
        DecodeCase{"SInt32Lowest", RegCode::SInt32, {0x8000, 0x0000}, -2147483648.0},
        DecodeCase{"UInt48Highest", RegCode::UInt48, {0xFFFF, 0xFFFF, 0xFFFF}, 281474976710655.0},
        DecodeCase{"UInt64TopBitIsNoSign", RegCode::UInt64, {0x8000, 0x0000, 0x0000, 0x0000}, 9223372036854775808.0},
        DecodeCase{"UInt64AboveTheDoubleMantissa", RegCode::UInt64, {0x0123, 0x4567, 0x89AB, 0xCDEF},
                   static_cast<double>(0x0123456789ABCDEFULL)},
        DecodeCase{"SInt64Lowest", RegCode::SInt64, {0x8000, 0x0000, 0x0000, 0x0000}, -9223372036854775808.0},
        DecodeCase{"SInt64TenBillionBelowZero", RegCode::SInt64, {0xFFFF, 0xFFFD, 0xABF4, 0x1C00}, -10000000000.0},
        DecodeCase{"UInt48", RegCode::UInt48, {0x0001, 0x0000, 0x0002}, 4294967298.0},
        DecodeCase{"SInt48Negative", RegCode::SInt48, {0xFFFF, 0xFFFF, 0xFFFE}, -2},
        DecodeCase{"SInt48Positive", RegCode::SInt48, {0x7FFF, 0xFFFF, 0xFFFF}, 140737488355327.0},
        DecodeCase{"SInt48Lowest", RegCode::SInt48, {0x8000, 0x0000, 0x0000}, -140737488355328.0},
        DecodeCase{"UInt64UsesAllFourWords", RegCode::UInt64, {0x0000, 0x0001, 0x0000, 0x0005}, 4294967301.0},
        DecodeCase{"SInt64Negative", RegCode::SInt64, {0xFFFF, 0xFFFF, 0xFFFF, 0xFF00}, -256},
        DecodeCase{"SInt64Positive", RegCode::SInt64, {0x0000, 0x0000, 0x0001, 0x0000}, 65536}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Decode, RefusesUnknownCodesAndShortReads)
{
    const std::uint16_t w[4] = {1, 2, 3, 4};
    double v = 0;
    // Each of these is refused: an unknown code, one word for a two-word type, and a code outside
    // the known set.
    EXPECT_FALSE(DecodeRegisterValue(RegCode::Unknown, w, 4, v));
    EXPECT_FALSE(DecodeRegisterValue(RegCode::UInt32, w, 1, v));
    EXPECT_FALSE(DecodeRegisterValue(RegCode::StatusReg + 0x100000, w, 4, v));
}

// One channel of a one-register type, with its read plan filled as the Modbus layer would.
class Convert : public ::testing::Test {
protected:
    // Builds one channel over a single input register. statReg -1 adds no status register, and
    // progPoint false adds the point register (20) to the read plan. Min and Max are wide, so
    // limits never change a status here.
    TInUnitV4 &Build(std::int32_t code, std::int32_t statReg = -1, bool progPoint = true)
    {
        auto t = std::make_unique<TTypeV4>(1);
        t->Name = QStringLiteral("Meter");
        TPomRegV4 r = test::MakeInReg(1, 10, code);
        r.StatReg = statReg;
        r.StatRegMask = 0x0006;
        r.IsProgPoint = progPoint;
        r.PointReg = 20;
        r.PointValue = 1;
        t->AddInReg(std::make_unique<TPomRegV4>(r));
        // The fixture keeps the type, since the unit is built from its raw pointer.
        type = std::move(t);
        unit = std::make_unique<TUnitV4>(nullptr, 1, 1, type.get());
        TInUnitV4 &ch = *unit->InUnits().front();
        ch.Min = -1e12;
        ch.Max = 1e12;
        return ch;
    }
    // Answers request number index of the plan (all groups) with outcome and words.
    static void Answer(TInUnitV4 &ch, int index, int outcome, std::vector<std::uint16_t> words, TDateTime time = 100,
                       std::int32_t key = 0)
    {
        // Items are counted in plan order across all groups, and only the one at index is marked
        // answered and filled. Outcome 4 is what every successful read here uses, and words beyond
        // Values are dropped.
        TRegGroups &plan = ch.FindState(key)->ReadPlan;
        int i = 0;
        for (TRegToAsk *r = plan.First(); r; r = plan.Next(), ++i) {
            if (i != index)
                continue;
            r->MarkAnswered();
            r->AskStatus = outcome;
            r->Time = time;
            for (std::size_t k = 0; k < words.size() && k < r->Values.size(); ++k)
                r->Values[k] = words[k];
        }
    }
    std::unique_ptr<TTypeV4> type;
    std::unique_ptr<TUnitV4> unit;
};

TEST_F(Convert, UInt32WordsGiveTheirValue)
{
    TInUnitV4 &ch = Build(RegCode::UInt32);
    Answer(ch, 0, 4, {0x0001, 0x0002});
    // The words 0x0001, 0x0002 give 65538, status 0, and the answer's time.
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), 0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 65538);
    EXPECT_DOUBLE_EQ(ch.GetTime(0), 100);
}

TEST_F(Convert, ProgrammedPointDividesAndTypeMultiplierScales)
{
    TInUnitV4 &ch = Build(RegCode::SInt16);
    // A point value of 10 divides 1234 to 123.4.
    ch.PointValue = 10;
    Answer(ch, 0, 4, {1234});
    ch.ConvertRegisters(0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 123.4);

    // The type register's multiplier counts, not the channel's copy.
    ch.Multiplier = 1000;
    // With the type register's multiplier at 0.5, 123.4 becomes 61.7, and the channel's 1000 is
    // ignored.
    const_cast<TPomRegV4 *>(ch.TypeReg)->Multiplier = 0.5;
    Answer(ch, 0, 4, {1234});
    ch.ConvertRegisters(0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 61.7);
}

TEST_F(Convert, PointRegisterSetsTheDivisorAndThePointValue)
{
    TInUnitV4 &ch = Build(RegCode::SInt16, -1, false);
    Answer(ch, 0, 4, {1234});
    // Index 1 is the point register. Exponent 2 gives divisor 100, so 1234 becomes 12.34 and
    // PointValue becomes 100.
    Answer(ch, 1, 4, {2});
    ch.ConvertRegisters(0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 12.34);
    EXPECT_EQ(ch.PointValue, 100);

    // A huge exponent saturates the point value instead of overflowing it.
    Answer(ch, 0, 4, {1});
    Answer(ch, 1, 4, {400});
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.PointValue, 2147483647);
}

TEST_F(Convert, StatusRegisterMaskedSuppressesScaling)
{
    TInUnitV4 &ch = Build(RegCode::SInt16, 30);
    ch.PointValue = 10;
    Answer(ch, 0, 4, {1234});
    Answer(ch, 1, 4, {0x0004});
    // 0x0004 & 0x0006 is 4, a nonzero status. So the raw 1234 is kept unscaled, and ErrStart takes
    // the answer time.
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), 4);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 1234);
    EXPECT_DOUBLE_EQ(ch.FindState(0)->ErrStart, 100);

    Answer(ch, 0, 4, {1234});
    Answer(ch, 1, 4, {0x0009});  // bit 0 and 3 are outside the mask
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), 0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 123.4);
}

struct OutcomeCase {
    const char *name;
    int outcome;
    std::int32_t status;
};

// A good read of 7 at time 50, then a read with the case's outcome at 60.
class ConvertOutcome : public Convert, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ConvertOutcome, MapsToChannelStatus)
{
    TInUnitV4 &ch = Build(RegCode::UInt16);
    Answer(ch, 0, 4, {7}, 50);
    ch.ConvertRegisters(0);
    ASSERT_EQ(ch.GetStatus(0), 0);
    Answer(ch, 0, GetParam().outcome, {3}, 60);
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), GetParam().status);
    EXPECT_DOUBLE_EQ(ch.GetTime(0), 60);
    // A failed read stamps both time and error start with its own time, and keeps 7 as the
    // previous value.
    EXPECT_DOUBLE_EQ(ch.FindState(0)->ErrStart, 60);
    EXPECT_DOUBLE_EQ(ch.GetPrevValue(0), 7);
    // Outcome 9 takes its status from the word read (3), so its value is not checked.
    if (GetParam().outcome != 9) {
        EXPECT_DOUBLE_EQ(ch.GetValue(0), 0);
    }
}

// Outcomes 5, 0 and 3 give -1, outcomes 6 and 7 give -2, and outcome 9 gives the word read.
INSTANTIATE_TEST_SUITE_P(Outcomes, ConvertOutcome,
                         ::testing::Values(OutcomeCase{"Timeout", 5, -1}, OutcomeCase{"BadAnswer", 6, -2},
                                           OutcomeCase{"CrcError", 7, -2}, OutcomeCase{"ExceptionCode", 9, 3},
                                           // No transaction at all is never a valid zero.
                                           OutcomeCase{"NoTransaction", 0, -1}, OutcomeCase{"RetryRunOut", 3, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Convert, UnansweredDeviceKeepsTheTime)
{
    TInUnitV4 &ch = Build(RegCode::UInt16);
    Answer(ch, 0, 4, {7}, 50);
    ch.ConvertRegisters(0);
    ch.ConvertRegisters(0);  // nothing answered this time
    // With nothing answered, the status is -1 and the value 0, but the time stays at the last
    // read, 50.
    EXPECT_EQ(ch.GetStatus(0), -1);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), 0);
    EXPECT_DOUBLE_EQ(ch.GetTime(0), 50);
    EXPECT_EQ(ch.FindState(0)->RecId1, -1);
}

// The data logger answers only the value registers it samples; the point register of a channel
// whose point is not programmed is never among them.
struct LoggerCase {
    const char *name;
    bool sampled;
    int outcome;
    std::uint16_t word;
    std::int32_t status;
    double value;
    TDateTime time;
};

class ConvertLoggerState : public Convert, public ::testing::WithParamInterface<LoggerCase> {};

TEST_P(ConvertLoggerState, UsesTheConfiguredDivisorAndReportsNothingReadAsNoAnswer)
{
    const LoggerCase &c = GetParam();
    // The point is not programmed, so state 1 uses the configured PointValue 10 as divisor, and
    // the first sample of 500 gives 50.
    TInUnitV4 &ch = Build(RegCode::SInt16, -1, false);
    ch.PointValue = 10;
    // AddState(1) creates the state the logger answers go to, and key 1 in Answer targets its
    // plan.
    ch.AddState(1);
    Answer(ch, 0, 4, {500}, 50, 1);
    ch.ConvertRegisters(1);
    ASSERT_EQ(ch.GetStatus(1), 0);
    if (c.sampled)
        Answer(ch, 0, c.outcome, {c.word}, 60, 1);
    ch.ConvertRegisters(1);
    EXPECT_EQ(ch.GetStatus(1), c.status);
    EXPECT_DOUBLE_EQ(ch.GetValue(1), c.value);
    EXPECT_DOUBLE_EQ(ch.GetTime(1), c.time);
    EXPECT_DOUBLE_EQ(ch.GetPrevValue(1), 50);
}

// Valid is 1234 / 10 = 123.4. MarkedInvalid (outcome 9, word 3) gives status 3 and value 0.
// NothingRead keeps time 50 with status -1.
INSTANTIATE_TEST_SUITE_P(Samples, ConvertLoggerState,
                         ::testing::Values(LoggerCase{"Valid", true, 4, 1234, 0, 123.4, 60},
                                           LoggerCase{"MarkedInvalid", true, 9, 3, 3, 0, 60},
                                           // Nothing read is never a valid zero.
                                           LoggerCase{"NothingRead", false, 0, 0, -1, 0, 50}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Convert, MissingStateIsLeftAlone)
{
    TInUnitV4 &ch = Build(RegCode::SInt16);
    // State 7 was never added, so conversion creates nothing, and GetStatus reports 0.
    ch.ConvertRegisters(7);
    EXPECT_EQ(ch.FindState(7), nullptr);
    EXPECT_EQ(ch.GetStatus(7), 0);
}

TEST_F(Convert, SignedSixtyFourBitChannelShowsNegativeValues)
{
    TInUnitV4 &ch = Build(RegCode::SInt64);
    ch.PointValue = 10;
    // These words are -100 as a 64-bit integer, and point value 10 makes that -10.
    Answer(ch, 0, 4, {0xFFFF, 0xFFFF, 0xFFFF, 0xFF9C});
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), 0);
    EXPECT_DOUBLE_EQ(ch.GetValue(0), -10.0);
}

struct LimitCase {
    const char *name;
    double min, max, value;
    std::int32_t status;
};

class ServerValue : public Convert, public ::testing::WithParamInterface<LimitCase> {};

// StoreServerValue takes the state, time, status and value, and EvaluateServerValue then applies
// the limits.
TEST_P(ServerValue, LimitsDecideTheStatus)
{
    TInUnitV4 &ch = Build(RegCode::SInt16);
    ch.Min = GetParam().min;
    ch.Max = GetParam().max;
    ch.StoreServerValue(0, 10, 0, GetParam().value);
    ch.EvaluateServerValue(0);
    EXPECT_EQ(ch.GetStatus(0), GetParam().status);
}

// A value above Max gives -4 and one below Min gives -3, while values on the limits are in range.
// With Min = Max = 0, only 0 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Limits, ServerValue,
    ::testing::Values(LimitCase{"InRange", 0, 10, 5, 0}, LimitCase{"AboveMax", 0, 10, 11, -4},
                      LimitCase{"BelowMin", 0, 10, -1, -3}, LimitCase{"OnTheLimits", 0, 10, 10, 0},
                      LimitCase{"NeverConfiguredZero", 0, 0, 0, 0},
                      LimitCase{"NeverConfiguredPositive", 0, 0, 0.1, -4},
                      LimitCase{"NeverConfiguredNegative", 0, 0, -0.1, -3},
                      // Both apply when MIN > MAX: -3 wins.
                      LimitCase{"BothApplyMinWins", 10, 0, 5, -3},
                      // No number is no reading: a faulty answer, never a value below MIN.
                      LimitCase{"NotANumber", 0, 10, std::nan(""), -2},
                      LimitCase{"Infinite", 0, 10, std::numeric_limits<double>::infinity(), -2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Convert, ServerErrorStartStaysWhileTheStatusRepeats)
{
    TInUnitV4 &ch = Build(RegCode::SInt16);
    ch.Min = 0;
    ch.Max = 10;
    // Each step stores, evaluates and commits, so the previous status follows the last step
    // applied.
    const auto apply = [&](TDateTime t, std::int32_t status, double v) {
        ch.StoreServerValue(0, t, status, v);
        ch.EvaluateServerValue(0);
        ch.CommitValue(0);
    };
    apply(1, 0, 5);
    apply(2, 0, 50);
    // 50 is above Max 10, so -4 starts at time 2, and the repeat at time 3 keeps that start.
    EXPECT_EQ(ch.GetStatus(0), -4);
    EXPECT_DOUBLE_EQ(ch.FindState(0)->ErrStart, 2);
    apply(3, 0, 60);
    EXPECT_DOUBLE_EQ(ch.FindState(0)->ErrStart, 2);
    apply(4, 7, 0);  // a device status from the server is kept as it is
    EXPECT_EQ(ch.GetStatus(0), 7);
    // A change of status restarts ErrStart at the new time, 4.
    EXPECT_DOUBLE_EQ(ch.FindState(0)->ErrStart, 4);
    EXPECT_EQ(ch.GetPrevStatus(0), 7);
}

TEST(Unit, BuildsChannelsAndNamesFromTheType)
{
    TTypeListV4 types;
    TTypeV4 *t = test::AddType(types, 3, 2, 1, "Tank meter");
    TUnitV4 u(nullptr, 4, 12, t);
    // The number in the names is the constructor's third argument, 12, and the output name appends
    // " (output)" to the unit name.
    EXPECT_EQ(u.Name, QStringLiteral("Tank meter (12)"));
    ASSERT_EQ(u.InUnits().size(), 2u);
    EXPECT_EQ(u.InUnits()[0]->Name, QStringLiteral("In (12)"));
    // RegId follows the type's register order, counting from 1.
    EXPECT_EQ(u.InUnits()[1]->RegId, 2);
    ASSERT_EQ(u.OutUnits().size(), 1u);
    EXPECT_EQ(u.OutUnits()[0]->Name, QStringLiteral("Tank meter (12) (output)"));
    EXPECT_TRUE(u.AlarmUnits().empty());
    // A fresh channel has state 0 with one read plan entry.
    EXPECT_EQ(u.InUnits()[0]->FindState(0)->ReadPlan.Count(), 1);
}

TEST(Unit, KeepsItsTypeAliveAfterTheCatalogueLetsItGo)
{
    auto type = std::make_shared<TTypeV4>(5);
    type->AddInReg(std::make_unique<TPomRegV4>(test::MakeInReg(1, 0, RegCode::SInt16, "Level")));
    TUnitV4 unit(nullptr, 1, 1, type.get());
    const std::weak_ptr<TTypeV4> seen = type;
    type.reset();  // what a replaced catalogue does once its grace period is over
    // The weak pointer outlives the last outside owner, so the unit holds its own reference and
    // TypeReg stays readable.
    ASSERT_FALSE(seen.expired());
    EXPECT_EQ(unit.InUnits()[0]->TypeReg->Name, QStringLiteral("Level"));
}

TEST(Unit, ReadPlanHoldsStatusAndPointRegisters)
{
    TTypeV4 t(1);
    TPomRegV4 r = test::MakeInReg(1, 10, RegCode::UInt32);
    r.StatReg = 30;
    r.IsProgPoint = false;
    r.PointReg = 40;
    t.AddInReg(std::make_unique<TPomRegV4>(r));
    TUnitV4 u(nullptr, 1, 1, &t);
    TRegGroups &plan = u.InUnits()[0]->FindState(0)->ReadPlan;
    // The two-word value and its status register share group 0, while the point register of an
    // unprogrammed point sits alone in group 1.
    ASSERT_EQ(plan.Count(), 2);
    ASSERT_EQ(plan.Group(0)->Count(), 2);
    EXPECT_EQ(plan.Group(0)->Item(0)->Count, 2);
    EXPECT_EQ(plan.Group(0)->Item(1)->Kind, RegCode::StatusReg);
    EXPECT_EQ(plan.Group(0)->Item(1)->Register, 30);
    EXPECT_EQ(plan.Group(1)->Item(0)->Kind, RegCode::PointReg);
    EXPECT_EQ(plan.Group(1)->Item(0)->Register, 40);
}

TEST(Unit, AlarmOutputsForTypes8And68)
{
    TTypeListV4 types;
    TUnitV4 siren(nullptr, 1, 2, test::AddType(types, 8, 1, 1, "Siren"));
    // Type 8 gives one output named like the unit, with seven value descriptions ending at 255.
    ASSERT_EQ(siren.AlarmUnits().size(), 1u);
    EXPECT_EQ(siren.AlarmUnits()[0]->Name, siren.Name);
    EXPECT_EQ(siren.AlarmUnits()[0]->ValueDescs.size(), 7u);
    EXPECT_EQ(siren.AlarmUnits()[0]->ValueDescs.back().first, 255);

    TUnitV4 relays(nullptr, 1, 3, test::AddType(types, 68, 1, 0, "Relays"));
    // Type 68 gives eight outputs with a 1-based Index and names suffixed -1 to -8.
    ASSERT_EQ(relays.AlarmUnits().size(), 8u);
    EXPECT_EQ(relays.AlarmUnits()[0]->Name, QStringLiteral("Relays (3)-1 (alarm)"));
    EXPECT_EQ(relays.AlarmUnits()[7]->Name, QStringLiteral("Relays (3)-8 (alarm)"));
    EXPECT_EQ(relays.AlarmUnits()[7]->Index, 8);
}

TEST(Unit, MarkDeletedAndWalksWithFilters)
{
    TTypeListV4 types;
    // Four inputs with RegIds 1 to 4: the second is deleted and the third disabled.
    TUnitV4 u(nullptr, 1, 1, test::AddType(types, 1, 4, 2));
    const auto &in = u.InUnits();
    in[1]->Deleted = true;
    in[2]->State = 1;
    const auto walk = [&](bool withDeleted, bool withDisabled) {
        std::vector<int> regs;
        int c = -1;
        while (TInUnitV4 *ch = u.NextInUnit(c, withDeleted, withDisabled))
            regs.push_back(ch->RegId);
        return regs;
    };
    EXPECT_EQ(walk(false, false), (std::vector<int>{1, 4}));
    EXPECT_EQ(walk(false, true), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(walk(true, false), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(walk(true, true), (std::vector<int>{1, 2, 3, 4}));

    // MemberKind gives 1 for an input, even a disabled one, and 2 for an output. It gives -1 for a
    // deleted channel or anything that is not a channel of the unit.
    EXPECT_EQ(u.MemberKind(in[0].get()), 1);
    EXPECT_EQ(u.MemberKind(in[1].get()), -1);
    EXPECT_EQ(u.MemberKind(in[2].get()), 1);
    EXPECT_EQ(u.MemberKind(u.OutUnits()[0].get()), 2);
    EXPECT_EQ(u.MemberKind(&u), -1);

    // After MarkDeleted no walk returns anything, even with disabled channels allowed.
    u.MarkDeleted();
    EXPECT_TRUE(u.Deleted());
    EXPECT_GT(u.DelDate, 0);
    EXPECT_EQ(walk(false, true), std::vector<int>{});
    int c = -1;
    EXPECT_EQ(u.NextOutUnit(c, false), nullptr);
    const TDateTime first = u.DelDate;
    // A second MarkDeleted keeps the first DelDate.
    u.MarkDeleted();
    EXPECT_EQ(u.DelDate, first);
}

// An alarm list stand-in: the set of existing, active and acknowledged ids.
struct FakeAlarms : TAlarmStates {
    // raised records each id passed to RaiseAlarm.
    std::set<std::int32_t> existing, active, acknowledged, raised;
    bool AlarmExists(std::int32_t id) const override { return existing.count(id) > 0; }
    void RaiseAlarm(std::int32_t id) override { raised.insert(id); }
    bool IsUnacknowledged(std::int32_t id) const override { return active.count(id) && !acknowledged.count(id); }
};

TEST(Alarms, ChannelRaisesTheAlarmsOfItsLiveStatusOnly)
{
    TTypeListV4 types;
    TUnitV4 u(nullptr, 1, 1, test::AddType(types, 1, 1, 0));
    TInUnitV4 &ch = *u.InUnits()[0];
    // AssignAlarm returns 0 for a new status and alarm pair, and -1 for a repeated one.
    EXPECT_EQ(ch.AssignAlarm(0, 1), 0);
    EXPECT_EQ(ch.AssignAlarm(-4, 2), 0);
    EXPECT_EQ(ch.AssignAlarm(-4, 2), -1);
    EXPECT_EQ(ch.AssignAlarm(-4, 3), 0);
    FakeAlarms alarms;
    ch.RaiseAlarms(alarms);
    EXPECT_TRUE(alarms.raised.empty());  // status 0 raises nothing
    // Only the list for the current status is raised: 2 and 3 for -4, never alarm 1 of status 0.
    ch.FindState(0)->Status = -4;
    ch.RaiseAlarms(alarms);
    EXPECT_EQ(alarms.raised, (std::set<std::int32_t>{2, 3}));
    ch.ClearAlarmLists();
    // ClearAlarmLists empties each list but keeps the entry for -4.
    ASSERT_NE(ch.AlarmMaker.AlarmsFor(-4), nullptr);
    EXPECT_TRUE(ch.AlarmMaker.AlarmsFor(-4)->empty());
}

TEST(Alarms, OutputTakesTheHighestUnacknowledgedValue)
{
    TTypeListV4 types;
    TUnitV4 u(nullptr, 1, 1, test::AddType(types, 8, 0, 0));
    TAlarmUnitV4 &out = *u.AlarmUnits()[0];
    // Each pair is an alarm id and an output value.
    out.AlarmValues = {{1, 1}, {2, 5}, {3, 64}};
    FakeAlarms alarms;
    alarms.active = {1, 2};
    // Alarms 1 and 2 are active and unacknowledged, so the output is the larger of 1 and 5. The 64
    // belongs to inactive alarm 3.
    out.ComputeOutput(alarms);
    EXPECT_EQ(out.CurrValue, 5);
    alarms.acknowledged = {1, 2};
    out.ComputeOutput(alarms);
    // Once both are acknowledged nothing counts, so the output drops to 0 and the earlier 5 moves
    // to PrevValue.
    EXPECT_EQ(out.CurrValue, 0);
    EXPECT_EQ(out.PrevValue, 5);
}

}  // namespace

TEST_F(Convert, ExceptionWithoutCodeIsNoValue)
{
    // A data-logger sample marked invalid that holds 0 must not pass for a valid 0.
    TInUnitV4 &ch = Build(RegCode::UInt16);
    // In ExceptionCode, word 3 becomes status 3. A zero word would read as status 0 here, so it
    // must give -1 instead.
    Answer(ch, 0, 9, {0}, 60);
    ch.ConvertRegisters(0);
    EXPECT_EQ(ch.GetStatus(0), -1);
}
