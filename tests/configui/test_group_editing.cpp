// The groups page's rules without widgets.

#include "configui/GroupEditing.h"
#include "current/CurrentFixtures.h"
#include "model/Groups.h"

#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

TEST(GroupEditing, ButtonsFollowTheSelection) {
    struct Case {
        bool group, member;
        int channels;
        bool add, rem, del;
    };
    // In these cases a member enables RemFromGroup and disables DelGroup. Adding needs a group and
    // at least one picked channel, and nothing is enabled without a group.
    const Case cases[] = {{false, false, 3, false, false, false},
                          {true, false, 0, false, false, true},
                          {true, false, 2, true, false, true},
                          {true, true, 1, true, true, false}};
    for (const Case &c : cases) {
        const TgroupButtons b = GroupButtonStates(c.group, c.member, c.channels);
        EXPECT_EQ(b.AddToGroup, c.add);
        EXPECT_EQ(b.RemFromGroup, c.rem);
        EXPECT_EQ(b.DelGroup, c.del);
    }
}

TEST(GroupEditing, AddingStopsAtTwelveMembersAndSkipsMembersAlreadyIn) {
    Installation inst(16);
    TGroups groups(nullptr, &inst.units);
    TGroup *g = groups.AddGroup(QStringLiteral("G"));
    for (int i = 0; i < 10; ++i) g->AddChannel(inst.ch(i));
    const std::vector<TInUnitV4 *> picked = {inst.ch(3), inst.ch(10), inst.ch(11), inst.ch(12), inst.ch(13), inst.ch(14)};
    // ch(3) is already a member and is skipped. ch(10) and ch(11) bring the group from 10 to 12
    // members, and ch(12)..ch(14) are refused, so the call returns 2.
    EXPECT_EQ(AddChannelsToGroup(*g, picked), 2);
    ASSERT_EQ(g->MemberCount(), 12);
    EXPECT_EQ(g->Members()[10]->Channel, inst.ch(10));
    EXPECT_EQ(g->Members()[11]->Channel, inst.ch(11));
    // Position follows the member's index, so the twelfth member has position 11.
    EXPECT_EQ(g->Members()[11]->Position, 11);
}
