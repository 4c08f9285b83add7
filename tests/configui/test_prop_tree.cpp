// The property tree's model and value rules without widgets.

#include "configui/PropTreeModel.h"
#include "model/ValueFormat.h"

#include <gtest/gtest.h>

using namespace mervalo;

TEST(PropTree, FloatValuesKeepFiveDecimalsWithoutTrailingZeros) {
    // The separator is a process-wide setting, so it is saved here and restored at the end for the
    // tests that follow.
    const QChar separator = DecimalSeparator();
    SetDecimalSeparator(QLatin1Char('.'));
    const std::pair<double, const char *> cases[] = {
        {2.5, "2.5"}, {3.0, "3"}, {0.000004, "0"}, {0.000006, "0.00001"}, {-1.25, "-1.25"}, {-0.000001, "0"}, {100.0, "100"}};
    for (const auto &[v, text] : cases) EXPECT_EQ(FormatFloatValue(v), QString::fromLatin1(text)) << v;
    // The editor text uses the current separator: "1,50" becomes "1.5" under '.'. Text that is not
    // a number, such as "abc", comes back unchanged.
    EXPECT_EQ(FloatEditorText(QStringLiteral("1,50")), QStringLiteral("1.5"));
    EXPECT_EQ(FloatEditorText(QStringLiteral("abc")), QStringLiteral("abc"));
    SetDecimalSeparator(QLatin1Char(','));
    // Under ',' the grouping space is removed and the point is turned into the comma: "1 000.5"
    // becomes "1000,5".
    EXPECT_EQ(FloatEditorText(QStringLiteral("1 000.5")), QStringLiteral("1000,5"));
    SetDecimalSeparator(separator);
}

TEST(PropTree, CheckedListDropsDownAllItemsBelowSevenElseSix) {
    // Up to six items, every item is shown; from seven items on, the list is capped at six lines.
    EXPECT_EQ(CheckedListDropDownLines(3), 3);
    EXPECT_EQ(CheckedListDropDownLines(6), 6);
    EXPECT_EQ(CheckedListDropDownLines(7), 6);
    EXPECT_EQ(CheckedListDropDownLines(10), 6);
}

TEST(PropTree, BacktickBecomesDegreeSignOnlyInTextKinds) {
    EXPECT_EQ(ReplaceBacktick(QStringLiteral("`C")), QString(QChar(0xB0)) + QLatin1Char('C'));
    // The text-like kinds 1, 2, 3, 7 and 8 take the degree sign. The list, number, date, time,
    // checked-list and read-only kinds leave a backtick alone.
    for (int kind : {1, 2, 3, 7, 8}) EXPECT_TRUE(TakesDegreeSign(kind)) << kind;
    for (int kind : {0, 4, 5, 6, 9, 10, 11}) EXPECT_FALSE(TakesDegreeSign(kind)) << kind;
}

TEST(PropTree, TimeTextsReadBackAndRejectDaysOrGarbage) {
    EXPECT_EQ(TimeText(QTime(1, 30, 45)), QStringLiteral("01:30:45"));
    EXPECT_EQ(TimeFromText(QStringLiteral("01:30:45")), QTime(1, 30, 45));
    // Only a time of day is accepted. "24:00:00" and text that is not a time both give an invalid
    // QTime.
    EXPECT_FALSE(TimeFromText(QStringLiteral("24:00:00")).isValid());
    EXPECT_FALSE(TimeFromText(QStringLiteral("x")).isValid());
}

// The model is given a pointer to cats. Members are destroyed in reverse order, so cats, declared
// first, outlives the model.
class PropTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        cats = {{QStringLiteral("A"),
                 {{kPropText, QStringLiteral("t"), QStringLiteral("Text"), QStringLiteral("Text"), {}},
                  {kPropReadOnly, QStringLiteral("r"), QStringLiteral("Fixed"), QStringLiteral("Fixed"), {}},
                  {kPropMasked, QStringLiteral("secret"), QStringLiteral("Pw"), QStringLiteral("Pw"), {}}}},
                {QStringLiteral("B"), {{kPropDate, QStringLiteral("2001-01-01"), QStringLiteral("Day"), QStringLiteral("Day"), {}}}}};
        // SetCategories comes first, then Rebuild builds the rows from it; only after that is
        // editing allowed.
        model.SetCategories(&cats);
        model.Rebuild();
        model.SetEditingAllowed(true);
    }
    TarrayRootLevel cats;
    TpropTreeModel model;
};

TEST_F(PropTreeModelTest, RowsShowCategoriesSettingsAndMaskedValues) {
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 3);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("B"));
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data().toString(), QStringLiteral("Text"));
    EXPECT_EQ(model.ValueIndex(0, 2).data().toString(), QStringLiteral("****"));
    // A category row and a setting row report different image indexes through ImageIndexRole: 12
    // and 13.
    EXPECT_EQ(model.index(0, 0).data(TpropTreeModel::ImageIndexRole).toInt(), 12);
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data(TpropTreeModel::ImageIndexRole).toInt(), 13);
    // A date row starts with today, the stored value stays until an edit.
    EXPECT_EQ(model.ValueIndex(1, 0).data().toString(), DateText(QDate::currentDate()));
    EXPECT_EQ(cats[1].Settings[0].Value, QStringLiteral("2001-01-01"));
}

TEST_F(PropTreeModelTest, OnlyValueCellsOfEditableKindsOpenWhileAllowed) {
    EXPECT_TRUE(model.CanEdit(model.ValueIndex(0, 0)));
    EXPECT_FALSE(model.CanEdit(model.ValueIndex(0, 1)));  // kind 0
    EXPECT_FALSE(model.CanEdit(model.index(0, 0, model.index(0, 0))));  // name column
    EXPECT_FALSE(model.CanEdit(model.index(0, 1)));  // category row
    model.SetEditingAllowed(false);
    EXPECT_FALSE(model.CanEdit(model.ValueIndex(0, 0)));
}

TEST_F(PropTreeModelTest, AnEditReachesTheCategoriesOnlyWhenTheTextDiffers) {
    int edited = 0;
    QObject::connect(&model, &TpropTreeModel::SettingEdited, [&] { ++edited; });
    // Setting the unchanged text "t" returns false and emits nothing. A different text is written
    // straight into cats, emits SettingEdited once and marks the node Changed.
    EXPECT_FALSE(model.setData(model.ValueIndex(0, 0), QStringLiteral("t")));
    EXPECT_EQ(edited, 0);
    EXPECT_TRUE(model.setData(model.ValueIndex(0, 0), QStringLiteral("new")));
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(cats[0].Settings[0].Value, QStringLiteral("new"));
    EXPECT_TRUE(model.Node(model.ValueIndex(0, 0))->Changed);
}
