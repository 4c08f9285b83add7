/*
 * Tests the value types of the visualisation layer. It checks that object kinds, pen styles and
 * shape types turn into names and back, and that Windows colour integers convert to and from RGB.
 * It also checks the eight-field comma-separated font text and the default properties of each
 * gauge kind, label and shape. Each test builds values through the functions under test and
 * compares them with literal strings and numbers, so these expectations pin down the stored
 * formats.
 */
#include "visualisation/VisTypes.h"

#include <gtest/gtest.h>

using namespace mervalo;

TEST(VisTypes, KindNamesRoundTripAndRejectOthers) {
    // Walks every enum value from 0 to kObjTypeCount-1, so a kind without a name, or with a name
    // that does not parse back to the same kind, fails here.
    for (int k = 0; k < kObjTypeCount; ++k) {
        const auto kind = static_cast<TObjType>(k);
        const QString name = ObjTypeName(kind);
        ASSERT_FALSE(name.isEmpty()) << k;
        EXPECT_EQ(ObjTypeFromName(name), kind) << name.toStdString();
    }
    EXPECT_EQ(ObjTypeName(otVMeter), QStringLiteral("otVMeter"));
    EXPECT_EQ(ObjTypeName(ot270Meter), QStringLiteral("ot270Meter"));
    // Parsing is exact. A case difference, a trailing blank, a numeric value or an unknown name
    // each give an empty optional rather than a fallback kind.
    for (const char *bad : {"", "otvmeter", "otVMeter ", "6", "otUnknown"})
        EXPECT_FALSE(ObjTypeFromName(QLatin1String(bad)).has_value()) << bad;
    // IsIndicatorKind is true for gauge kinds such as bars and value displays, and false for
    // labels and for otNONE.
    EXPECT_TRUE(IsIndicatorKind(otHBar));
    EXPECT_TRUE(IsIndicatorKind(otValue));
    EXPECT_FALSE(IsIndicatorKind(otLabel));
    EXPECT_FALSE(IsIndicatorKind(otNONE));
}

TEST(VisTypes, PenStyleAndShapeNamesRoundTrip) {
    for (int i = 0; i < kPenStyleCount; ++i)
        EXPECT_EQ(PenStyleFromName(PenStyleName(TPenStyle(i))), TPenStyle(i));
    for (int i = 0; i < kShapeTypeCount; ++i)
        EXPECT_EQ(ShapeTypeFromName(ShapeTypeName(TShapeType(i))), TShapeType(i));
    EXPECT_EQ(PenStyleName(psClear), QStringLiteral("psClear"));
    EXPECT_EQ(ShapeTypeName(stRoundSquare), QStringLiteral("stRoundSquare"));
    EXPECT_FALSE(PenStyleFromName(QStringLiteral("psNone")).has_value());
    EXPECT_FALSE(ShapeTypeFromName(QStringLiteral("stHexagon")).has_value());
}

TEST(VisTypes, WindowsColourValuesAreBlueGreenRed) {
    // A Windows colour stores blue in the high byte and red in the low byte. So 0xFF8000 (blue FF,
    // green 80, red 00) becomes RGB 0x0080FF.
    EXPECT_EQ(WinColorToRgb(0xFF8000), 0x0080FFu);
    EXPECT_EQ(WinColorToRgb(65280), 0x00FF00u);
    // 4378879 is 0x42D0FF in Windows order, giving RGB 0xFFD042, and RgbToWinColor(0xFF, 0xD0,
    // 0x42) turns it back into 4378879.
    EXPECT_EQ(WinColorToRgb(4378879), 0xFFD042u);
    EXPECT_EQ(RgbToWinColor(0xFF, 0xD0, 0x42), 4378879);
    EXPECT_EQ(RgbToWinColor(0, 0x80, 0xFF), 0xFF8000);
    // clNone and system colours have no fixed RGB value, so the conversion returns an empty
    // optional for them.
    EXPECT_FALSE(WinColorToRgb(clNone).has_value());
    EXPECT_FALSE(WinColorToRgb(clWindowText).has_value());
    // These literal values also appear in the stored font texts below, such as
    // "Arial,7,B,,,,1,-16777208", so they must not change.
    EXPECT_EQ(clWindowText, -16777208);
    EXPECT_EQ(clNone, 536870911);
    EXPECT_TRUE(IsSystemColor(clHighlight));
    EXPECT_EQ(SystemColorIndex(clHighlight), 13);
}

// One parameter row: the expected font text and the TVisFont that must match it in both
// directions.
struct FontCase {
    const char *Text;
    TVisFont Font;
};

class FontString : public ::testing::TestWithParam<FontCase> {};

// Each row is checked both ways: ToString must produce the text, and FromString must rebuild an
// equal font.
TEST_P(FontString, WritesAndReadsTheEightParts) {
    const FontCase &c = GetParam();
    EXPECT_EQ(c.Font.ToString(), QLatin1String(c.Text));
    const auto read = TVisFont::FromString(QLatin1String(c.Text));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.Font);
}

// Arguments follow the order of the text fields: face, size, bold, italic, underline, strike-out,
// charset, colour.
TVisFont FontOf(const char *face, int size, bool b, bool i, bool u, bool s, int charset, TWinColor color) {
    TVisFont f;
    f.Face = QLatin1String(face);
    f.Size = size;
    f.Bold = b;
    f.Italic = i;
    f.Underline = u;
    f.StrikeOut = s;
    f.Charset = charset;
    f.Color = color;
    return f;
}

// Each flag is written as its letter B, I, U or S, or left empty. Charset and colour are decimal
// integers, and the colour may be negative (a system colour) or clNone.
INSTANTIATE_TEST_SUITE_P(
    VisTypes, FontString,
    ::testing::Values(FontCase{"Times New Roman,16,,I,,,1,0", FontOf("Times New Roman", 16, false, true, false, false, 1, 0)},
                      FontCase{"Arial,7,B,,,,1,-16777208", FontOf("Arial", 7, true, false, false, false, 1, clWindowText)},
                      FontCase{"Courier,9,B,I,U,S,238,255", FontOf("Courier", 9, true, true, true, true, 238, 255)},
                      FontCase{"Arial,10,,,,,0,536870911", FontOf("Arial", 10, false, false, false, false, 0, clNone)}));

TEST(VisTypes, FontStringDropsQuotesAndRejectsDamagedText) {
    // Double and single quotes are dropped from the face on writing, so "\"Bob's\" Sans" comes out
    // as "Bobs Sans".
    TVisFont f = FontOf("\"Bob's\" Sans", 12, false, false, false, false, 1, 0);
    EXPECT_EQ(f.ToString(), QStringLiteral("Bobs Sans,12,,,,,1,0"));
    // These are rejected: empty text, fewer than eight fields, a non-numeric size or charset, and
    // an empty colour field.
    for (const char *bad : {"", "Arial,8,B", "Arial,x,,,,,1,0", "Arial,8,,,,,one,0", "Arial,8,,,,,1,"})
        EXPECT_FALSE(TVisFont::FromString(QLatin1String(bad)).has_value()) << bad;
    // Surplus commas belong to the face name.
    const auto odd = TVisFont::FromString(QStringLiteral("A,B,9,,,,,1,0"));
    ASSERT_TRUE(odd.has_value());
    // "A,B,9,,,,,1,0" splits into nine fields. The last seven are size 9, four empty flags,
    // charset 1 and colour 0, which leaves "A,B" for the face.
    EXPECT_EQ(odd->Face, QStringLiteral("A,B"));
    EXPECT_EQ(odd->Size, 9);
}

TEST(VisTypes, EveryGaugeStartsUnboundWithTheCommonDefaults) {
    // Assumes the indicator kinds lie in the contiguous enum range otHBar..otValue.
    for (int k = otHBar; k <= otValue; ++k) {
        const TGaugeProps p = TGaugeProps::Defaults(TObjType(k));
        // Tags every failure with the kind number, since the assertions in the loop carry no
        // message of their own.
        SCOPED_TRACE(k);
        EXPECT_EQ(p.Kind, k);
        EXPECT_EQ(p.SignalName, QStringLiteral("Device"));
        EXPECT_TRUE(p.Unit.isEmpty());
        EXPECT_TRUE(p.ShowHints);
        EXPECT_EQ(p.LabelFont.Face, QStringLiteral("Arial"));
        EXPECT_TRUE(p.LabelFont.Bold);
        // Tank is the one kind here whose label font is 8 points; every other kind in the range
        // uses 7.
        EXPECT_EQ(p.LabelFont.Size, k == otTank ? 8 : 7);
        // The three sectors split 0..1000 at 200 and 800. The first two colours, 0xFF8000 and
        // 65280, are RGB 0x0080FF and 0x00FF00.
        EXPECT_EQ(p.Sectors[0].From, 0);
        EXPECT_EQ(p.Sectors[0].To, 200);
        EXPECT_EQ(p.Sectors[0].Color, 0xFF8000);
        EXPECT_EQ(p.Sectors[1].From, 200);
        EXPECT_EQ(p.Sectors[1].To, 800);
        EXPECT_EQ(p.Sectors[1].Color, 65280);
        EXPECT_EQ(p.Sectors[2].From, 800);
        EXPECT_EQ(p.Sectors[2].To, 1000);
        EXPECT_GT(p.Width, 0);
        EXPECT_GT(p.Height, 0);
    }
}

// Each block checks how one group of kinds differs from the common defaults: bars, thermometer,
// tank, linear meters and dial meters.
TEST(VisTypes, KindDefaults) {
    const TGaugeProps bar = TGaugeProps::Defaults(otHBar);
    EXPECT_EQ(bar.ValueFont, MakeVisFont(QStringLiteral("Arial"), 9, true));
    EXPECT_EQ(bar.ValueBevel.Width, 1);

    const TGaugeProps therm = TGaugeProps::Defaults(otThermometer);
    EXPECT_EQ(therm.MinWidth, 4);
    EXPECT_EQ(therm.ValueBevel.Style, bsRaised);
    EXPECT_TRUE(therm.ScaleFont.Bold);

    const TGaugeProps tank = TGaugeProps::Defaults(otTank);
    EXPECT_EQ(tank.ValueBevel.Color, 0);
    EXPECT_EQ(tank.ValueBevel.Style, bsRaised);
    EXPECT_EQ(tank.ValueBevel.Width, 1);
    EXPECT_EQ(tank.LabelFont.Color, 0xFFFFFF);
    EXPECT_EQ(tank.UnitFont.Color, 0);
    EXPECT_EQ(tank.BarColor, 4378879);

    for (TObjType k : {otHMeter, otVMeter}) {
        const TGaugeProps m = TGaugeProps::Defaults(k);
        EXPECT_EQ(m.LabelFont.Color, clWindowText);
        // Compares the whole inner bevel at once, so a change to any of its fields fails here.
        EXPECT_EQ(m.InnerBevel, (TBevel{bsLowered, 0, 2, clBtnFace, 0xFFFFFF, 14215660}));
        EXPECT_EQ(m.OuterBevel.Style, bsRaised);
        EXPECT_EQ(m.OuterBevel.Spacing, 3);
        EXPECT_EQ(m.OuterBevel.Width, 1);
        EXPECT_EQ(m.PointerColor, 0xFFFF);
        EXPECT_EQ(m.ScaleFont.Size, 11);
        EXPECT_TRUE(m.ScaleFont.Bold);
    }
    EXPECT_EQ(TGaugeProps::Defaults(otHMeter).UnitFont, MakeVisFont(QStringLiteral("Arial"), 11, true));
    EXPECT_EQ(TGaugeProps::Defaults(otVMeter).ValueFont, MakeVisFont(QStringLiteral("Arial"), 9, true));

    // ot270Meter has 10 steps and 5 substeps; ot120Meter and ot180Meter have 5 and 2.
    for (TObjType k : {ot120Meter, ot180Meter, ot270Meter}) {
        const TGaugeProps m = TGaugeProps::Defaults(k);
        EXPECT_EQ(m.ArrowShape, 1);
        EXPECT_EQ(m.PointerColor, 0xFFFF);
        EXPECT_FALSE(m.ScaleLine);
        EXPECT_EQ(m.ScaleFont.Size, 8);
        EXPECT_TRUE(m.ScaleFont.Bold);
        EXPECT_EQ(m.Steps, k == ot270Meter ? 10 : 5);
        EXPECT_EQ(m.Substeps, k == ot270Meter ? 5 : 2);
    }
}

TEST(VisTypes, NewLabelAndShapeDefaults) {
    // Labels and shapes take their defaults from plain construction, not from a Defaults()
    // factory.
    const TLabelProps label;
    EXPECT_TRUE(label.Transparent);
    EXPECT_EQ(label.Caption, QStringLiteral("Label"));
    // Matches the first font text row above.
    EXPECT_EQ(label.Font.ToString(), QStringLiteral("Times New Roman,16,,I,,,1,0"));
    const TShapeProps shape;
    EXPECT_TRUE(shape.AutoSize);
    EXPECT_EQ(shape.Color, clNone);
    EXPECT_EQ(shape.Color2, clNone);
    EXPECT_EQ(shape.Rounding, 30);
}
