// A table slot as text: values with the channel's decimals, limit marks, device errors, the
// report options and quoting for files.

#include "ReportFixtures.h"

#include "model/ValueFormat.h"
#include "reports/ReportCells.h"

using namespace mervalo;
using namespace mervalo::test;

namespace {

// One parameter row: the slot's channel, raw value, status word and report options, whether the
// cell goes into a quoted field, and the expected text and return value.
struct CellCase {
    const char *Name;
    std::int32_t Channel;  // 0: none
    double Value;
    std::int32_t Status;
    std::uint32_t Options;
    bool Quote;
    const char *Text;
    // 0 for a plain number and -1 for any marked slot, whether that is a limit mark, a missing
    // value, a device error or an unknown code.
    int Result;
};

class FormatCellTest : public ::testing::TestWithParam<CellCase> {
protected:
    // Runs once for all cases, so every parameter row shares the root and the error codes added to
    // the channels' type; codes 255 and 77 stay undescribed.
    static void SetUpTestSuite() {
        root = new ReportRoot;
        root->Load();
        // Described codes of the channels' device type.
        auto *type = const_cast<TTypeV4 *>(root->Channel(11)->Unit->Type);
        type->AddError(5, 0, QStringLiteral("Sensor broken"));
        type->AddError(6, 0, QStringLiteral("Out of range"));
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    // Owned by the suite: TearDownTestSuite deletes it and resets the pointer.
    static ReportRoot *root;
};
ReportRoot *FormatCellTest::root = nullptr;

// Status flags as the cases use them: kBelow and kAbove add the limit marks, while kGap or kBit26
// alone leaves the value plain with result 0.
constexpr std::int32_t kBelow = 0x10000000, kAbove = 0x20000000, kGap = 0x08000000, kBit26 = 0x04000000;
constexpr std::int32_t kNoValue = static_cast<std::int32_t>(0x80000000u);

}  // namespace

TEST_P(FormatCellTest, GivesTheTextAndTheMark) {
    const CellCase &c = GetParam();
    // The decimal separator is a process setting that another test switches to a comma, so each
    // case sets the point first.
    SetDecimalSeparator(u'.');
    QString text;
    // Channel 0 in a case passes a null channel; the value then gets two decimals and any status
    // code reads as "[Unknown error]".
    const int result = FormatCell(c.Channel ? root->Channel(c.Channel) : nullptr, c.Value, c.Status, c.Options,
                                  c.Quote, text);
    EXPECT_EQ(text, QString::fromUtf8(c.Text));
    EXPECT_EQ(result, c.Result);
}

// Channel 11: divisor 10 (one decimal); channel 12: divisor 100; their type describes codes 5 and 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatCellTest,
    ::testing::Values(
        CellCase{"plain", 11, 12.34, 0, 0, true, "12.3", 0},
        CellCase{"plain_two_decimals", 12, 3.14159, 0, 0, true, "3.14", 0},
        CellCase{"no_channel_two_decimals", 0, 1.5, 0, 0, false, "1.50", 0},
        CellCase{"gap_bit_is_no_error", 11, 7, kGap, 0, true, "7.0", 0},
        CellCase{"bit_26_is_no_error", 11, 7, kBit26, 0, true, "7.0", 0},
        CellCase{"below_min", 11, 12.3, kBelow, 0, false, "12.3 [<!]", -1},
        CellCase{"below_min_quoted_with_its_mark", 11, 12.3, kBelow, 0, true, "\"12.3 [<!]\"", -1},
        CellCase{"below_min_marks_left_out", 11, 12.3, kBelow, 1, true, "12.3", -1},
        CellCase{"above_max", 11, 95.25, kAbove, 0, true, "\"95.3 [>!]\"", -1},
        CellCase{"above_max_marks_left_out", 11, 95.25, kAbove, 1, false, "95.3", -1},
        CellCase{"no_value", 11, 0, kNoValue, 0, true, "\"???\"", -1},
        CellCase{"no_value_nan", 11, 0, kNoValue, 2, true, "NaN", -1},
        CellCase{"no_answer_status", 11, 0, -1, 0, false, "???", -1},
        CellCase{"no_answer_nan", 11, 0, -1, 2, false, "NaN", -1},
        CellCase{"no_value_wins_over_limit", 11, 50, kNoValue | kAbove, 0, false, "???", -1},
        CellCase{"device_error_described", 11, 0, 5, 0, false, "Sensor broken", -1},
        CellCase{"device_error_quoted", 12, 0, 6, 0, true, "\"Out of range\"", -1},
        CellCase{"device_error_nan", 12, 0, 6, 2, true, "NaN", -1},
        CellCase{"device_error_wins_over_limit", 11, 50, kBelow | 5, 0, false, "Sensor broken", -1},
        CellCase{"code_255_undescribed", 11, 0, 255, 0, false, "???", -1},
        CellCase{"unknown_code", 11, 0, 77, 0, false, "[Unknown error]", -1},
        CellCase{"unknown_code_no_channel", 0, 0, 1, 0, true, "\"[Unknown error]\"", -1}),
    [](const ::testing::TestParamInfo<CellCase> &info) { return std::string(info.param.Name); });

TEST(StatusErrorText, NamesTheSystemCodes) {
    const struct {
        std::int32_t Status;
        const char *Text;
    } cases[] = {{-1, "???"}, {255, "???"}, {-4, "! > MAX"}, {-3, "! < MIN"}, {-2, "ERROR"}, {-7, "[Unknown error]"}};
    for (const auto &c : cases) EXPECT_EQ(StatusErrorText(nullptr, c.Status), QString::fromUtf8(c.Text)) << c.Status;
}

// Uses its own root, so the code 3 description added below leaves the suite's shared type
// untouched.
TEST(FormatCell, WritesTheProcessDecimalSeparatorAndDoublesQuotesInQuotedText) {
    ReportRoot root;
    root.Load();
    SetDecimalSeparator(u',');
    QString text;
    EXPECT_EQ(FormatCell(root.Channel(11), 12.34, 0, 0, true, text), 0);
    EXPECT_EQ(text, QStringLiteral("12,3"));
    // Puts the point back for later tests; EXPECT_EQ does not return on failure, so this runs even
    // when the check above fails.
    SetDecimalSeparator(u'.');

    // A description with quotes reads back as written from a quoted field.
    const_cast<TTypeV4 *>(root.Channel(11)->Unit->Type)->AddError(3, 0, QStringLiteral("Probe \"A\" lost"));
    EXPECT_EQ(FormatCell(root.Channel(11), 0, 3, 0, true, text), -1);
    // In a quoted field each inner quote is doubled and the whole text is wrapped in quotes, so a
    // file reader gets the description back as written.
    EXPECT_EQ(text, QStringLiteral("\"Probe \"\"A\"\" lost\""));
}
