// What the channel list and the group tree show, and how a refill merges the tree's group
// nodes with the groups, without widgets.

#include "current/CurrentFixtures.h"
#include "model/Groups.h"
#include "pickers/ChannelListItems.h"

#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

QStringList Captions(const std::vector<TChannelListItem> &items) {
    QStringList out;
    for (const auto &i : items) out << i.Caption;
    return out;
}

}  // namespace

TEST(ChannelList, DisabledChannelsOnlyWhenAskedAndMarkedInGrey) {
    Installation inst(3);
    inst.ch(1)->State = 1;  // disabled
    EXPECT_EQ(Captions(ChannelListItems(inst.units, false, false)),
              (QStringList{inst.ch(0)->Name, inst.ch(2)->Name}));

    const auto items = ChannelListItems(inst.units, false, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].Caption, inst.ch(1)->Name + QStringLiteral(" (disabled)"));
    EXPECT_EQ(items[1].Channel, inst.ch(1));
    EXPECT_EQ(items[1].Tint, TItemTint::Disabled);
    EXPECT_EQ(items[0].Tint, TItemTint::Default);
}

TEST(ChannelList, DeletedChannelsAndDeletedUnitsOnlyWithShowDeletedAndLighter) {
    Installation inst(3);
    inst.ch(2)->Deleted = true;
    inst.ch(1)->State = 1;
    EXPECT_EQ(ChannelListItems(inst.units, false, true).size(), 2u);

    auto items = ChannelListItems(inst.units, true, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].Caption, inst.ch(2)->Name + QStringLiteral(" (deleted)"));
    EXPECT_EQ(items[2].Tint, TItemTint::Deleted);
    // "deleted" wins over "disabled" once the unit is gone.
    inst.unit->SetDeleted(true);
    EXPECT_TRUE(ChannelListItems(inst.units, false, true).empty());
    items = ChannelListItems(inst.units, true, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].Caption, inst.ch(1)->Name + QStringLiteral(" (deleted)"));
    EXPECT_EQ(items[1].Tint, TItemTint::Deleted);
}

TEST(GroupMembers, ImagesFollowThePositionAndDisabledMembersAreSkippedOrGrey) {
    Installation inst(3);
    TGroups groups(nullptr, &inst.units);
    TGroup *g = groups.AddGroup(QStringLiteral("Boiler"));
    for (int i = 0; i < 3; ++i) g->AddChannel(inst.ch(i));
    inst.ch(1)->State = 1;

    auto items = GroupMemberItems(*g, false);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Image, 1);
    EXPECT_EQ(items[1].Image, 3);  // its place in the group, not in the tree
    EXPECT_EQ(items[1].Member, g->Members()[2].get());

    items = GroupMemberItems(*g, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].Grey);
    EXPECT_EQ(items[1].Caption, inst.ch(1)->Name + QStringLiteral(" (disabled)"));
    EXPECT_FALSE(items[0].Grey);
}

TEST(GroupMerge, KeepsNodesInPlaceAddsAtTheEndAndRemovesTheRest) {
    Installation inst(1);
    TGroups groups(nullptr, &inst.units);
    const TGroup *a = groups.AddGroup(QStringLiteral("A"));
    const TGroup *b = groups.AddGroup(QStringLiteral("B"));
    const TGroup *c = groups.AddGroup(QStringLiteral("C"));
    const TGroup *d = groups.AddGroup(QStringLiteral("D"));
    using S = TGroupMergeStep;
    const auto steps = [](std::vector<const TGroup *> nodes, std::vector<const TGroup *> gs) {
        std::vector<std::tuple<int, int, int>> out;
        for (const auto &s : PlanGroupMerge(nodes, gs)) out.emplace_back(s.What, s.Node, s.Group);
        return out;
    };
    using V = std::vector<std::tuple<int, int, int>>;
    // The first of three removed: only its node goes.
    EXPECT_EQ(steps({a, b, c}, {b, c}), (V{{S::Remove, 0, -1}, {S::Keep, 1, 0}, {S::Keep, 2, 1}}));
    // First fill, and a group added at the end.
    EXPECT_EQ(steps({}, {a, b}), (V{{S::Add, -1, 0}, {S::Add, -1, 1}}));
    EXPECT_EQ(steps({a, b}, {a, b, c}), (V{{S::Keep, 0, 0}, {S::Keep, 1, 1}, {S::Add, -1, 2}}));
    // A changed order keeps what still lines up and rebuilds the rest.
    EXPECT_EQ(steps({a, b, c}, {a, c, b}),
              (V{{S::Keep, 0, 0}, {S::Remove, 1, -1}, {S::Keep, 2, 1}, {S::Add, -1, 2}}));
    // Everything gone.
    EXPECT_EQ(steps({a, d}, {}), (V{{S::Remove, 0, -1}, {S::Remove, 1, -1}}));
}
