// Groups: members, positions, walks and ids that never collide with loaded groups.

#include "ModelFixtures.h"
#include "model/Groups.h"
#include "model/UnitListV4.h"

#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Each test gets one unit whose first five input channels have ids 1 to 5 (ch(i) has id i+1), a
// recording store, and a group list that saves through it.
class Groups : public ::testing::Test {
protected:
    TTypeListV4 types;
    TUnitListV4 units{nullptr, &types};
    test::RecordingStore store;
    TGroups groups{&store, &units};
    TUnitV4 *unit = units.AddUnit(test::AddType(types, 1, 5, 0), 1, 1);
    TInUnitV4 *ch(int i) { return unit->InUnits()[static_cast<std::size_t>(i)].get(); }
};

TEST_F(Groups, RemovingAChannelRenumbersWithoutGaps)
{
    TGroup *g = groups.AddGroup(QStringLiteral("Boiler"));
    for (int i = 0; i < 4; ++i)
        g->AddChannel(ch(i));
    // The second add of ch(1) is ignored: four adds and one removal leave three members.
    g->AddChannel(ch(1));
    EXPECT_EQ(g->AddChannel(nullptr), nullptr);
    g->RemoveChannel(ch(1));
    ASSERT_EQ(g->MemberCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g->Members()[static_cast<std::size_t>(i)]->Position, i);
    EXPECT_EQ(g->Members()[1]->Channel, ch(2));
    // Both recorded calls name group 1 and channel id 2, which is ch(1).
    EXPECT_EQ(store.calls, (std::vector<QString>{QStringLiteral("delmember 1 2"), QStringLiteral("delmember 1 2")}));
    EXPECT_EQ(g->FindMember(ch(3))->Position, 2);
    EXPECT_EQ(g->FindMember(ch(1)), nullptr);
}

TEST_F(Groups, WalkSkipsDeletedAndDisabledInTheMiddle)
{
    TGroup *g = groups.AddGroup(QStringLiteral("Tanks"));
    for (int i = 0; i < 5; ++i)
        g->AddChannel(ch(i));
    ch(1)->Deleted = true;
    ch(3)->State = 1;
    const auto walk = [&](bool withDeleted, bool withDisabled) {
        std::vector<std::int32_t> ids;
        // The cursor starts at -1, and NextChannel moves it on. It returns null after the last
        // member.
        int c = -1;
        while (TInUnitV4 *x = g->NextChannel(c, withDeleted, withDisabled))
            ids.push_back(x->ChannelId());
        return ids;
    };
    // ch(1) (id 2) is deleted and ch(3) (id 4) is disabled, and each flag lets its own kind back
    // into the walk.
    EXPECT_EQ(walk(false, false), (std::vector<std::int32_t>{1, 3, 5}));
    EXPECT_EQ(walk(true, false), (std::vector<std::int32_t>{1, 2, 3, 5}));
    EXPECT_EQ(walk(false, true), (std::vector<std::int32_t>{1, 3, 4, 5}));
    // Purging drops only the deleted member, taking five to four, and the positions close up to
    // 0..3.
    groups.PurgeDeletedChannels();
    EXPECT_EQ(g->MemberCount(), 4);
    EXPECT_EQ(g->Members()[3]->Position, 3);
}

TEST_F(Groups, NewIdsNeverCollideWithLoadedGroups)
{
    // An id given at load leaves LastGroupId at 0, yet the next new id is 5, one past the highest
    // id in the list. A lower loaded id (2) does not pull it back.
    groups.AddGroup(4, QStringLiteral("Loaded"));
    EXPECT_EQ(groups.LastGroupId, 0);
    EXPECT_EQ(groups.AddGroup(QStringLiteral("A"))->Id, 5);
    groups.AddGroup(2, QStringLiteral("Loaded too"));
    EXPECT_EQ(groups.AddGroup(QStringLiteral("B"))->Id, 6);
    // Deleting the highest group does not hand its id out again in this run.
    groups.DeleteGroup(groups.FindGroup(6));
    EXPECT_EQ(groups.AddGroup(QStringLiteral("C"))->Id, 7);
    groups.Clear();
    // Clear resets numbering, so the next new group is 1 again.
    EXPECT_EQ(groups.AddGroup(QStringLiteral("D"))->Id, 1);
}

TEST_F(Groups, AReloadKeepsTheReplacedGroupsReadableForOtherThreads)
{
    TGroup *old = groups.AddGroup(QStringLiteral("Boiler"));
    old->AddChannel(ch(0));
    TGroups fresh(&store, &units);
    fresh.AddGroup(7, QStringLiteral("Tanks"));
    fresh.LastGroupId = 7;
    // The exchange moves the groups out of fresh, points their Owner at groups and takes over
    // LastGroupId.
    groups.ReplaceContents(fresh);
    EXPECT_EQ(fresh.Count(), 0);
    ASSERT_EQ(groups.Count(), 1);
    EXPECT_EQ(groups.FindGroup(7)->Owner, &groups);
    EXPECT_EQ(groups.LastGroupId, 7);
    // A walk that found the old group just before the exchange can still read it.
    EXPECT_EQ(groups.RetiredGroups(), 1u);
    EXPECT_EQ(old->Name, QStringLiteral("Boiler"));
    int cursor = -1;
    EXPECT_EQ(old->NextChannel(cursor, false, false), ch(0));
    EXPECT_EQ(old->Owner, nullptr);  // nothing saves through it any more
    groups.Clear();
    // Clear retires the current group too, so the count rises to two.
    EXPECT_EQ(groups.RetiredGroups(), 2u);
}

TEST_F(Groups, SaveStoresTheGroupThenOnlyNewMembers)
{
    TGroup *g = groups.AddGroup(QStringLiteral("Power"));
    g->AddChannel(ch(0));
    g->AddChannel(ch(1));
    // With member writes failing, Save returns -1 after the group row is stored (New is cleared).
    // The members keep New, so the next Save stores them.
    store.failMembers = true;
    EXPECT_EQ(g->Save(), -1);
    EXPECT_FALSE(g->New);
    EXPECT_TRUE(g->Members()[0]->New);
    store.failMembers = false;
    store.calls.clear();
    EXPECT_EQ(g->Save(), 0);
    EXPECT_FALSE(g->Members()[1]->New);
    store.calls.clear();
    // A third Save writes only the group, because members already saved are not stored again.
    g->Save();
    EXPECT_EQ(store.calls, std::vector<QString>{QStringLiteral("group")});

    store.calls.clear();
    groups.DeleteGroup(g);
    EXPECT_EQ(groups.Count(), 0);
    // Deletion ends with the group's own delete for id 1.
    EXPECT_EQ(store.calls.back(), QStringLiteral("delgroup 1"));
}

}  // namespace
