#include "model/AlarmsList.h"

#include <gtest/gtest.h>

using namespace mervalo;

namespace {
QString S(const char *text) { return QString::fromUtf8(text); }
}  // namespace

TEST(AlarmsList, NamesAreTrimmedUniqueAndNeverEmpty) {
    TalarmsList list;
    const struct {
        const char *Name;
        int Result;
    } steps[] = {
        {"  Boiler overheat \t", 0},  // stored trimmed
        {"Boiler overheat", -2},      // same name
        {" Boiler overheat\n", -2},   // same name with blanks
        {"boiler overheat", 0},       // names compare with case
        {"   ", -3},                  // only blanks
        {"\t\r\n", -3},               // only control characters
        {"", -3},
    };
    for (const auto &s : steps)
        EXPECT_EQ(list.AddAlarm(S(s.Name), S("d")), s.Result) << s.Name;
    ASSERT_NE(list.FindAlarm(0), nullptr);
    EXPECT_EQ(list.FindAlarm(0)->AlarmName, S("Boiler overheat"));
    EXPECT_EQ(list.Count(), 2);
}

TEST(AlarmsList, IdentifiersAreNeverReused) {
    TalarmsList list;
    EXPECT_EQ(list.MaxID(), -1);
    EXPECT_EQ(list.AddAlarm(S("A"), {}), 0);
    EXPECT_EQ(list.AddAlarm(S("B"), {}), 0);
    EXPECT_EQ(list.AddAlarm(S("C"), {}), 0);
    EXPECT_NE(list.FindAlarm(2), nullptr);
    EXPECT_EQ(list.DeleteAlarm(2), 0);
    EXPECT_EQ(list.FindAlarm(2), nullptr);
    EXPECT_EQ(list.MaxID(), 2);
    EXPECT_EQ(list.AddAlarm(S("D"), {}), 0);
    EXPECT_NE(list.FindAlarm(3), nullptr);
    EXPECT_EQ(list.MaxID(), 3);
    // The freed name may be used again; the freed identifier may not be given out by AddAlarm.
    EXPECT_EQ(list.AddAlarm(S("C"), {}), 0);
    EXPECT_EQ(list.FindAlarm(4)->AlarmName, S("C"));
}

TEST(AlarmsList, AddWithIdCodes) {
    TalarmsList list;
    EXPECT_EQ(list.AddAlarmWithId(10, S("Tank high"), {}), 0);
    EXPECT_EQ(list.MaxID(), 10);
    EXPECT_EQ(list.AddAlarmWithId(10, S("Other"), {}), -1);
    EXPECT_EQ(list.AddAlarmWithId(4, S("Tank high"), {}), -2);
    EXPECT_EQ(list.AddAlarmWithId(4, S(" "), {}), -3);
    EXPECT_EQ(list.AddAlarmWithId(4, S("Tank low"), {}), 0);
    EXPECT_EQ(list.MaxID(), 10);  // a lower id never lowers it
    EXPECT_EQ(list.AddAlarm(S("Next"), {}), 0);
    EXPECT_NE(list.FindAlarm(11), nullptr);
    // List order is the order of adding.
    const auto items = list.Snapshot();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].AlarmId, 10);
    EXPECT_EQ(items[1].AlarmId, 4);
    EXPECT_EQ(items[2].AlarmId, 11);
}

TEST(AlarmsList, ChangeAndDeleteCodes) {
    TalarmsList list;
    list.AddAlarm(S("First"), S("one"));
    list.AddAlarm(S("Middle"), S("two"));
    list.AddAlarm(S("Last"), S("three"));
    EXPECT_EQ(list.DeleteAlarm(1), 0);
    EXPECT_EQ(list.DeleteAlarm(1), -1);
    EXPECT_EQ(list.ChangeAlarm(2, S("First"), {}), -2);
    EXPECT_EQ(list.ChangeAlarm(2, S("  "), {}), -3);
    EXPECT_EQ(list.ChangeAlarm(7, S("Any"), {}), -1);
    // Empty names are refused before a missing identifier is noticed.
    EXPECT_EQ(list.ChangeAlarm(7, S(""), {}), -3);
    EXPECT_EQ(list.ChangeAlarm(2, S(" Renamed "), S("new")), 0);
    EXPECT_EQ(list.FindAlarm(2)->AlarmName, S("Renamed"));
    // The old name is free, the new one taken.
    EXPECT_EQ(list.AddAlarm(S("Last"), {}), 0);
    EXPECT_EQ(list.AddAlarm(S("Renamed"), {}), -2);
    // The deleted alarm's name is free too.
    EXPECT_EQ(list.AddAlarm(S("Middle"), {}), 0);
    // Renaming to its own name changes only the description.
    EXPECT_EQ(list.ChangeAlarm(0, S("First"), S("changed")), 0);
    EXPECT_EQ(list.FindAlarm(0)->AlarmDesc, S("changed"));
}

TEST(AlarmsList, PassesAcknowledgementAndReturn) {
    TalarmsList list;
    list.BeginPass();
    list.RaiseAlarm(1);
    list.RaiseAlarm(5);
    // Not active before the pass commits.
    EXPECT_FALSE(list.IsUnacknowledged(1));
    list.CommitPass();
    EXPECT_TRUE(list.IsUnacknowledged(1));
    EXPECT_TRUE(list.IsUnacknowledged(5));

    list.AcknowledgeAll();
    EXPECT_FALSE(list.IsUnacknowledged(1));
    EXPECT_TRUE(list.IsActive(1));

    // 1 stays active and stays acknowledged; 5 goes away.
    list.BeginPass();
    list.RaiseAlarm(1);
    list.CommitPass();
    EXPECT_FALSE(list.IsUnacknowledged(1));
    EXPECT_FALSE(list.IsActive(5));

    // 5 returns: unacknowledged again.
    list.BeginPass();
    list.RaiseAlarm(1);
    list.RaiseAlarm(5);
    list.CommitPass();
    EXPECT_FALSE(list.IsUnacknowledged(1));
    EXPECT_TRUE(list.IsUnacknowledged(5));
}

TEST(AlarmsList, AcknowledgeDuringAPassAppliesToTheActiveSetOfThatMoment) {
    TalarmsList list;
    list.BeginPass();
    list.RaiseAlarm(2);
    list.CommitPass();
    list.BeginPass();
    list.RaiseAlarm(2);
    list.RaiseAlarm(3);
    list.AcknowledgeAll();  // 3 is only raised, not active yet
    list.CommitPass();
    EXPECT_FALSE(list.IsUnacknowledged(2));
    EXPECT_TRUE(list.IsUnacknowledged(3));
}
