// The device tree's contents and buttons and the channel settings' items on the demo
// installation, without widgets: what each sheet shows, what Apply writes into the model and the
// configuration store, and the questions asked on the way.

#include "DemoRoot.h"

#include "configui/DevSetLogic.h"
#include "configui/DevTreeItems.h"
#include "model/AlarmsList.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "model/UnitV4.h"
#include "model/ValueFormat.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Fixture giving each test a freshly loaded demo installation with two alarms added (id 1 "Horn",
// id 2 "Lamp"), and a TDevSetLogic bound to it whose window messages are recorded and whose
// questions take queued answers.
class DemoRoot : public ::testing::Test {
protected:
    void SetUp() override {
        // The decimal separator is global state that several tests switch to ','. Setting it to
        // '.' before loading means each test starts from the point separator.
        SetDecimalSeparator(QLatin1Char('.'));
        root = LoadDemoRoot(types);
        // Tests rely on these ids and on this order. Check lists offer "Horn, Lamp", Lamp's flag
        // carries 2, and the alarm-output sheet has exactly two rows.
        root->Alarms.AddAlarmWithId(1, QStringLiteral("Horn"), QString());
        root->Alarms.AddAlarmWithId(2, QStringLiteral("Lamp"), QString());
        logic.Bind(root.get());
        logic.SetPorts(&port, &dialogs);
    }
    // Puts the point back after tests that switched to the comma, so the next test is not
    // affected.
    void TearDown() override { SetDecimalSeparator(QLatin1Char('.')); }

    // Returns null for an unknown id. Tests use id 2 as a known demo unit without checking.
    TUnitV4 *Unit(std::int32_t id) { return root->Units.FindUnit(id); }
    // The first unit with output channels, and the first with alarm outputs.
    TUnitV4 *UnitWith(bool outputs) {
        // Walks units in list order, skips deleted units, and returns the first whose output list
        // (outputs true) or alarm-output list (outputs false) is non-empty.
        for (const auto &u : root->Units.Units())
            if (!u->Deleted() && (outputs ? !u->OutUnits().empty() : !u->AlarmUnits().empty())) return u.get();
        // Null when no unit qualifies; callers assert against this before using the result.
        return nullptr;
    }

    // Filled by LoadDemoRoot; the loaded units' types point into it.
    TTypeListV4 types;
    // Owns the whole model. Members are destroyed in reverse order, so logic, which holds a
    // pointer to this root, goes first.
    std::unique_ptr<TMainDBParamsV4> root;
    RecordingMainWindowPort port;
    ScriptedUserDialogs dialogs;
    TDevSetLogic logic;
};

// Turns UTF-8 literals into QString for comparing sheet captions and values.
QString T(const char *s) { return QString::fromUtf8(s); }

}  // namespace

TEST_F(DemoRoot, UnitChildrenComeInputsOutputsAlarmOutputsWithDeletedLeftOutAndDisabledGrey) {
    TUnitV4 *unit = UnitWith(true);
    ASSERT_NE(unit, nullptr);
    // Deleting the first input leaves the disabled second input as the first child node.
    unit->InUnits()[0]->Deleted = true;
    // State 1 makes the channel disabled, which shows as grey with a "(disabled)" suffix.
    unit->InUnits()[1]->State = 1;
    const auto children = UnitChildren(*unit);
    // Every input except the deleted one, plus all outputs and alarm outputs; for example 3
    // inputs, 1 output and 0 alarm outputs give 2 + 1 + 0 = 3 children.
    std::size_t expected = unit->InUnits().size() - 1 + unit->OutUnits().size() + unit->AlarmUnits().size();
    ASSERT_EQ(children.size(), expected);
    const TInUnitV4 *disabled = unit->InUnits()[1].get();
    EXPECT_EQ(children[0].Object, disabled);
    EXPECT_EQ(children[0].Text, QStringLiteral("%1 [ %2 ] (disabled)").arg(disabled->Name, disabled->PhUnit));
    EXPECT_TRUE(children[0].Grey);
    // NodeKind never decreases across the children, so inputs, outputs and alarm outputs each come
    // as one block in that order.
    int lastKind = 0;
    for (const auto &c : children) {
        EXPECT_GE(c.NodeKind, lastKind);
        lastKind = c.NodeKind;
    }
    const auto &out = unit->OutUnits()[0];
    const auto outNode = std::find_if(children.begin(), children.end(), [&](auto &c) { return c.Object == out.get(); });
    ASSERT_NE(outNode, children.end());
    // Output nodes show the bare name followed by a single blank.
    EXPECT_EQ(outNode->Text, out->Name + QLatin1Char(' '));
}

TEST_F(DemoRoot, ButtonsFollowTheSelection) {
    TUnitV4 *unit = UnitWith(true);
    ASSERT_NE(unit, nullptr);
    TInUnitV4 *ch = unit->InUnits()[0].get();
    // One selection per row, with the expected Remove and Enable states and the Enable button
    // caption.
    struct Row {
        const char *what;
        void *child;
        bool remove, enable;
        const char *caption;
    } rows[] = {{"unit", nullptr, true, false, "Enable"},
                {"enabled channel", ch, false, true, "Disable"},
                {"output", unit->OutUnits()[0].get(), false, false, "Enable"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A null child selects the unit itself. That allows Remove but not Enable.
        const TDevButtons b = DevButtons(SelectionOf(unit, r.child));
        EXPECT_EQ(b.RemoveEnabled, r.remove);
        EXPECT_EQ(b.EnableEnabled, r.enable);
        EXPECT_EQ(b.EnableCaption, T(r.caption));
    }
    // The first toggle disables the channel and flips the caption back to "Enable"; the second
    // toggle restores it.
    ToggleChannelEnabled(*root, *ch);
    EXPECT_TRUE(ch->IsDisabled());
    EXPECT_EQ(DevButtons(SelectionOf(unit, ch)).EnableCaption, T("Enable"));
    ToggleChannelEnabled(*root, *ch);
    EXPECT_FALSE(ch->IsDisabled());
    // An empty selection offers no Remove.
    EXPECT_EQ(DevButtons({}).RemoveEnabled, false);
}

TEST_F(DemoRoot, RemovingAUnitDeletesItsChannelsAndTakesThemOutOfTheGroups) {
    // Starting from a group member guarantees the removed unit has a channel that is in a group.
    TGroup *group = root->Groups.Items().front().get();
    TInUnitV4 *member = root->Units.FindInUnit(group->Members().front()->ChannelId);
    ASSERT_NE(member, nullptr);
    TUnitV4 *unit = member->Unit;
    const int before = group->MemberCount();
    RemoveUnit(*root, *unit);
    EXPECT_TRUE(unit->Deleted());
    for (const auto &ch : unit->InUnits()) EXPECT_TRUE(ch->Deleted);
    // The group loses members and no longer finds the removed channel.
    EXPECT_LT(group->MemberCount(), before);
    EXPECT_EQ(group->FindMember(member), nullptr);
}

// Table of separator, text and expected result. With ',' a text using only a point still parses as
// 1.5, but mixing "1.000,5" fails. Blanks are dropped, the exponent form is accepted, and empty or
// alphabetic text fails.
TEST(SettingNumbers, BlanksAreRemovedAndOnlyTheProcessSeparatorMarksDecimals) {
    struct Row {
        char sep;
        const char *text;
        bool ok;
        double value;
    } rows[] = {{',', "1 000,5", true, 1000.5}, {',', " -2,25 ", true, -2.25}, {',', "1.5", true, 1.5},
                {'.', "1 000.5", true, 1000.5}, {',', "1.000,5", false, 0},   {'.', "abc", false, 0},
                {'.', "", false, 0},            {'.', "1e3", true, 1000}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        SetDecimalSeparator(QLatin1Char(r.sep));
        // The -1 sentinel is only compared when parsing succeeds; the value left after a failure
        // is not asserted.
        double v = -1;
        EXPECT_EQ(ParseSettingNumber(QString::fromLatin1(r.text), v), r.ok);
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.value);
        }
    }
    SetDecimalSeparator(QLatin1Char(','));
    // Formatting uses the current separator and no grouping blank: 1000.5 gives "1000,5".
    EXPECT_EQ(FormatSettingNumber(1000.5), QStringLiteral("1000,5"));
    // This test has no fixture TearDown, so it restores the point itself.
    SetDecimalSeparator(QLatin1Char('.'));
}

TEST_F(DemoRoot, UnitSheetShowsTypeDateAndAddressAndAppliesTheName) {
    TUnitV4 *unit = Unit(2);
    // An address of -1 is shown as "none".
    unit->MBAddress = -1;
    logic.ShowUnit(unit);
    EXPECT_EQ(logic.ShownKind, TDevSetLogic::ShownUnit);
    EXPECT_EQ(logic.Sheet.Title, T("Physical device properties"));
    EXPECT_EQ(logic.Sheet.Value(T("Device type")), unit->Type->Name);
    EXPECT_EQ(logic.Sheet.Value(T("Inst. date")), QStringLiteral("2021-03-02 08:20:00"));
    EXPECT_EQ(logic.Sheet.Value(T("Address")), T("none"));
    logic.Sheet.SetValue(T("Name"), QStringLiteral("Renamed"));
    EXPECT_TRUE(logic.Apply());
    EXPECT_EQ(unit->Name, QStringLiteral("Renamed"));
    // One store entry for the unit plus one per input and output channel. For example, 3 inputs
    // and 1 output give 5 entries.
    EXPECT_EQ(root->MainDB.Changes().Count(), 1 + unit->InUnits().size() + unit->OutUnits().size());
}

TEST_F(DemoRoot, RepeatedMessageTextsGiveOneSettingThatAssignsEveryCode) {
    TInUnitV4 *ch = Unit(2)->InUnits()[0].get();  // a temperature meter: two texts, four codes each
    ch->AssignAlarm(4, 2);                          // "Sensor break" (second code) -> Lamp
    logic.ShowInput(ch);
    // The third category holds the message settings, one per distinct error text.
    const TPropCategory &messages = logic.Sheet.Categories[2];
    QStringList texts;
    // Collects distinct descriptions in first-seen order, which gives the number of settings
    // expected.
    for (const auto &e : ch->Unit->Type->Errors())
        if (!texts.contains(e->Desc)) texts << e->Desc;
    ASSERT_EQ(messages.Settings.size(), static_cast<std::size_t>(texts.size()));
    const TPropSetting *brk = logic.Sheet.Find(QStringLiteral("Sensor break"));
    ASSERT_NE(brk, nullptr);
    EXPECT_EQ(brk->Kind, kPropCheckList);
    EXPECT_EQ(brk->Choices, (QStringList{QStringLiteral("Horn"), QStringLiteral("Lamp")}));
    // The setting shows the alarms of its first code.
    EXPECT_EQ(brk->Value, QString());
    // Moving Lamp to code 1, the first code of "Sensor break", makes it visible once Revert
    // rebuilds the sheet from the model.
    ch->ClearAlarmLists();
    ch->AssignAlarm(1, 2);
    logic.Revert();
    brk = logic.Sheet.Find(QStringLiteral("Sensor break"));
    EXPECT_EQ(brk->Value, QStringLiteral("Lamp"));
    // The flag for the second choice carries Lamp's id 2 combined with the checked bit.
    EXPECT_EQ(brk->Flags[1], 2 | kChoiceChecked);

    // Checked choices are written as a comma-separated list of alarm names.
    logic.Sheet.SetValue(QStringLiteral("Sensor break"), QStringLiteral("Horn,Lamp"));
    ASSERT_TRUE(logic.Apply());
    // All four codes sharing the text get both alarms. Code 2 belongs to the other text and gets
    // no entry.
    for (std::int32_t code : {1, 4, 16, 64}) {
        SCOPED_TRACE(code);
        ASSERT_NE(ch->AlarmMaker.AlarmsFor(code), nullptr);
        EXPECT_EQ(*ch->AlarmMaker.AlarmsFor(code), (std::vector<std::int32_t>{1, 2}));
    }
    EXPECT_EQ(ch->AlarmMaker.AlarmsFor(2), nullptr);
    // Applying without changes assigns the same again.
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(*ch->AlarmMaker.AlarmsFor(16), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(DemoRoot, InputLimitsWithTheCommaSeparatorAreAppliedStoredAndAnnounced) {
    SetDecimalSeparator(QLatin1Char(','));
    TInUnitV4 *ch = Unit(2)->InUnits()[0].get();
    logic.ShowInput(ch);
    logic.Sheet.SetValue(T("Min value"), QStringLiteral("-0,5"));
    // The blank is removed and the comma marks decimals, giving 1000.5.
    logic.Sheet.SetValue(T("Max value"), QStringLiteral("1 000,5"));
    logic.Sheet.SetValue(T("Unit"), QStringLiteral("K"));
    // Marks the sheet as changed. The port is cleared afterwards, so only the messages sent by
    // Apply are counted.
    logic.SettingsChanged(true);
    port.Clear();
    ASSERT_TRUE(logic.Apply());
    EXPECT_DOUBLE_EQ(ch->Max, 1000.5);
    EXPECT_DOUBLE_EQ(ch->Min, -0.5);
    // After Apply the sheet is reshown, so the value comes back formatted without the blank.
    EXPECT_EQ(logic.Sheet.Value(T("Max value")), QStringLiteral("1000,5"));
    EXPECT_FALSE(logic.Changed);
    const auto msgs = port.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Msg, WM_DEFINITIONS_LOADED);
    EXPECT_EQ(msgs[1].Msg, WM_INSTALL_LIST_CHANGED);
    // The store writes the value with a point and six decimals, whatever separator the UI uses:
    // 1000.5 becomes "1000.500000".
    EXPECT_NE(root->MainDB.Changes().Document().find("max=\"1000.500000\""), std::string::npos);
}

TEST_F(DemoRoot, ABadNumberChangesNothingAndStoresNothing) {
    TInUnitV4 *ch = Unit(2)->InUnits()[0].get();
    const double max = ch->Max;
    logic.ShowInput(ch);
    logic.Sheet.SetValue(T("Name"), QStringLiteral("Renamed"));
    // One unparsable limit makes Apply fail as a whole. The valid name and maximum edits are not
    // applied either.
    logic.Sheet.SetValue(T("Min value"), QStringLiteral("low"));
    logic.Sheet.SetValue(T("Max value"), QStringLiteral("1"));
    // Answers the error box that Apply raises.
    dialogs.QueueAnswer(MB_OK);
    const QString name = ch->Name;
    EXPECT_FALSE(logic.Apply());
    EXPECT_EQ(ch->Name, name);
    EXPECT_DOUBLE_EQ(ch->Max, max);
    // Nothing is recorded in the configuration store after the failed Apply.
    EXPECT_TRUE(root->MainDB.Changes().Empty());
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Icon, TMsgIcon::Error);
}

TEST_F(DemoRoot, DecimalPointIsEditableOnlyWhenProgrammed) {
    TInUnitV4 *ch = Unit(2)->InUnits()[0].get();
    ch->IsProgPoint = false;
    logic.ShowInput(ch);
    EXPECT_EQ(logic.Sheet.Find(T("Decimal point"))->Kind, kPropReadOnly);
    // The read-only value is the template matching the current divisor.
    EXPECT_EQ(logic.Sheet.Value(T("Decimal point")), DivisorToFormat(ch->PointValue));
    const std::int32_t divisor = ch->PointValue;
    // Editing the read-only row still lets Apply succeed, but the divisor is left untouched.
    logic.Sheet.SetValue(T("Decimal point"), QStringLiteral("0.000"));
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(ch->PointValue, divisor);
    ch->IsProgPoint = true;
    logic.ShowInput(ch);
    EXPECT_EQ(logic.Sheet.Find(T("Decimal point"))->Kind, kPropList);
    logic.Sheet.SetValue(T("Decimal point"), QStringLiteral("0.000"));
    ASSERT_TRUE(logic.Apply());
    // The template with three decimals "0.000" sets divisor 1000.
    EXPECT_EQ(ch->PointValue, 1000);
}

// In a comma language the decimal-point template shows (and is offered) with a comma, and the
// chosen template still sets the channel's divisor.
TEST_F(DemoRoot, DecimalPointFollowsTheSeparator) {
    SetDecimalSeparator(QLatin1Char(','));
    TInUnitV4 *ch = Unit(2)->InUnits()[0].get();
    ch->IsProgPoint = true;
    // Divisor 10 means one decimal, shown with a comma as "0,0".
    ch->PointValue = 10;
    logic.ShowInput(ch);
    const TPropSetting *point = logic.Sheet.Find(T("Decimal point"));
    EXPECT_EQ(point->Value, QStringLiteral("0,0"));
    EXPECT_TRUE(point->Choices.contains(QStringLiteral("0,000")));
    EXPECT_FALSE(point->Choices.contains(QStringLiteral("0.000")));
    logic.Sheet.SetValue(T("Decimal point"), QStringLiteral("0,000"));
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(ch->PointValue, 1000);
}

TEST_F(DemoRoot, OutputWhoseSourceIsGoneShowsNoDeviceAndTakesAChosenChannel) {
    TUnitV4 *unit = UnitWith(true);
    ASSERT_NE(unit, nullptr);
    TOutUnitV4 *out = unit->OutUnits()[0].get();
    TInUnitV4 *source = Unit(2)->InUnits()[1].get();
    // Points the output at the second input of unit 2.
    out->InUnitId = source->ChannelId();
    logic.ShowOutput(out);
    // Source choices read "name [physical unit] (channel id)".
    const QString sourceText = QStringLiteral("%1 [%2] (%3)").arg(source->Name, source->PhUnit).arg(source->ChannelId());
    EXPECT_EQ(logic.Sheet.Value(T("Measurement device")), sourceText);
    const TPropSetting *choices = logic.Sheet.Find(T("Measurement device"));
    EXPECT_EQ(choices->Choices.first(), T("(No device)"));

    // Once the source is deleted, the output shows "(No device)" and the deleted channel drops out
    // of the choices.
    source->Deleted = true;
    logic.ShowOutput(out);
    EXPECT_EQ(logic.Sheet.Value(T("Measurement device")), T("(No device)"));
    EXPECT_FALSE(logic.Sheet.Find(T("Measurement device"))->Choices.contains(sourceText));

    TInUnitV4 *other = Unit(2)->InUnits()[2].get();
    logic.Sheet.SetValue(T("Measurement device"),
                         QStringLiteral("%1 [%2] (%3)").arg(other->Name, other->PhUnit).arg(other->ChannelId()));
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(out->InUnitId, other->ChannelId());
    // Text matching no choice leaves the source as it was, and Apply still reports success.
    logic.Sheet.SetValue(T("Measurement device"), QStringLiteral("nothing like it"));
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(out->InUnitId, other->ChannelId());
}

TEST_F(DemoRoot, AlarmOutputRowsDefaultToTheFirstActionAndApplyGivesEveryAlarmAnEntry) {
    TUnitV4 *unit = UnitWith(false);
    ASSERT_NE(unit, nullptr);
    TAlarmUnitV4 *a = unit->AlarmUnits()[0].get();
    ASSERT_GE(a->ValueDescs.size(), 2u);
    // Only Lamp (id 2) gets an entry, set to the second action; Horn has none.
    a->AlarmValues.clear();
    a->AlarmValues[2] = a->ValueDescs[1].first;
    logic.ShowAlarmUnit(a);
    const TPropCategory &rows = logic.Sheet.Categories[1];
    ASSERT_EQ(rows.Settings.size(), 2u);
    EXPECT_EQ(rows.Settings[0].Name, QStringLiteral("Horn"));
    // An alarm with no entry shows the description of the first action.
    EXPECT_EQ(rows.Settings[0].Value, a->ValueDescs[0].second);
    EXPECT_EQ(rows.Settings[1].Value, a->ValueDescs[1].second);
    // Apply writes an entry for every alarm, so Horn gets the first action's value.
    ASSERT_TRUE(logic.Apply());
    EXPECT_EQ(a->AlarmValues.size(), 2u);
    EXPECT_EQ(a->AlarmValues[1], a->ValueDescs[0].first);
    EXPECT_EQ(a->AlarmValues[2], a->ValueDescs[1].first);
}

TEST_F(DemoRoot, PendingChangesAskBeforeAnotherObjectIsShown) {
    TInUnitV4 *first = Unit(2)->InUnits()[0].get();
    TInUnitV4 *second = Unit(2)->InUnits()[1].get();
    const QString name = first->Name;
    struct Row {
        TMsgButton answer;
        bool applied;
    } rows[] = {{MB_NO, false}, {MB_CANCEL, false}, {MB_YES, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(static_cast<int>(r.answer));
        logic.ShowInput(first);
        logic.Sheet.SetValue(T("Name"), QStringLiteral("Edited"));
        logic.SettingsChanged(true);
        // This answer is used by the save question that showing another object raises.
        dialogs.QueueAnswer(r.answer);
        logic.ShowInput(second);
        EXPECT_EQ(logic.InputItem.Channel, second);  // shown in every case
        EXPECT_EQ(logic.Sheet.Value(T("Name")), second->Name);
        EXPECT_EQ(first->Name, r.applied ? QStringLiteral("Edited") : name);
        EXPECT_FALSE(logic.Changed);
    }
    const auto boxes = dialogs.Boxes();
    // One question was asked per row.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].Text, T("Device settings have been changed. Do you want to save changes?"));
    EXPECT_EQ(boxes[0].Buttons, MB_YES | MB_NO | MB_CANCEL);
    // Without changes nothing is asked.
    logic.ShowInput(first);
    EXPECT_EQ(dialogs.Boxes().size(), 3u);
}
