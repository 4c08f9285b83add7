/*
 * Checks TRegGroups and TRegGroup: groups are numbered in the order they are added, each request
 * sizes Values by its word count, and the answered flag toggles. It also checks that First and
 * Next walk every request across groups, and that Find matches a request's starting register only.
 */
#include "model/RegGroups.h"

#include <gtest/gtest.h>

using namespace mervalo;

TEST(RegGroups, GroupsAreNumberedFromZeroAndRequestsGetTheirWords) {
    TRegGroups groups;
    TRegGroup *g0 = groups.AddGroup();
    TRegGroup *g1 = groups.AddGroup();
    EXPECT_EQ(g0->Number, 0);
    EXPECT_EQ(g1->Number, 1);

    TRegToAsk *r = g0->Add(100, 2, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Values.size(), 2u);
    EXPECT_FALSE(r->Answered);
    r->MarkAnswered();
    EXPECT_TRUE(r->Answered);
    r->ClearAnswered();
    EXPECT_FALSE(r->Answered);

    // A negative word count gives no request and leaves the count at one, while zero words is
    // accepted with an empty Values.
    EXPECT_EQ(g0->Add(5, -1, 0), nullptr);
    EXPECT_EQ(g0->Count(), 1);
    ASSERT_NE(g0->Add(7, 0, 0), nullptr);
    EXPECT_TRUE(g0->Item(1)->Values.empty());
}

TEST(RegGroups, WalkCrossesGroupBoundariesAndSkipsEmptyGroups) {
    TRegGroups groups;
    EXPECT_EQ(groups.First(), nullptr);
    EXPECT_EQ(groups.Next(), nullptr);

    TRegGroup *a = groups.AddGroup();
    groups.AddGroup();  // empty
    TRegGroup *c = groups.AddGroup();
    a->Add(10, 1, 0);
    a->Add(11, 1, kRegKindStatus);
    c->Add(20, 1, kRegKindPoint);

    std::vector<int> seen;
    // First restarts the walk and Next continues it, so the empty middle group adds nothing to the
    // sequence.
    for (TRegToAsk *r = groups.First(); r; r = groups.Next()) seen.push_back(r->Register);
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 20}));
    EXPECT_EQ(groups.Next(), nullptr);
    // A fresh walk starts over.
    ASSERT_NE(groups.First(), nullptr);
    EXPECT_EQ(groups.First()->Register, 10);
}

TEST(RegGroups, FindGivesTheFirstMatchingRequest) {
    TRegGroups groups;
    TRegGroup *a = groups.AddGroup();
    TRegGroup *b = groups.AddGroup();
    a->Add(30, 2, 1);
    TRegToAsk *first = b->Add(40, 1, 2);
    b->Add(40, 3, 4);
    // Both requests in b start at 40, and Find returns the one added first.
    EXPECT_EQ(groups.Find(40), first);
    EXPECT_EQ(groups.Find(31), nullptr);  // inside a run but not its first register
}
