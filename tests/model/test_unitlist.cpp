// The unit list: numbering of units, channels and alarm outputs, lookups by channel id (the
// index must always agree with the walk that defines the result), adoption and alarm purging.

#include "ModelFixtures.h"
#include "model/UnitListV4.h"
#include "common/StatusLog.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>

using namespace mervalo;

namespace {

// The defining walk: the first channel with the id among units that are not deleted.
TInUnitV4 *LinearFind(const TUnitListV4 &list, std::int32_t id)
{
    for (const auto &u : list.Units()) {
        // Channels of deleted units never match. Deleted or disabled channels of live units still
        // do.
        if (u->Deleted())
            continue;
        for (const auto &ch : u->InUnits())
            if (ch->ChannelId() == id)
                return ch.get();
    }
    return nullptr;
}

// As the numbering tests show, meter gives each unit three inputs and one output, and relays gives
// one input and eight alarm outputs.
class UnitList : public ::testing::Test {
protected:
    TTypeListV4 types;
    TTypeV4 *meter = test::AddType(types, 1, 3, 1);
    TTypeV4 *relays = test::AddType(types, 68, 1, 0);
    TUnitListV4 list{nullptr, &types};
};

TEST_F(UnitList, UnitIdBoundFollowsAddedIds)
{
    // AddUnit takes type, address and unit id (FindUnitTakesTheLastMatch shows the order). The
    // bound is expected at 7 after unit id 5 and at 8 after unit id 3, and Clear resets it to 1.
    list.AddUnit(meter, 1, 5);
    EXPECT_EQ(list.UnitIdBound, 7);
    list.AddUnit(meter, 2, 3);
    EXPECT_EQ(list.UnitIdBound, 8);
    EXPECT_EQ(list.NextUnitId, 3);
    list.Clear();
    EXPECT_EQ(list.UnitIdBound, 1);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(UnitList, ChannelAndAlarmOutputIdsContinueAcrossUnits)
{
    // Inputs and outputs share one counter: a takes 1..3 and output 4, r input 5, and b 6..8 and
    // output 9, so LastChannelId is 9. Alarm outputs have their own counter, 1..8.
    TUnitV4 *a = list.AddUnit(meter, 1, 1);
    TUnitV4 *r = list.AddUnit(relays, 2, 2);
    TUnitV4 *b = list.AddUnit(meter, 3, 3);
    EXPECT_EQ(a->InUnits()[0]->ChannelId(), 1);
    EXPECT_EQ(a->InUnits()[2]->ChannelId(), 3);
    EXPECT_EQ(a->OutUnits()[0]->ChannelId, 4);
    EXPECT_EQ(r->InUnits()[0]->ChannelId(), 5);
    EXPECT_EQ(b->InUnits()[0]->ChannelId(), 6);
    EXPECT_EQ(r->AlarmUnits()[0]->Id, 1);
    EXPECT_EQ(r->AlarmUnits()[7]->Id, 8);
    EXPECT_EQ(list.LastChannelId, 9);
    EXPECT_EQ(list.FindInUnit(6), b->InUnits()[0].get());
}

TEST_F(UnitList, DeletedUnitsAreInvisibleToChannelLookup)
{
    TUnitV4 *a = list.AddUnit(meter, 1, 1);
    TUnitV4 *b = list.AddUnit(meter, 2, 2);
    // Give b's first channel a duplicate id: a wins while alive, b once a is deleted.
    b->InUnits()[0]->SetChannelId(2);
    EXPECT_EQ(list.FindInUnit(2), a->InUnits()[1].get());
    // MarkDeleted hides all of a's channels from lookup, so the duplicate id 2 now resolves to b.
    a->MarkDeleted();
    EXPECT_EQ(list.FindInUnit(1), nullptr);
    EXPECT_EQ(list.FindInUnit(2), b->InUnits()[0].get());
    a->SetDeleted(false);
    EXPECT_EQ(list.FindInUnit(1), a->InUnits()[0].get());
    // Deleted and disabled channels of live units are still found.
    EXPECT_TRUE(a->InUnits()[0]->Deleted);
    b->InUnits()[1]->State = 1;
    EXPECT_EQ(list.FindInUnit(b->InUnits()[1]->ChannelId()), b->InUnits()[1].get());
}

TEST_F(UnitList, IndexAgreesWithTheWalkThroughAnySequenceOfChanges)
{
    // A fixed seed keeps the 400-step sequence the same on every run.
    std::mt19937 rng(1234);
    // A second list that units move into and back out of, so TakeUnit and AdoptUnit must keep the
    // lookups of both lists right.
    std::unique_ptr<TUnitListV4> found = std::make_unique<TUnitListV4>(nullptr, &types);
    for (int step = 0; step < 400; ++step) {
        switch (rng() % 7) {
        case 0:
        case 1:
            // Small ranges make repeated addresses and unit ids likely.
            list.AddUnit(rng() % 2 ? meter : relays, static_cast<std::int32_t>(rng() % 20), static_cast<std::int32_t>(rng() % 30));
            break;
        case 2:
            if (list.Count())
                list.At(static_cast<int>(rng() % list.Count()))->MarkDeleted();
            break;
        case 3:
            if (list.Count()) {
                TUnitV4 *u = list.At(static_cast<int>(rng() % list.Count()));
                // Ids from -5 to 54 produce negatives, duplicates and ids above LastChannelId.
                u->InUnits()[0]->SetChannelId(static_cast<std::int32_t>(rng() % 60) - 5);
            }
            break;
        case 4:
            if (list.Count() > 3)
                found->AdoptUnit(list.TakeUnit(list.At(static_cast<int>(rng() % list.Count()))));
            break;
        case 5:
            if (found->Count())
                list.AdoptUnit(found->TakeUnit(found->At(0)));
            break;
        case 6:
            if (rng() % 10 == 0)
                list.Clear();
            else if (list.Count())
                list.At(static_cast<int>(rng() % list.Count()))->InUnits().back()->SetChannelId(100000 + static_cast<std::int32_t>(rng() % 3));
            break;
        }
        // After every step, each id from -6 to LastChannelId + 1 must give what the linear walk
        // gives.
        for (std::int32_t id = -6; id < list.LastChannelId + 2; ++id)
            ASSERT_EQ(list.FindInUnit(id), LinearFind(list, id)) << "step " << step << " id " << id;
        for (std::int32_t id = 100000; id < 100003; ++id)
            ASSERT_EQ(list.FindInUnit(id), LinearFind(list, id)) << "step " << step << " id " << id;
    }
}

TEST_F(UnitList, AdoptUnitRenumbersFromTheCounters)
{
    TUnitListV4 found(nullptr, &types);
    meter->DevCode = 0x44;
    meter->CodeMask = -1;
    relays->DevCode = 0x68;
    relays->CodeMask = -1;
    // 0x45 matches neither exact code, and there is no type 0.
    EXPECT_EQ(found.AddDetectedUnit(0x45, 7), nullptr);  // no match and no type 0
    TUnitV4 *f = found.AddDetectedUnit(0x44, 7);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MBAddress, 7);
    EXPECT_EQ(f->UnitId, 1);

    list.AddUnit(meter, 1, 1);
    // Adoption renumbers from this list's counters. The unit gets id 3, and its channels follow
    // the meter's 1..4, so inputs are 5..7 and the output is 8. NextUnitId moves to 4, and the
    // source list no longer finds channel 1.
    TUnitV4 *adopted = list.AdoptUnit(found.TakeUnit(f));
    EXPECT_EQ(found.Count(), 0);
    EXPECT_EQ(adopted->UnitId, 3);  // the unit id bound, which AddUnit left at 3
    EXPECT_EQ(adopted->InUnits()[0]->ChannelId(), 5);
    EXPECT_EQ(adopted->OutUnits()[0]->ChannelId, 8);
    EXPECT_EQ(list.NextUnitId, 4);
    EXPECT_EQ(list.FindInUnit(5), adopted->InUnits()[0].get());
    EXPECT_EQ(found.FindInUnit(1), nullptr);
}

// The installed ids include gaps, a lone id, ids out of order, and none at all. Each adopted or
// detected unit must get an id not seen before.
TEST_F(UnitList, NewUnitsNeverTakeAnIdAlreadyInTheList)
{
    meter->DevCode = 0x44;
    meter->CodeMask = -1;
    const std::vector<std::int32_t> rows[] = {{2, 3, 4}, {3}, {9, 2}, {}};
    for (const auto &installedIds : rows) {
        SCOPED_TRACE(::testing::PrintToString(installedIds));
        TUnitListV4 installed(nullptr, &types), found(nullptr, &types);
        for (std::int32_t id : installedIds)
            installed.AddUnit(meter, id, id);
        std::set<std::int32_t> ids(installedIds.begin(), installedIds.end());
        for (int i = 0; i < 2; ++i) {
            TUnitV4 *f = found.AddDetectedUnit(0x44, 20 + i);
            TUnitV4 *adopted = installed.AdoptUnit(found.TakeUnit(f));
            ASSERT_NE(adopted, nullptr);
            EXPECT_TRUE(ids.insert(adopted->UnitId).second) << "adopted as " << adopted->UnitId;
        }
        TUnitV4 *detected = installed.AddDetectedUnit(0x44, 30);
        ASSERT_NE(detected, nullptr);
        EXPECT_TRUE(ids.insert(detected->UnitId).second) << "detected as " << detected->UnitId;
        // Every installed unit is still the one its id finds (the address was set to the id).
        for (std::int32_t id : installedIds)
            EXPECT_EQ(installed.FindUnit(id)->MBAddress, id);
    }
}

TEST_F(UnitList, IdsWithoutRoomToNumberAreRefusedWithALogLine)
{
    // top is the largest int32 value.
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    // A unit id needs two values above it, so top-2 is the highest accepted. A meter takes four
    // channel ids, so last channel top-4 fills top-3..top and top-3 overflows. Relays take eight
    // alarm ids, so top-8 fits and top-7 does not.
    struct Row {
        const char *what;
        bool relays;  // 1 input, 8 alarm outputs; else 3 inputs and 1 output
        std::int32_t unitId, lastChannel, lastAlarm;
        bool added;
    } rows[] = {
        {"unit id at the top", false, top, 0, 0, false},
        {"unit id one below the top", false, top - 1, 0, 0, false},
        {"unit id with room", false, top - 2, 0, 0, true},
        {"channels past the top", false, 1, top - 3, 0, false},
        {"channels up to the top", false, 1, top - 4, 0, true},
        {"alarm outputs past the top", true, 1, 0, top - 7, false},
        {"alarm outputs up to the top", true, 1, 0, top - 8, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The log is one process-wide instance, so clearing it per row makes the entry count
        // belong to that row alone.
        TStatusLog::Instance().Clear();
        TUnitListV4 l(nullptr, &types);
        l.LastChannelId = row.lastChannel;
        l.LastAlarmUnitId = row.lastAlarm;
        TUnitV4 *u = l.AddUnit(row.relays ? relays : meter, 1, row.unitId);
        EXPECT_EQ(u != nullptr, row.added);
        const auto entries = TStatusLog::Instance().Entries();
        if (row.added) {
            EXPECT_TRUE(entries.empty());
            EXPECT_GT(l.LastChannelId, 0);
            // A successful add leaves no log line and moves both counters past their starting
            // values.
            EXPECT_GT(l.UnitIdBound, row.unitId);
        } else {
            // A refusal leaves the list empty, every counter unchanged, and exactly one Error
            // entry.
            EXPECT_EQ(l.Count(), 0);
            EXPECT_EQ(l.LastChannelId, row.lastChannel);
            EXPECT_EQ(l.LastAlarmUnitId, row.lastAlarm);
            EXPECT_EQ(l.UnitIdBound, 1);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].Level, TLogLevel::Error);
        }
    }
    // Adoption has the same limit.
    TStatusLog::Instance().Clear();
    TUnitListV4 found(nullptr, &types);
    TUnitV4 *f = found.AddUnit(meter, 1, 1);
    // With NextUnitId at top-1, adoption is refused too, leaving this list empty with one log
    // line.
    list.NextUnitId = top - 1;
    EXPECT_EQ(list.AdoptUnit(found.TakeUnit(f)), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(TStatusLog::Instance().Entries().size(), 1u);
}

TEST_F(UnitList, FindUnitTakesTheLastMatch)
{
    // The same address and unit id twice: both lookups return the later unit.
    TUnitV4 *first = list.AddUnit(meter, 3, 4);
    TUnitV4 *second = list.AddUnit(meter, 3, 4);
    EXPECT_EQ(list.FindUnit(4), second);
    EXPECT_EQ(list.FindUnitByAddress(3), second);
    EXPECT_EQ(list.FindUnit(9), nullptr);
    (void)first;
}

TEST_F(UnitList, WalksSkipDeletedUnits)
{
    list.AddUnit(meter, 1, 1);
    list.AddUnit(meter, 2, 2)->MarkDeleted();
    list.AddUnit(relays, 3, 3);
    // The walk expects 1, 3, 9: the first unit's channel 2 is disabled, the second unit (5..8) is
    // deleted, and relays' input is 9.
    list.At(0)->InUnits()[1]->State = 1;
    std::vector<std::int32_t> ids;
    int u = -1, c = -1;
    while (TInUnitV4 *ch = list.NextInUnit(u, c, false, false))
        ids.push_back(ch->ChannelId());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 9}));
    int outputs = 0;
    u = c = -1;
    // Only relays has alarm outputs, eight of them.
    while (list.NextAlarmUnit(u, c))
        ++outputs;
    EXPECT_EQ(outputs, 8);
}

// Only ids in the set exist; raising and acknowledgement do nothing here.
struct KnownAlarms : TAlarmStates {
    std::set<std::int32_t> ids;
    bool AlarmExists(std::int32_t id) const override { return ids.count(id) > 0; }
    void RaiseAlarm(std::int32_t) override {}
    bool IsUnacknowledged(std::int32_t) const override { return false; }
};

TEST_F(UnitList, PurgeAlarmsRemovesUnknownIdsAndSavesWhatChanged)
{
    test::RecordingStore store;
    list.SetStore(&store);
    TUnitV4 *m = list.AddUnit(meter, 1, 1);
    TUnitV4 *r = list.AddUnit(relays, 2, 2);
    // Channel 0 holds alarms 1 and 2 for status -4, channel 1 holds only alarm 1 for -3, and alarm
    // output 3 holds ids 1 and 2. Only id 1 exists.
    m->InUnits()[0]->AssignAlarm(-4, 1);
    m->InUnits()[0]->AssignAlarm(-4, 2);
    m->InUnits()[1]->AssignAlarm(-3, 1);
    r->AlarmUnits()[3]->AlarmValues = {{1, 1}, {2, 1}};
    KnownAlarms alarms;
    alarms.ids = {1};
    list.PurgeAlarms(alarms);
    EXPECT_EQ(*m->InUnits()[0]->AlarmMaker.AlarmsFor(-4), std::vector<std::int32_t>{1});
    EXPECT_EQ(r->AlarmUnits()[3]->AlarmValues.size(), 1u);
    // Only one "in" call and one "alarmunits" call are recorded, as channel 1 and the other
    // outputs lose nothing.
    EXPECT_EQ(store.calls, (std::vector<QString>{QStringLiteral("in"), QStringLiteral("alarmunits")}));
}

}  // namespace
