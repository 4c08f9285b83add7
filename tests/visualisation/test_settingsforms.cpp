/*
 * Drives the indicator and shape settings dialogs as a user would. Each test loads props with
 * SetIndicator, SetShape or SetLabel, finds child controls by object name, changes them and
 * presses OK or Cancel. It then compares Preview, Result, ShapeResult, LabelResult or
 * LimitSectorPercent with what it expects, and OK is expected to stay disabled until a control
 * changes. Font choices go through a picker installed with SetFontPicker, which takes the place of
 * the font dialog and gets a callback for live preview. Only the decimal test shows its dialogs
 * and types real keys, after switching the default locale, separator and language, which it
 * restores at its end.
 */
#include "common/DecimalSeparator.h"
#include "common/Translate.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/ColorButton.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/IndSettingsForm.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/ShpSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Looks a child up by type and object name; a missing one records a non-fatal failure naming it
// and yields nullptr.
template <typename T>
T *Find(QWidget &form, const char *name) {
    T *w = form.findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Tests read OK's enabled state as the sign that something changed since loading.
bool OkEnabled(QWidget &form) { return Find<QPushButton>(form, "btnOK")->isEnabled(); }
// Clicking OK is how every test accepts a dialog before reading its results.
void PressOk(QWidget &form) { Find<QPushButton>(form, "btnOK")->click(); }

// Props of the kind with every setting its page edits moved off the default.
TGaugeProps Edited(TObjType kind) {
    // ValueColor and BarColor share one value, as do their backgrounds, because one button per
    // pair sets both (see the colour button test). The tank then overrides its bar colours.
    TGaugeProps g = TGaugeProps::Defaults(kind);
    g.SignalName = QStringLiteral("Flow");
    g.Unit = QStringLiteral("m3/h");
    g.ValueFormat = QStringLiteral("#0.000");
    g.ValueColor = g.BarColor = 0x123456;
    g.ValueBkColor = g.BarBkColor = 0x654321;
    g.Set(goShowValue, false);
    g.Set(goShowUnit, false);
    g.MinWidth = 17;
    g.MinHeight = 23;
    g.Steps = 7;
    g.Substeps = 3;
    // Per-kind fields. The circle meters get size 14, not bold, with the scale line on, which is
    // the combination the size box's large item writes, so it loads and saves unchanged.
    switch (kind) {
    case otTank:
        g.BarColor = 0x00AA00;
        g.BarBkColor = 0x222222;
        g.TankStyle = tsCrater;
        g.CraterWidth = 44;
        g.Width = 130;
        g.Height = 210;
        break;
    case otHMeter: g.ScaleFont.Size = g.UnitFont.Size = 15; break;
    case otVMeter: g.ScaleFont.Size = 13; break;
    case ot120Meter:
    case ot180Meter:
    case ot270Meter:
        g.ScaleFont.Size = 14;
        g.ScaleFont.Bold = false;
        g.ScaleLine = true;
        g.ArrowShape = 6;
        break;
    case otValue: g.ValueFont = MakeVisFont(QStringLiteral("Courier"), 20, false, true, 0x0000FF); break;
    default: break;
    }
    return g;
}

// The name check box of the kind's page.
const char *NameBox(TObjType kind) {
    // The tank's name setting is a checkable group box rather than a check box, and all three
    // circle meters share one page's box.
    switch (kind) {
    case otHBar: return "chbHBarName1Show";
    case otVBar: return "chbVBarName1Show";
    case otThermometer: return "chbTherName1Show";
    case otTank: return "grpTankValue";
    case otHMeter: return "chbHMeterName1Show";
    case otVMeter: return "chbVMeterName1Show";
    case otValue: return "chbValueIndName1Show";
    default: return "chbRMeterName1Show";
    }
}

// Flips a check box or, if none has that name, a checkable group box; two calls restore the
// starting state.
void Toggle(QWidget &form, const char *name) {
    if (auto *c = form.findChild<QCheckBox *>(QLatin1String(name)))
        c->toggle();
    else
        Find<QGroupBox>(form, name)->setChecked(!Find<QGroupBox>(form, name)->isChecked());
}

}  // namespace

// Parameterised over the integer value of each kind from otHBar to otValue.
class IndSettingsKinds : public ::testing::TestWithParam<int> {};

TEST_P(IndSettingsKinds, OkOnlyAfterAChangeAndEverySettingComesBackUnchanged) {
    const auto kind = TObjType(GetParam());
    const TGaugeProps props = Edited(kind);
    TIndSettingsForm form;
    // 7.5 is the limit sector percent handed in, which must come back unchanged after OK.
    form.SetIndicator(props, 7.5);
    EXPECT_FALSE(OkEnabled(form));
    ASSERT_NE(form.Preview(), nullptr);
    EXPECT_EQ(form.Preview()->Kind(), kind);
    EXPECT_EQ(form.Preview()->pos(), QPoint(5, 5));
    // The preview shows the scale's midpoint, not the props' value: a 0 to 100 scale previews 50.
    // It sits at (5, 5) with hints off.
    EXPECT_DOUBLE_EQ(form.Preview()->Props().Value, props.ScaleFrom + (props.ScaleTo - props.ScaleFrom) / 2);
    EXPECT_FALSE(form.Preview()->Props().ShowHints);

    // One toggle must enable OK. Toggling back and accepting must return props equal to those
    // loaded, so every control on the page reads and writes its setting without loss.
    Toggle(form, NameBox(kind));
    EXPECT_TRUE(OkEnabled(form));
    Toggle(form, NameBox(kind));
    PressOk(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Result(), props);
    EXPECT_DOUBLE_EQ(form.LimitSectorPercent(), 7.5);
}

// Range's end is exclusive, hence otValue + 1.
INSTANTIATE_TEST_SUITE_P(SettingsForms, IndSettingsKinds, ::testing::Range(int(otHBar), int(otValue) + 1));

// The 120 and 270 degree meters share one caption; the 180 degree meter is not listed.
TEST(SettingsForms, CaptionAndPageFollowTheKind) {
    const std::pair<TObjType, const char *> rows[] = {
        {otHBar, "Horizontal Bar Settings"},   {otVBar, "Vertical Bar Settings"}, {otThermometer, "Thermometer Settings"},
        {otTank, "Tank Settings"},             {otHMeter, "Horizontal Meter Settings"},
        {otVMeter, "Vertical Meter Settings"}, {ot120Meter, "Circle Meter Settings"},
        {ot270Meter, "Circle Meter Settings"}, {otValue, "Value Settings"}};
    for (const auto &[kind, caption] : rows) {
        TIndSettingsForm form;
        form.SetIndicator(TGaugeProps::Defaults(kind), 0);
        EXPECT_EQ(form.windowTitle(), QLatin1String(caption));
    }
}

// On the vertical bar page the bar colour button also sets the value text colour, and the
// background button sets both backgrounds, clNone included.
TEST(SettingsForms, ColourButtonsSetTheValueTextAndTheBarAlike) {
    TIndSettingsForm form;
    form.SetIndicator(TGaugeProps::Defaults(otVBar), 0);
    Find<TColorButton>(form, "cbtnVBarColor")->Pick(0x0000FF);
    Find<TColorButton>(form, "cbtnVBarBkColor")->Pick(clNone);
    EXPECT_EQ(form.Preview()->Props().BarColor, 0x0000FF);
    PressOk(form);
    EXPECT_EQ(form.Result().ValueColor, 0x0000FF);
    EXPECT_EQ(form.Result().BarColor, 0x0000FF);
    EXPECT_EQ(form.Result().ValueBkColor, clNone);
    EXPECT_EQ(form.Result().BarBkColor, clNone);
}

// With a channel range of 0 to 100 and an expansion of 10 %, the scale grows by 10 at each end, to
// -10 to 110. The sector bounds 83 and 917 equal 1000 × 10 / 120 and 1000 × 110 / 120 rounded,
// which places the channel limits on the widened scale.
TEST(SettingsForms, IndicationExpansionWidensTheScaleUnrounded) {
    TGaugeProps g = TGaugeProps::Defaults(otVMeter);
    ApplyRangeToProps(g, 0, 100, 0);
    TIndSettingsForm form;
    form.SetIndicator(g, 0, TChannelRange{0, 100});
    Find<QDoubleSpinBox>(form, "edtVMeterLimitSectorPercent")->setValue(10);
    const TGaugeProps &preview = form.Preview()->Props();
    EXPECT_DOUBLE_EQ(preview.ScaleFrom, -10);
    EXPECT_DOUBLE_EQ(preview.ScaleTo, 110);
    EXPECT_EQ(preview.Sectors[0].To, 83);
    EXPECT_EQ(preview.Sectors[2].From, 917);
    // At 12.5 % the scale becomes -12.5 to 112.5 exactly, not rounded to a neater bound, while the
    // limits remain 0 and 100.
    Find<QDoubleSpinBox>(form, "edtVMeterLimitSectorPercent")->setValue(12.5);
    PressOk(form);
    EXPECT_DOUBLE_EQ(form.LimitSectorPercent(), 12.5);
    EXPECT_DOUBLE_EQ(form.Result().ScaleFrom, -12.5);
    EXPECT_DOUBLE_EQ(form.Result().ScaleTo, 112.5);
    EXPECT_DOUBLE_EQ(form.Result().LowerLimit, 0);
    EXPECT_DOUBLE_EQ(form.Result().UpperLimit, 100);
}

// The meter size box maps scale font sizes 8, 12 and 14 to items 0, 1 and 2.
TEST(SettingsForms, MeterSizeBoxFromAndToTheScaleFont) {
    struct Row {
        int FontSize;
        int Item;
    };
    for (const Row row : {Row{8, 0}, Row{12, 1}, Row{14, 2}}) {
        TGaugeProps g = TGaugeProps::Defaults(ot180Meter);
        g.ScaleFont.Size = row.FontSize;
        TIndSettingsForm form;
        form.SetIndicator(g, 0);
        EXPECT_EQ(Find<QComboBox>(form, "cbboxRMeterMeterSize")->currentIndex(), row.Item) << row.FontSize;
    }
    // Another size leaves the box as designed; after any change OK takes the box's size.
    TGaugeProps g = TGaugeProps::Defaults(ot120Meter);
    g.ScaleFont.Size = 10;
    TIndSettingsForm form;
    form.SetIndicator(g, 0);
    EXPECT_EQ(Find<QComboBox>(form, "cbboxRMeterMeterSize")->currentIndex(), 0);
    // Any change enables OK, and the arrow box's index is stored as ArrowShape as it stands.
    Find<QComboBox>(form, "cbboxRMeterArrowShape")->setCurrentIndex(3);
    PressOk(form);
    EXPECT_EQ(form.Result().ScaleFont.Size, 8);
    EXPECT_EQ(form.Result().ArrowShape, 3);

    TIndSettingsForm large;
    large.SetIndicator(TGaugeProps::Defaults(ot270Meter), 0);
    // Item 2 writes size 14, bold off and the scale line on together.
    Find<QComboBox>(large, "cbboxRMeterMeterSize")->setCurrentIndex(2);
    PressOk(large);
    EXPECT_EQ(large.Result().ScaleFont.Size, 14);
    EXPECT_FALSE(large.Result().ScaleFont.Bold);
    EXPECT_TRUE(large.Result().ScaleLine);
    // Arrow items are labelled from 1, so index 7 reads Shape 8.
    EXPECT_EQ(Find<QComboBox>(large, "cbboxRMeterArrowShape")->itemText(7), QStringLiteral("Shape 8"));
}

// The style box lists horizontal, vertical, rectangle, round rect, ellipse and crater in that
// order. The crater width box is enabled only for the crater, both on load and after the box
// changes.
TEST(SettingsForms, TankStyleBoxOrderAndCraterWidthOnlyForTheCrater) {
    const std::pair<TTankStyle, int> rows[] = {{tsHorizontal, 0}, {tsVertical, 1}, {tsRectangle, 2},
                                               {tsRoundRect, 3},  {tsEllipse, 4},  {tsCrater, 5}};
    for (const auto &[style, item] : rows) {
        TGaugeProps g = TGaugeProps::Defaults(otTank);
        g.TankStyle = style;
        TIndSettingsForm form;
        form.SetIndicator(g, 0);
        auto *box = Find<QComboBox>(form, "cbboxTankStyle");
        EXPECT_EQ(box->currentIndex(), item) << style;
        EXPECT_EQ(Find<QSpinBox>(form, "edtTankCraterWidth")->isEnabled(), style == tsCrater) << style;
    }
    TIndSettingsForm form;
    form.SetIndicator(TGaugeProps::Defaults(otTank), 0);
    Find<QComboBox>(form, "cbboxTankStyle")->setCurrentIndex(5);
    EXPECT_TRUE(Find<QSpinBox>(form, "edtTankCraterWidth")->isEnabled());
    // Changing the style alone is enough to enable OK.
    EXPECT_TRUE(OkEnabled(form));
    Find<QComboBox>(form, "cbboxTankStyle")->setCurrentIndex(3);
    EXPECT_FALSE(Find<QSpinBox>(form, "edtTankCraterWidth")->isEnabled());
    Find<QSpinBox>(form, "edtTankWidth")->setValue(140);
    PressOk(form);
    EXPECT_EQ(form.Result().TankStyle, tsRoundRect);
    EXPECT_EQ(form.Result().Width, 140);
}

// ValueFormats holds 28 templates in a fixed order, and the editable box lists them all. OK stores
// typed text as it stands, even text outside the list such as "0.0 bar".
TEST(SettingsForms, FormatBoxesOfferTheTemplatesAndTakeTypedText) {
    const QStringList &formats = TVisObjSettingsForm::ValueFormats();
    ASSERT_EQ(formats.size(), 28);
    EXPECT_EQ(formats.first(), QStringLiteral("0"));
    EXPECT_EQ(formats[4], QStringLiteral("#0"));
    EXPECT_EQ(formats[12], QStringLiteral("##0"));
    EXPECT_EQ(formats.last(), QStringLiteral("0000.000"));
    TIndSettingsForm form;
    form.SetIndicator(TGaugeProps::Defaults(otHBar), 0);
    auto *box = Find<QComboBox>(form, "cbboxHBarValueFormat");
    EXPECT_EQ(box->count(), 28);
    box->setEditText(QStringLiteral("0.0 bar"));
    PressOk(form);
    EXPECT_EQ(form.Result().ValueFormat, QStringLiteral("0.0 bar"));
}

TEST(SettingsForms, ValueDisplayFontFromTheFontDialogKeepsItsColour) {
    TGaugeProps g = TGaugeProps::Defaults(otValue);
    g.ValueFont.Color = 0x00FF00;
    TIndSettingsForm form;
    int applied = 0;
    // The picker is handed the current font, bold for a Value default, previews its choice through
    // apply and returns it as accepted.
    form.SetFontPicker([&applied](const QFont &start, const std::function<void(const QFont &)> &apply) {
        EXPECT_TRUE(start.bold());
        QFont f(QStringLiteral("Courier"), 4);
        f.setItalic(true);
        apply(f);
        ++applied;
        return std::optional<QFont>(f);
    });
    form.SetIndicator(g, 0);
    // The button shows the face and point size with a "p" suffix.
    EXPECT_EQ(Find<QPushButton>(form, "btnValueIndFont")->text(), QStringLiteral("Arial, 9p"));
    Find<QPushButton>(form, "btnValueIndFont")->click();
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(OkEnabled(form));
    EXPECT_TRUE(form.Preview()->Props().ValueFont.Italic);
    PressOk(form);
    const TVisFont &f = form.Result().ValueFont;
    EXPECT_TRUE(f.Italic);
    EXPECT_EQ(f.Size, 6);  // the dialog's smallest size
    // The colour comes from the loaded props because QFont carries none, so a picked font never
    // changes it.
    EXPECT_EQ(f.Color, 0x00FF00);
    EXPECT_EQ(Find<QLabel>(form, "lblValueIndFontContainer")->text(), QStringLiteral("%1, 6p").arg(f.Face));
}

// The picker previews a font and then returns nothing, as a cancelled dialog would. The preview
// must go back to the loaded font and OK must stay disabled.
TEST(SettingsForms, CancelledFontDialogRestoresThePreview) {
    TIndSettingsForm form;
    form.SetFontPicker([](const QFont &, const std::function<void(const QFont &)> &apply) {
        apply(QFont(QStringLiteral("Courier"), 30));
        return std::optional<QFont>();
    });
    form.SetIndicator(TGaugeProps::Defaults(otValue), 0);
    Find<QPushButton>(form, "btnValueIndFont")->click();
    EXPECT_EQ(form.Preview()->Props().ValueFont, TGaugeProps::Defaults(otValue).ValueFont);
    EXPECT_FALSE(OkEnabled(form));
}

TEST(SettingsForms, LabelTextAndFont) {
    TShpSettingsForm form;
    form.SetFontPicker([](const QFont &start, const std::function<void(const QFont &)> &) {
        QFont f = start;
        f.setBold(true);
        f.setPointSize(20);
        return std::optional<QFont>(f);
    });
    // The label's default caption is "Label"; clearing it enables OK, and both preview and result
    // show "[]" for the empty caption.
    form.SetLabel(TLabelProps{});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Label Settings"));
    EXPECT_FALSE(OkEnabled(form));
    EXPECT_EQ(Find<QLineEdit>(form, "edtLabelText")->text(), QStringLiteral("Label"));
    Find<QLineEdit>(form, "edtLabelText")->clear();
    EXPECT_TRUE(OkEnabled(form));
    EXPECT_EQ(static_cast<const QLabel *>(form.Preview())->text(), QStringLiteral("[]"));
    Find<QPushButton>(form, "btnLabelFont")->click();
    PressOk(form);
    EXPECT_EQ(form.LabelResult().Caption, QStringLiteral("[]"));
    EXPECT_TRUE(form.LabelResult().Font.Bold);
    // Italic comes back set although the picker only changes bold and size; the colour stays 0.
    EXPECT_TRUE(form.LabelResult().Font.Italic);
    EXPECT_EQ(form.LabelResult().Font.Size, 20);
    EXPECT_EQ(form.LabelResult().Font.Color, 0);
}

// An ellipse loads as item 3 with rounding disabled; choosing item 1 gives stRoundRect and enables
// rounding. Turning the background group off writes clNone to both fill colours.
TEST(SettingsForms, ShapeLoadsAndAppliesEveryControl) {
    TShapeProps s;
    s.PenStyle = psDash;
    s.LineWidth = 3;
    s.FrameColor = 0x0000FF;
    s.Color = 0x00FFFF;
    s.Color2 = 0xFF0000;
    s.Angle = 12.345;
    s.Width = 90;
    s.Height = 40;
    s.Shape = stEllipse;
    s.Rounding = 12;
    TShpSettingsForm form;
    form.SetShape(s);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Shape Settings"));
    EXPECT_FALSE(OkEnabled(form));
    EXPECT_TRUE(Find<QGroupBox>(form, "grpShapeFrame")->isChecked());
    EXPECT_TRUE(Find<QGroupBox>(form, "grpShapeBackground")->isChecked());
    EXPECT_EQ(Find<QComboBox>(form, "cbboxShapeShape")->currentIndex(), 3);
    EXPECT_FALSE(Find<QSpinBox>(form, "edtShapeRounding")->isEnabled());

    Find<QGroupBox>(form, "grpShapeBackground")->setChecked(false);
    Find<QComboBox>(form, "cbboxShapeShape")->setCurrentIndex(1);
    EXPECT_TRUE(Find<QSpinBox>(form, "edtShapeRounding")->isEnabled());
    PressOk(form);
    const TShapeProps &r = form.ShapeResult();
    EXPECT_EQ(r.Color, clNone);
    EXPECT_EQ(r.Color2, clNone);
    EXPECT_EQ(r.PenStyle, psSolid);  // a frame is always solid
    EXPECT_EQ(r.LineWidth, 3);
    EXPECT_EQ(r.FrameColor, 0x0000FF);
    EXPECT_DOUBLE_EQ(r.Angle, 12.345);
    EXPECT_EQ(r.Width, 90);
    EXPECT_EQ(r.Height, 40);
    EXPECT_EQ(r.Shape, stRoundRect);
    EXPECT_EQ(r.Rounding, 12);
}

// With psClear the frame group loads unchecked, and a line shape loads as item 0. Cancel must
// return the shape as loaded despite the angle edit.
TEST(SettingsForms, ShapeWithoutFrameAndOtherFormsShowAsRectangle) {
    TShapeProps s;
    s.PenStyle = psClear;
    s.Shape = stLine;
    TShpSettingsForm form;
    form.SetShape(s);
    EXPECT_FALSE(Find<QGroupBox>(form, "grpShapeFrame")->isChecked());
    EXPECT_FALSE(Find<QGroupBox>(form, "grpShapeBackground")->isChecked());
    EXPECT_EQ(Find<QComboBox>(form, "cbboxShapeShape")->currentIndex(), 0);
    Find<QDoubleSpinBox>(form, "edtShapeAngle")->setValue(45);
    // Cancel leaves the object as it came.
    Find<QPushButton>(form, "btnCancel")->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.ShapeResult(), s);
}

// A decimal typed into a settings form's number box with real keys is read with the
// terminal's separator, whatever the system locale says: "7,5" in German is 7.5, not 75 (the
// system's "," would be digit grouping), and the box shows the value with the chosen separator.
TEST(SettingsForms, DecimalsTypedWithKeysFollowTheTerminalsSeparator) {
    struct Case {
        QLocale System;
        QChar Separator;
        const char *Typed;
        double Read;
        const char *Shown;  // the angle box's text for 12.25
    };
    // Each system locale is paired with the opposite separator, and both "," and "." typed must
    // read 7.5.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), u',', "7,5", 7.5, "12,250"},
        {QLocale(QLocale::English, QLocale::UnitedStates), u',', "7.5", 7.5, "12,250"},  // the keypad's point
        {QLocale(QLocale::German, QLocale::Germany), u'.', "7.5", 7.5, "12.250"},
        {QLocale(QLocale::German, QLocale::Germany), u'.', "7,5", 7.5, "12.250"},
    };
    // The default locale at start is kept so it can be restored after the cases.
    const QLocale system;
    // The German translation is loaded for the run and swapped back to English at the end, along
    // with the '.' separator.
    SelectLanguage(QStringLiteral("de"), QStringLiteral(MERVALO_BIN_DIR "/locale"));
    for (const Case &c : cases) {
        QLocale::setDefault(c.System);
        SetDecimalSeparator(c.Separator);
        TGaugeProps g = TGaugeProps::Defaults(otVMeter);
        ApplyRangeToProps(g, 0, 100, 0);
        TIndSettingsForm form;
        form.SetIndicator(g, 5, TChannelRange{0, 100});
        // Real key events need a visible, exposed window, so each dialog is shown and waited for
        // before typing.
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        auto *box = Find<QDoubleSpinBox>(form, "edtVMeterLimitSectorPercent");
        // The box shows three decimals and a percent suffix, e.g. "5,000 %" with the ','
        // separator.
        EXPECT_EQ(box->text(), QStringLiteral("5") + c.Separator + QStringLiteral("000 %")) << c.Typed;
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // Ctrl+A selects the box's text so the typed string replaces it, and Tab moves focus away
        // so the typed value is taken before it is read.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QLatin1String(c.Typed));
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_DOUBLE_EQ(box->value(), c.Read) << c.Typed << " shown as " << box->text().toStdString();
        PressOk(form);
        EXPECT_DOUBLE_EQ(form.LimitSectorPercent(), c.Read) << c.Typed;

        TShapeProps s;
        s.Angle = 12.25;
        TShpSettingsForm shape;
        shape.SetShape(s);
        shape.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shape));
        auto *angle = Find<QDoubleSpinBox>(shape, "edtShapeAngle");
        EXPECT_EQ(angle->text(), QLatin1String(c.Shown));
        QTest::mouseClick(angle, Qt::LeftButton, {}, angle->rect().center());
        QTest::keyClick(angle, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(angle, QLatin1String(c.Typed));
        QTest::keyClick(angle, Qt::Key_Tab);
        PressOk(shape);
        EXPECT_DOUBLE_EQ(shape.ShapeResult().Angle, c.Read) << c.Typed;
    }
    QLocale::setDefault(system);
    SetDecimalSeparator(u'.');
    SelectLanguage(QStringLiteral("en"), QStringLiteral(MERVALO_BIN_DIR "/locale"));
}
