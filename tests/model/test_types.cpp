// Device type lookups: by id with the type-0 fallback, by device code with masks, and the
// status description walk.

#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Adds a type and sets the code and mask that FindByDevCode compares against.
TTypeV4 *AddCoded(TTypeListV4 &list, std::int32_t id, std::int32_t code, std::int32_t mask)
{
    TTypeV4 *t = test::AddType(list, id, 0, 0);
    t->DevCode = code;
    t->CodeMask = mask;
    return t;
}

TEST(TypeList, FindByIdFallsBackToTypeZeroThenNone)
{
    TTypeListV4 list;
    // An empty list has no type 0 to fall back on, so even id 0 gives null.
    EXPECT_EQ(list.FindById(0), nullptr);
    TTypeV4 *seven = test::AddType(list, 7, 0, 0);
    // Id 3 gives null while no type 0 exists. Once type 0 is added, it becomes the fallback for id
    // 3.
    EXPECT_EQ(list.FindById(3), nullptr);
    TTypeV4 *zero = test::AddType(list, 0, 0, 0);
    test::AddType(list, 7, 0, 0);
    EXPECT_EQ(list.FindById(7), seven);  // the first of two with the same id
    EXPECT_EQ(list.FindById(3), zero);
}

struct CodeCase {
    const char *name;
    std::int32_t code;
    std::int32_t expectedId;  // -1: none
};

// Insertion order matters here: the rules under test choose by position among several matches.
class FindByDevCode : public ::testing::TestWithParam<CodeCase> {
protected:
    FindByDevCode()
    {
        AddCoded(list, 1, 0x50, 0x00F0);               // 0x50..0x5F
        AddCoded(list, 2, 0x1234, -1);                 // exact
        AddCoded(list, 3, 0x10050, 0x100F0);           // high word ORed in: 0x10050 for 0x5x
        AddCoded(list, 4, 0x1234, 0xFFFF);             // matches 0x1234 too, but exact wins earlier
        AddCoded(list, 5, 0x1234, -1);                 // a later exact match never wins
        AddCoded(list, 0, 0x7777, -1);                 // fallback type
    }
    TTypeListV4 list;
};

TEST_P(FindByDevCode, PicksTheRightType)
{
    const TTypeV4 *t = list.FindByDevCode(GetParam().code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Id, GetParam().expectedId);
}

// Worked case: 0x4242 & 0x00F0 is 0x40, not 0x50, and 0x4242 & 0xFFFF is not 0x1234. No masked or
// exact match remains, so type 0 is returned.
INSTANTIATE_TEST_SUITE_P(
    Masks, FindByDevCode,
    ::testing::Values(CodeCase{"ExactMatchWinsAtOnce", 0x1234, 2},
                      // Types 1 and 3 both match 0x5A; the later masked one wins.
                      CodeCase{"LaterMaskedMatchWins", 0x5A, 3},
                      CodeCase{"NothingFallsBackToTypeZero", 0x4242, 0},
                      CodeCase{"ExactTypeZeroCode", 0x7777, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TypeList, MaskedMatchesYieldTheLaterOneWhenNoExactMatch)
{
    TTypeListV4 list;
    AddCoded(list, 1, 0x20, 0x00F0);
    AddCoded(list, 2, 0x20, 0x00FF);
    AddCoded(list, 3, 0x21, -1);
    // For 0x20 both masks give 0x20, so the later type 2 wins. For 0x21, type 1 still matches
    // (0x21 & 0xF0 = 0x20), but the exact type 3 wins.
    EXPECT_EQ(list.FindByDevCode(0x20)->Id, 2);
    EXPECT_EQ(list.FindByDevCode(0x21)->Id, 3);
    EXPECT_EQ(list.FindByDevCode(0x99), nullptr);  // no type 0 either
}

TEST(Type, FreshTypeDescribesTheBuiltInStatuses)
{
    // A new type carries three built-in errors numbered 1 to 3, which describe -3, -4 and -1.
    // Neither -2 nor 5 has an entry.
    TTypeV4 t(1);
    EXPECT_EQ(t.StatusDescription(-3), QStringLiteral("! < MIN"));
    EXPECT_EQ(t.StatusDescription(-4), QStringLiteral("! > MAX"));
    EXPECT_EQ(t.StatusDescription(-1), QStringLiteral("???"));
    EXPECT_EQ(t.FindStatusError(-2), nullptr);
    EXPECT_EQ(t.FindStatusError(5), nullptr);
    ASSERT_EQ(t.Errors().size(), 3u);
    EXPECT_EQ(t.Errors()[2]->Number, 3);
}

TEST(Type, ErrorsAreNumberedByPositionAndTheCodeMapKeepsTheLast)
{
    TTypeV4 t(1);
    // Number is the position after the three built-ins (4, then 5), not the code, which both
    // errors share.
    TErrorV4 *first = t.AddError(4, 0, QStringLiteral("Sensor break"));
    TErrorV4 *second = t.AddError(4, 0, QStringLiteral("Sensor break again"));
    EXPECT_EQ(first->Number, 4);
    EXPECT_EQ(second->Number, 5);
    EXPECT_EQ(t.ErrorByCode(4), second);
    // The description walk takes the first in list order.
    EXPECT_EQ(t.FindStatusError(4), first);
}

struct StatusCase {
    const char *name;
    std::int32_t errCode, mask, status;
    bool matches;
};

class StatusLookup : public ::testing::TestWithParam<StatusCase> {};

// A positive mask is ORed into the status before matching. So status 1 with mask 0x0100 finds code
// 0x0101 but not 0x0001, 0x0100 | 0xFF gives 0x01FF, and 0x12 | 0xFF00 gives 0xFF12. Status 0xFF
// and negative statuses are used bare.
TEST_P(StatusLookup, BuildsTheKeyFromMaskAndStatus)
{
    TTypeV4 t(1);
    const TErrorV4 *err = t.AddError(GetParam().errCode, GetParam().mask, QStringLiteral("x"));
    EXPECT_EQ(t.FindStatusError(GetParam().status) == err, GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StatusLookup,
    ::testing::Values(StatusCase{"PlainCode", 5, 0, 5, true},
                      StatusCase{"PositiveMaskOredIn", 0x0101, 0x0100, 1, true},
                      StatusCase{"PositiveMaskNoBareMatch", 0x0001, 0x0100, 1, false},
                      StatusCase{"MaskFFAlwaysOred", 0x01FF, 0xFF, 0x0100, true},
                      StatusCase{"MaskFF00Ored", 0xFF12, 0xFF00, 0x12, true},
                      StatusCase{"Status0xFFIsNotOred", 0xFF, 0x0100, 0xFF, true},
                      StatusCase{"NegativeStatusIsNotOred", -2, 0x0100, -2, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegType, TextsMapToCodesExactly)
{
    // Matching is exact: lower case or a trailing space yields Unknown.
    EXPECT_EQ(RegTypeFromText(QStringLiteral("SINT48")), RegCode::SInt48);
    EXPECT_EQ(RegTypeFromText(QStringLiteral("UINT64")), RegCode::UInt64);
    EXPECT_EQ(RegTypeFromText(QStringLiteral("uint16")), RegCode::Unknown);
    EXPECT_EQ(RegTypeFromText(QStringLiteral("UINT16 ")), RegCode::Unknown);
    TPomRegV4 r;
    // A 48-bit register spans three 16-bit registers.
    r.SetRegType(RegCode::UInt48);
    EXPECT_EQ(r.RegCount, 3);
}

}  // namespace
