/*
 * Checks the value-format helpers in three groups. The first is the mapping between a divisor and
 * a format template with its number of decimals, where the powers of ten from 1 to 1000000000 have
 * their own templates and any other divisor acts as 100. The second is axis scaling, which widens
 * a range and picks bounds, step and label template. The third is FormatFloat, which uses a
 * decimal separator set process-wide by SetDecimalSeparator, so tests that change it set it back
 * to '.'.
 */
#include "model/ValueFormat.h"

#include <gtest/gtest.h>

using namespace mervalo;

// One row: a divisor, the template expected for it and the number of decimals.
struct DivisorCase {
    std::int32_t Divisor;
    const char *Format;
    int Decimals;
};

class DivisorMapping : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(DivisorMapping, GivesTemplateAndDecimals) {
    const DivisorCase &c = GetParam();
    EXPECT_EQ(DivisorToFormat(c.Divisor), QString::fromLatin1(c.Format));
    EXPECT_EQ(DivisorToDecimals(c.Divisor), c.Decimals);
}

// The last four cases are not powers of ten in the table (or not positive), so each gives the
// template and decimals of 100.
INSTANTIATE_TEST_SUITE_P(Table, DivisorMapping,
                         ::testing::Values(DivisorCase{1, "0", 0}, DivisorCase{10, "0.0", 1},
                                           DivisorCase{100, "0.00", 2}, DivisorCase{10000, "0.0000", 4},
                                           DivisorCase{1000000000, "0.000000000", 9},
                                           // Outside the table: behaves as 100.
                                           DivisorCase{7, "0.00", 2}, DivisorCase{0, "0.00", 2},
                                           DivisorCase{-10, "0.00", 2}, DivisorCase{1001, "0.00", 2}));

// Only an exact table template maps back. An extra '#', a trailing space, a comma, an empty text
// or ten decimals all give 100.
TEST(ValueFormat, TemplateToDivisorComparesExactly) {
    const struct {
        const char *Format;
        std::int32_t Divisor;
    } cases[] = {{"0", 1},           {"0.0", 10},      {"0.000", 1000}, {"0.000000000", 1000000000},
                 {"#0.0", 100},      {"0.0 ", 100},    {"0,0", 100},    {"", 100},
                 {"0.0000000000", 100}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatToDivisor(QString::fromLatin1(c.Format)), c.Divisor) << c.Format;
}

TEST(ValueFormat, EveryTableTemplateRoundTripsToItsDivisor) {
    // Steps through 1, 10 … 1000000000. The break comes before d *= 10 would go past the int32
    // range.
    for (std::int32_t d = 1; d <= 1000000000; d *= 10) {
        EXPECT_EQ(FormatToDivisor(DivisorToFormat(d)), d);
        if (d == 1000000000)
            break;
    }
}

struct AxisCase {
    double Lo, Hi;
    double Min, Max, Step;
    const char *Format;
};

class AxisScaling : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisScaling, PicksBoundsStepAndLabels) {
    const AxisCase &c = GetParam();
    // Trace of the {0, 100} row: a 3% margin on each end gives -3 and 103, a span of 106, which
    // lies in [100, 200), so the step is 20.
    const TAxisScale s = ScaleAxis(c.Lo, c.Hi);
    EXPECT_NEAR(s.Min, c.Min, 1e-9);
    EXPECT_NEAR(s.Max, c.Max, 1e-9);
    EXPECT_NEAR(s.Step, c.Step, 1e-12);
    EXPECT_EQ(s.LabelFormat, QString::fromLatin1(c.Format));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AxisScaling,
    ::testing::Values(
        // Equal ends: margin 0.5, span 1 -> step 0.2.
        AxisCase{20, 20, 19.5, 20.5, 0.2, "###0.0"},
        // Span 106: [g, 2g) with g = 100 -> step 20.
        AxisCase{0, 100, -3, 103, 20, "###0.###"},
        AxisCase{-50, 50, -53, 53, 20, "###0.###"},
        // Span 10.6: g = 10 -> step 2.
        AxisCase{0, 10, -0.3, 10.3, 2, "###0.###"},
        // Span 3.18: [2g, 5g) -> step 0.5.
        AxisCase{0, 3, -0.09, 3.09, 0.5, "###0.0"},
        // Span 7.42: [5g, 10g) -> step 1.
        AxisCase{0, 7, -0.21, 7.21, 1, "###0.0"},
        // One and two decades down: one more decimal each.
        AxisCase{0, 0.1, -0.003, 0.103, 0.02, "###0.00"},
        AxisCase{0, 0.05, -0.0015, 0.0515, 0.01, "###0.000"},
        // Large values.
        AxisCase{1000, 9000, 760, 9240, 1000, "###0.###"}));

// Numbers look the same before and after a chart was scaled, with either separator.
TEST(ValueFormat, AxisScalingLeavesTheChosenSeparatorAlone) {
    // Both separators are checked, since the separator is shared state that scaling must not
    // change.
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        SetDecimalSeparator(separator);
        const QString before = FormatFloat(QStringLiteral("0.00"), 3.14159);
        const TAxisScale s = ScaleAxis(0.01, 0.02);
        EXPECT_EQ(s.LabelFormat, QStringLiteral("###0.000"));
        EXPECT_EQ(DecimalSeparator(), separator);
        EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 3.14159), before);
        EXPECT_EQ(FormatFloat(s.LabelFormat, 0.015), QStringLiteral("0") + separator + QStringLiteral("015"));
    }
    // Puts back the default so later tests format with '.'.
    SetDecimalSeparator(u'.');
}

TEST(ValueFormat, AxisScalingOfNonFiniteInputDoesNotBreak) {
    // An infinite end must still give a label template.
    const TAxisScale s = ScaleAxis(0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.LabelFormat, QStringLiteral("###0.0"));
}

TEST(ValueFormat, FormatFloatFollowsTemplates) {
    SetDecimalSeparator(u'.');
    const struct {
        const char *Format;
        double Value;
        const char *Text;
    } cases[] = {
        {"0.00", 3.14159, "3.14"},   {"0.00", -2.5, "-2.50"},  {"0", 1234.4, "1234"},
        {"0", -0.4, "0"},            {"###0.###", 2.5, "2.5"}, {"###0.###", 100, "100"},
        {"###0.0", 0, "0.0"},        {"#.##", 0.5, ".5"},      {"000", 7, "007"},
        {"0.0 °C", 21.26, "21.3 °C"}, {"0.000", 1e6, "1000000.000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.Format), c.Value), QString::fromUtf8(c.Text)) << c.Format;
    // A NaN value gives "NAN" whatever the template.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.0"), std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
}
