// Current-values rows and device-error rows: what the cells show, how values are counted, and
// that a reader following the change record ends up with what was stored.

#include "CurrentFixtures.h"
#include "livetable/CurrCells.h"
#include "livetable/CurrTableGen.h"
#include "livetable/ErrorTableGen.h"
#include "model/AlarmsList.h"
#include "model/ValueFormat.h"
#include "monthdb/DBreadManBase.h"
#include "support/RecordingMainWindowPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Each test starts with '.' as the separator and a row list built from the installation's units;
// the table reports to the recording port, so the messages it sends can be read back.
class CurrentTable : public ::testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(QLatin1Char('.'));
        table.RebuildRows(inst.units);
    }
    // One value through the queue into its row, as NewValue and the refresh loop do.
    int Feed(TInUnitV4 *c, TDateTime t, double v, std::int32_t status = 0) {
        Store(c, t, v, status);
        const int r = table.EnqueueValue(c, 0);
        Commit(c);
        table.DrainQueue();
        return r;
    }
    // A copy of row i; an index RowAt refuses fails the test and yields a default row.
    TcurrTableData Row(int i) const {
        TcurrTableData r;
        EXPECT_TRUE(table.Rows().RowAt(i, r));
        return r;
    }
    QString Text(int i, int col) const { return CurrCellText(Row(i), col); }
    // Unselected colour; the tests pass true directly when they need the selected case.
    TTextColour Colour(int i, int col) const { return CurrCellColour(Row(i), col, false); }

    Installation inst;
    RecordingMainWindowPort port;
    TcurrTableGen table{&port};
};

// A second generator lives only inside the block. Only the last three recorded messages are
// checked, and only the first of them for its message id; the counts of the earlier ones are not
// pinned.
TEST_F(CurrentTable, ListIsHandedOverAndWithdrawnAroundTheGeneratorsLife) {
    {
        TcurrTableGen other(&port);
        other.RebuildRows(inst.units);
    }
    const auto m = port.Messages();
    ASSERT_GE(m.size(), 5u);
    const std::size_t n = m.size();
    EXPECT_EQ(m[n - 3].Msg, WM_CURRENT_TABLE);
    EXPECT_EQ(m[n - 3].WParam, 0u);
    EXPECT_NE(m[n - 3].LParam, 0);
    EXPECT_EQ(m[n - 2].WParam, 1u);
    EXPECT_EQ(m[n - 2].LParam, -1);
    EXPECT_EQ(m[n - 1].WParam, 0u);
    EXPECT_EQ(m[n - 1].LParam, 0);
}

// Channel 1 deleted and channel 2 disabled leave rows for channels 0 and 3 only, so channel 3
// moves up to index 1 and IndexOf gives -1 for a channel without a row.
TEST_F(CurrentTable, RowsFollowTheUnitListSkippingDeletedAndDisabledChannels) {
    inst.ch(1)->Deleted = true;
    inst.ch(2)->State = 1;
    table.RebuildRows(inst.units);
    ASSERT_EQ(table.Rows().Count(), 2);
    EXPECT_EQ(Row(0).Channel, inst.ch(0));
    EXPECT_EQ(Row(1).Channel, inst.ch(3));
    EXPECT_EQ(table.Rows().IndexOf(inst.ch(3)->ChannelId()), 1);
    EXPECT_EQ(table.Rows().IndexOf(inst.ch(2)->ChannelId()), -1);
    EXPECT_EQ(Text(0, 0), inst.ch(0)->Name);
    EXPECT_EQ(Text(0, 1), QStringLiteral("[degC]"));
}

// An invalid status hides all four value columns, yet the row still holds the value.
TEST_F(CurrentTable, InvalidValuesOnlyShowDashesEvenWithACurrentValue) {
    Feed(inst.ch(0), Sec(0), 12.5, ChannelStatus::NoAnswer);
    Feed(inst.ch(0), Sec(1), 13.5, 7);
    for (int col = 2; col <= 5; ++col) EXPECT_EQ(Text(0, col), QStringLiteral("---")) << col;
    EXPECT_EQ(Row(0).Value, 13.5);
}

// Columns 2 to 5 are current, average, maximum and minimum, all 12.50 after one value. The
// no-answer value marks only the current cell, red even when selected; it is not counted, so the
// statistics keep 12.50.
TEST_F(CurrentTable, ValidThenNoAnswerShowsQuestionMarksInRedAndKeepsStatistics) {
    Feed(inst.ch(0), Sec(0), 12.5);
    for (int col = 2; col <= 5; ++col) {
        EXPECT_EQ(Text(0, col), QStringLiteral("12.50")) << col;
        EXPECT_EQ(Colour(0, col), TTextColour::WindowText) << col;
    }
    EXPECT_EQ(CurrCellColour(Row(0), 2, true), TTextColour::SelectedText);
    Feed(inst.ch(0), Sec(1), 99, ChannelStatus::NoAnswer);
    EXPECT_EQ(Text(0, 2), QStringLiteral("???"));
    EXPECT_EQ(Colour(0, 2), TTextColour::Alarm);
    EXPECT_EQ(CurrCellColour(Row(0), 2, true), TTextColour::Alarm);
    for (int col = 3; col <= 5; ++col) {
        EXPECT_EQ(Text(0, col), QStringLiteral("12.50")) << col;
        EXPECT_EQ(Colour(0, col), TTextColour::WindowText) << col;
    }
}

// Averages (50 + 150) / 2 = 100, so the average stays in the normal colour while the current value
// and the maximum, both 150, are red.
TEST_F(CurrentTable, ValueAboveMaxIsRedCountedAndTurnsTheMaximumRed) {
    Feed(inst.ch(0), Sec(0), 50);
    Feed(inst.ch(0), Sec(1), 150);
    EXPECT_EQ(Row(0).Status, ChannelStatus::AboveMax);
    EXPECT_EQ(Text(0, 2), QStringLiteral("150.00"));
    EXPECT_EQ(Colour(0, 2), TTextColour::Alarm);
    EXPECT_EQ(Text(0, 3), QStringLiteral("100.00"));
    EXPECT_EQ(Colour(0, 3), TTextColour::WindowText);
    EXPECT_EQ(Text(0, 4), QStringLiteral("150.00"));
    EXPECT_EQ(Colour(0, 4), TTextColour::Alarm);
    EXPECT_EQ(Text(0, 5), QStringLiteral("50.00"));
    EXPECT_EQ(Colour(0, 5), TTextColour::WindowText);
}

// The separator is read when the text is made, not when the value arrived; the test puts '.' back
// afterwards.
TEST_F(CurrentTable, NumbersUseTheCurrentDecimalSeparator) {
    Feed(inst.ch(0), Sec(0), 3.25);
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(Text(0, 2), QStringLiteral("3,25"));
    SetDecimalSeparator(QLatin1Char('.'));
}

// Values are written exactly as Qt's printf ("%.*f") writes them: exact halves away from zero
// (0.125 gives 0.13, where the C library gives 0.12), extremes and non-numbers too.
TEST(FixedNumbers, WrittenAsPrintfWritesThem) {
    // 20 values against 8 precisions, including -1 and 120, give 160 comparisons with Qt's own
    // asprintf.
    const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.005, 2.675, 74.6, 82.05, -1e-9,
                             123456789.987654321, 1e22, -1.7976931348623157e308, 4.9e-324,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values)
        for (const int decimals : {-1, 0, 1, 2, 3, 6, 17, 120}) {
            const QString expected = QString::asprintf("%.*f", decimals, v);
            EXPECT_EQ(FormatFixed(v, decimals), expected) << v << " with " << decimals;
        }
}

// The second channel at the same Sec(10) is accepted; Sec(9) is refused and is neither shown nor
// counted. A null channel and a drain of an empty queue both give -1.
TEST_F(CurrentTable, EqualTimeIsAcceptedOneSecondOlderIsIgnored) {
    EXPECT_EQ(Feed(inst.ch(0), Sec(10), 1), 0);
    EXPECT_EQ(Feed(inst.ch(1), Sec(10), 2), 0);
    EXPECT_EQ(Feed(inst.ch(0), Sec(9), 3), -1);
    EXPECT_EQ(table.NewestTime(), Sec(10));
    EXPECT_EQ(Row(0).Value, 1);
    EXPECT_EQ(inst.ch(0)->Count, 1);
    EXPECT_EQ(table.EnqueueValue(nullptr, 0), -1);
    EXPECT_EQ(table.DrainQueue(), -1);
}

// Two values queued before one drain are each counted: sum 10 + 30 = 40, average 20, and the row
// shows the later 30.
TEST_F(CurrentTable, TwoQueuedValuesAreBothCountedWithTheirOwnValues) {
    TInUnitV4 *c = inst.ch(0);
    Store(c, Sec(0), 10);
    ASSERT_EQ(table.EnqueueValue(c, 0), 0);
    Commit(c);
    Store(c, Sec(1), 30);
    ASSERT_EQ(table.EnqueueValue(c, 0), 0);
    Commit(c);
    EXPECT_EQ(table.DrainQueue(), 0);
    EXPECT_EQ(c->Count, 2);
    EXPECT_EQ(c->Sum, 40);
    EXPECT_EQ(c->Lowest, 10);
    EXPECT_EQ(c->Highest, 30);
    EXPECT_EQ(Text(0, 2), QStringLiteral("30.00"));
    EXPECT_EQ(Text(0, 3), QStringLiteral("20.00"));
}

// A disabled channel has no row, yet its value is counted; the change record since the mark lists
// no positions.
TEST_F(CurrentTable, ValueOfAChannelWithoutRowCountsButChangesNoRow) {
    inst.ch(3)->State = 1;
    table.RebuildRows(inst.units);
    const TRowsMark mark = table.Rows().CurrentMark();
    Feed(inst.ch(3), Sec(0), 5);
    EXPECT_EQ(inst.ch(3)->Count, 1);
    EXPECT_TRUE(table.Rows().ChangesSince(mark).Positions.empty());
}

TEST_F(CurrentTable, RebuildKeepsStatisticsAndTheShownValue) {
    Feed(inst.ch(0), Sec(0), 10);
    Feed(inst.ch(0), Sec(1), 20);
    inst.ch(1)->Count = 2;  // statistics without any value shown yet
    inst.ch(1)->Sum = 8;
    inst.ch(1)->Lowest = 3;
    inst.ch(1)->Highest = 5;
    table.RebuildRows(inst.units);
    EXPECT_EQ(inst.ch(0)->Count, 2);
    EXPECT_EQ(Text(0, 2), QStringLiteral("20.00"));
    EXPECT_EQ(Text(0, 3), QStringLiteral("15.00"));
    EXPECT_EQ(Text(1, 2), QStringLiteral("???"));
    EXPECT_EQ(Text(1, 3), QStringLiteral("4.00"));
    EXPECT_EQ(Text(1, 5), QStringLiteral("3.00"));
}

// A producer bursts values of a few channels while the refresh side drains and a GUI-side
// reader follows the change record into its own copy, as a table model would.
TEST_F(CurrentTable, BurstLeavesEveryRowWithItsLastValueAndCount) {
    // Channel c gets c * 1000 + i, so its last value is c * 1000 + 2999, e.g. 4999 for channel 2.
    constexpr int kPerChannel = 3000;
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        for (int i = 0; i < kPerChannel; ++i) {
            for (int c = 0; c < 4; ++c) {
                Store(inst.ch(c), Sec(i), c * 1000 + i);
                EXPECT_EQ(table.EnqueueValue(inst.ch(c), 0), 0);
                Commit(inst.ch(c));
            }
        }
        producing = false;
    });
    std::vector<TcurrTableData> shown;
    TRowsMark mark;
    // Copies only what changed since the last mark; a reset resizes the copy to the row count
    // before the changed rows are written in.
    const auto follow = [&] {
        const auto ch = table.Rows().ChangesSince(mark);
        mark = ch.Mark;
        if (ch.Reset) shown.assign(static_cast<std::size_t>(ch.Count), {});
        for (std::size_t k = 0; k < ch.Positions.size(); ++k) shown[static_cast<std::size_t>(ch.Positions[k])] = ch.Rows[k];
    };
    // Keeps draining until the producer has finished and the queue is empty, so values queued just
    // before the flag dropped are drained too.
    std::thread refresher([&] {
        while (producing || table.Queued() > 0) table.DrainQueue();
    });
    while (producing) follow();
    producer.join();
    refresher.join();
    // One more pass after both threads end picks up the changes the loop did not see.
    follow();
    ASSERT_EQ(shown.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(shown[static_cast<std::size_t>(c)].Count, kPerChannel) << c;
        EXPECT_EQ(shown[static_cast<std::size_t>(c)].Value, c * 1000 + kPerChannel - 1) << c;
        EXPECT_EQ(CurrCellText(shown[static_cast<std::size_t>(c)], 0), inst.ch(c)->Name);
    }
}

// Far more values than the queue holds, before any drain: a full queue folds the rest per
// channel, so every row still ends with its channel's last value and every value is counted.
// Statuses mix counted values (valid, above MAX, below MIN) with ones that are not counted.
TEST_F(CurrentTable, BurstFarBeyondTheQueueLosesNoValue) {
    // Values run from -20 to 129, e.g. i = 0, c = 1 gives 13 - 20 = -7. Every tenth value with i %
    // 10 == 3 is no-answer, and every one with i % 10 == 7 carries status 5; neither kind is
    // counted.
    constexpr int kPerChannel = 700;  // 2800 values against a queue of 500
    struct Expected {
        std::int32_t count = 0;
        // Start values any counted value replaces at once.
        double sum = 0, lowest = 2147483647.0, highest = -2147483648.0, last = 0;
        std::int32_t lastStatus = 0;
    } expected[4];
    for (int i = 0; i < kPerChannel; ++i) {
        for (int c = 0; c < 4; ++c) {
            const double v = (i * 7 + c * 13) % 150 - 20;  // whole numbers: sums are exact
            const std::int32_t status = i % 10 == 3 ? ChannelStatus::NoAnswer : (i % 10 == 7 ? 5 : 0);
            Store(inst.ch(c), Sec(i), v, status);
            ASSERT_EQ(table.EnqueueValue(inst.ch(c), 0), 0);
            Expected &e = expected[c];
            // The expectation follows the stored status, not the status passed in, since the
            // channel's limits can change a 0.
            const std::int32_t stored = inst.ch(c)->GetStatus(0);  // the limits turn 0 into -3 or -4
            if (stored == 0 || stored == ChannelStatus::AboveMax || stored == ChannelStatus::BelowMin) {
                ++e.count;
                e.sum += v;
                e.lowest = std::min(e.lowest, v);
                e.highest = std::max(e.highest, v);
            }
            e.last = v;
            e.lastStatus = stored;
            Commit(inst.ch(c));
        }
    }
    // The queue stops near its capacity and all four channels are folded; one drain empties it,
    // and the next finds nothing.
    EXPECT_LE(table.Queued(), 501u);
    EXPECT_EQ(table.FoldedChannels(), 4u);
    EXPECT_EQ(table.DrainQueue(), 0);
    EXPECT_EQ(table.DrainQueue(), -1);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const Expected &e = expected[c];
        const TInUnitV4 *ch = inst.ch(c);
        EXPECT_EQ(ch->Count, e.count);
        EXPECT_EQ(ch->Sum, e.sum);
        EXPECT_EQ(ch->Lowest, e.lowest);
        EXPECT_EQ(ch->Highest, e.highest);
        const TcurrTableData r = Row(c);
        EXPECT_EQ(r.Value, e.last);
        EXPECT_EQ(r.Status, e.lastStatus);
        EXPECT_EQ(r.Count, e.count);
        // The row's average is the counted sum over the counted number, the same as for queued
        // values.
        EXPECT_DOUBLE_EQ(r.Average, e.sum / e.count);
    }
    // The queue works as before once drained: the next value is queued, not folded.
    Store(inst.ch(0), Sec(kPerChannel), 42);
    ASSERT_EQ(table.EnqueueValue(inst.ch(0), 0), 0);
    Commit(inst.ch(0));
    EXPECT_EQ(table.Queued(), 1u);
    EXPECT_EQ(table.FoldedChannels(), 0u);
    table.DrainQueue();
    EXPECT_EQ(Text(0, 2), QStringLiteral("42.00"));
    EXPECT_EQ(inst.ch(0)->Count, expected[0].count + 1);
}

// Stores the value 1 with the given status and updates the error list before the commit. Returns 0
// when a row is added, -1 otherwise.
class ErrorTable : public ::testing::Test {
protected:
    int Feed(TInUnitV4 *c, TDateTime t, std::int32_t status) {
        Store(c, t, 1, status);
        const int r = errors.UpdateErrors(c, 0);
        Commit(c);
        return r;
    }
    TErrorRow Row(int i) const {
        TErrorRow r;
        EXPECT_TRUE(errors.RowAt(i, r));
        return r;
    }
    Installation inst;
    TerrorTableGen errors;
};

// Status 0 opens nothing. The first 5 opens row 0 at Sec(1), and the repeated 5 adds nothing. 7
// closes row 0 at Sec(3) and opens row 1, red, with code 7. The final 0 closes row 1 at Sec(4)
// without a new row, and ActErrorOf still names row 1.
TEST_F(ErrorTable, StatusesZeroFiveSevenZeroGiveTwoRowsClosedInTurn) {
    TInUnitV4 *c = inst.ch(0);
    EXPECT_EQ(Feed(c, Sec(0), 0), -1);
    EXPECT_EQ(Feed(c, Sec(1), 5), 0);
    EXPECT_EQ(Feed(c, Sec(2), 5), -1);
    EXPECT_EQ(Feed(c, Sec(3), 7), 0);
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_EQ(Row(0).End, Sec(3));
    EXPECT_EQ(ErrorCellColour(Row(0), false), TTextColour::WindowText);
    EXPECT_EQ(ErrorCellColour(Row(1), false), TTextColour::Alarm);
    EXPECT_EQ(Row(1).Begin, Sec(3));
    EXPECT_EQ(Row(1).ErrorCode, 7);
    EXPECT_EQ(Feed(c, Sec(4), 0), -1);
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_EQ(Row(1).End, Sec(4));
    EXPECT_EQ(Row(1).Active, 0);
    EXPECT_EQ(Row(0).Begin, Sec(1));
    EXPECT_EQ(errors.ActErrorOf(c->ChannelId()).Row, 1);
}

// Code 5 has a description in the type; 0x21 has none and is shown as its hex code. Alarms are
// listed in the order assigned, and the unknown id 9 gets a message in braces. Row 1 has no alarms
// and, still open, no end date.
TEST_F(ErrorTable, CellsShowDatesNameDescriptionAndAlarms) {
    const_cast<TTypeV4 *>(inst.unit->Type)->AddError(5, 0, QStringLiteral("Sensor open"));
    TalarmsList alarms;
    alarms.AddAlarmWithId(1, QStringLiteral("Siren"), QString());
    alarms.AddAlarmWithId(2, QStringLiteral("Lamp"), QStringLiteral("  Red lamp  "));
    alarms.AddAlarmWithId(3, QStringLiteral("Horn"), QStringLiteral("Loud horn"));
    TInUnitV4 *c = inst.ch(0);
    c->AssignAlarm(5, 1);
    c->AssignAlarm(5, 2);
    c->AssignAlarm(5, 3);
    c->AssignAlarm(5, 9);
    Feed(c, EncodeDateTime(2024, 3, 5, 8, 9, 10), 5);
    Feed(c, EncodeDateTime(2024, 3, 5, 8, 9, 11), 0x21);
    const TErrorRow r = Row(0);
    EXPECT_EQ(ErrorCellText(r, 0, &alarms), QStringLiteral("2024-03-05 08:09:10"));
    EXPECT_EQ(ErrorCellText(r, 1, &alarms), QStringLiteral("2024-03-05 08:09:11"));
    EXPECT_EQ(ErrorCellText(Row(1), 1, &alarms), QString());
    EXPECT_EQ(ErrorCellText(r, 2, &alarms), c->Name + QStringLiteral("  [degC]"));
    EXPECT_EQ(ErrorCellText(r, 3, &alarms), QStringLiteral("Sensor open"));
    EXPECT_EQ(ErrorCellText(Row(1), 3, &alarms), QStringLiteral("Error [0x21]"));
    EXPECT_EQ(ErrorCellText(r, 4, &alarms),
              QStringLiteral("[Siren], [Red lamp], [Horn], [{There is no alarm which ID=9}]"));
    EXPECT_EQ(ErrorCellText(Row(1), 4, &alarms), QString());
}

// ClearErrors drops both the rows and the active error of each channel.
TEST_F(ErrorTable, ReloadedErrorsShowAndALiveEndClosesOnlyTheirOwnRow) {
    Feed(inst.ch(0), Sec(0), 5);
    errors.ClearErrors();
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(errors.ActErrorOf(inst.ch(0)->ChannelId()).Row, -1);

    TDBErrorRow stored;
    stored.Present = 1;
    stored.ChannelId = inst.ch(2)->ChannelId();
    stored.Begin = Sec(-100);
    stored.End = Sec(-50);
    stored.Error = 3;
    errors.RecordHistoricError(stored, inst.ch(2));
    stored.ChannelId = inst.ch(1)->ChannelId();
    stored.End = 0;
    stored.Error = 4;
    errors.RecordHistoricError(stored, inst.ch(1));
    // The rows without Present and without a channel are not added, which leaves two rows: channel
    // 2's closed one and channel 1's open one with code 4.
    stored.Present = 0;
    errors.RecordHistoricError(stored, inst.ch(3));
    errors.RecordHistoricError(TDBErrorRow{1, 99, Sec(0), 0, 1, 1}, nullptr);
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_EQ(Row(0).Active, 0);
    EXPECT_EQ(Row(1).Active, 1);
    EXPECT_EQ(errors.ActErrorOf(inst.ch(1)->ChannelId()).ErrorCode, 4);

    // Channel 1's stored status is 4 before the 0 that follows; that 0 closes only row 1, and the
    // reloaded closed row keeps its end.
    Store(inst.ch(1), Sec(1), 1, 4);
    Commit(inst.ch(1));
    Feed(inst.ch(1), Sec(2), 0);
    EXPECT_EQ(Row(1).End, Sec(2));
    EXPECT_EQ(Row(0).End, Sec(-50));
}

}  // namespace
