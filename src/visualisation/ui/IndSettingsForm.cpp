/*
 * Edits one indicator's props through one page of controls per indicator kind and keeps a preview
 * gauge in step with the controls. SetIndicator stores the props as the result, stores the
 * optional channel range and creates the preview. It then shows the page for the props' kind and
 * fills its controls through Load, between SetLoading(true) and SetLoading(false). ApplyToPreview
 * and ApplyToResult both go through Apply, which reads only the page of the props' kind and then
 * applies the range. The preview and the result each keep their own copy of the limit sector
 * percent.
 */
#include "visualisation/ui/IndSettingsForm.h"

#include "common/Translate.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/ColorButton.h"
#include "visualisation/ui/DecimalSpinBox.h"
#include "visualisation/ui/GaugeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace mervalo {

namespace {

// Order of the tank style box.
constexpr std::array<TTankStyle, kTankStyleCount> kTankStyleItems{tsHorizontal, tsVertical, tsRectangle,
                                                                   tsRoundRect,  tsEllipse,  tsCrater};
// Index of tsCrater in kTankStyleItems; it must move with that array.
constexpr int kCraterItem = 5;

// Follows the order of the AddPage calls in BuildPages. The first three values also index FBars,
// which Load and Apply rely on through `page <= pgThermometer`.
enum TPage { pgHBar, pgVBar, pgThermometer, pgTank, pgHMeter, pgVMeter, pgRMeter, pgValueInd };

// Linear search over the six items. A style that is not in the list falls back to item 0, the
// horizontal tank.
int ItemOfTankStyle(TTankStyle style) {
    for (std::size_t i = 0; i < kTankStyleItems.size(); ++i)
        if (kTankStyleItems[i] == style)
            return int(i);
    return 0;
}

// Selects the format by its text, not by an index.
void SetFormat(QComboBox *box, const QString &format) { box->setCurrentText(format); }

}  // namespace

TIndSettingsForm::TIndSettingsForm(QWidget *parent) : TVisObjSettingsForm(parent) {
    BuildPages();
    setMinimumSize(sizeHint());  // resizable, never smaller than laid out
}

void TIndSettingsForm::BuildPages() {
    // Every control reports its edits through Change(); these lambdas connect each new control to
    // it.
    auto changed = [this] { Change(); };
    auto spin = [this](const QString &name, int lo, int hi) { return NewSpinBox(name, lo, hi); };
    auto percent = [&](const QString &name) {
        auto *s = new TDecimalSpinBox;
        s->setObjectName(name);
        s->setRange(0, 100);
        // As many decimals as the file keeps, so an untouched value survives any change.
        s->setDecimals(3);
        s->setSuffix(QStringLiteral(" %"));
        connect(s, &QDoubleSpinBox::valueChanged, this, changed);
        return s;
    };
    auto check = [&](const QString &name, const QString &text) {
        auto *c = new QCheckBox(text);
        c->setObjectName(name);
        connect(c, &QCheckBox::toggled, this, changed);
        return c;
    };
    auto colour = [&](const QString &name, const QString &text, TWinColor automatic) {
        auto *b = new TColorButton(text, automatic);
        b->setObjectName(name);
        connect(b, &TColorButton::ColorChanged, this, changed);
        return b;
    };
    // Every group is titled "Value". Only checkable groups report toggling, so the value display's
    // plain group adds no change signal.
    auto group = [&](const QString &name, bool checkable) {
        auto *g = new QGroupBox(Translate("Value"));
        g->setObjectName(name);
        g->setCheckable(checkable);
        if (checkable)
            connect(g, &QGroupBox::toggled, this, changed);
        return g;
    };
    auto combo = [&](const QString &name, const QStringList &items) {
        auto *c = new QComboBox;
        c->setObjectName(name);
        c->addItems(items);
        connect(c, &QComboBox::currentIndexChanged, this, changed);
        return c;
    };

    // Bars and thermometer share one layout.
    const std::array<const char *, 3> prefixes{"HBar", "VBar", "Ther"};
    const std::array<const char *, 3> pageNames{"pgHBar", "pgVBar", "pgThermometer"};
    // Runs once for each bar page, in FBars order. Object names are built from the prefix, e.g.
    // "cbtnVBarColor" for i == 1.
    for (int i = 0; i < 3; ++i) {
        const QString pre = QLatin1String(prefixes[std::size_t(i)]);
        TBarPage &b = FBars[std::size_t(i)];
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        b.Color = colour(QStringLiteral("cbtn%1Color").arg(pre), Translate("Colour"), clBlack);
        b.BkColor = colour(QStringLiteral("cbtn%1BkColor").arg(pre), Translate("Background Colour"), clWhite);
        form->addRow(b.Color);
        form->addRow(b.BkColor);
        // The horizontal bar edits a minimum width and the others a minimum height; Load and Apply
        // make the same pgHBar choice.
        if (i == 0) {
            b.MinSize = spin(QStringLiteral("edtHBarMinWidth"), 0, 1000);
            form->addRow(Translate("Min width"), b.MinSize);
        } else {
            b.MinSize = spin(QStringLiteral("edt%1MinHeight").arg(pre), 0, 1000);
            form->addRow(Translate("Min height"), b.MinSize);
        }
        // Only the thermometer gets step boxes. On both bar pages Steps and Substeps stay null,
        // which Load and Apply test with `if (b.Steps)`.
        if (i == 2) {
            b.Steps = spin(QStringLiteral("edtTherSteps"), 1, 1000);
            b.Substeps = spin(QStringLiteral("edtTherSubsteps"), 1, 1000);
            form->addRow(Translate("Steps"), b.Steps);
            form->addRow(Translate("Substeps"), b.Substeps);
        }
        b.Value = group(QStringLiteral("grp%1Value").arg(pre), true);
        b.Format = NewFormatBox(QStringLiteral("cbbox%1ValueFormat").arg(pre));
        auto *gl = new QFormLayout(b.Value);
        gl->addRow(Translate("Format"), b.Format);
        form->addRow(b.Value);
        b.Name = check(QStringLiteral("chb%1Name1Show").arg(pre), Translate("Show name"));
        form->addRow(b.Name);
        AddPage(page, QLatin1String(pageNames[std::size_t(i)]));
    }

    {  // tank
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        FTank.Value = group(QStringLiteral("grpTankValue"), true);
        FTank.Format = NewFormatBox(QStringLiteral("cbboxTankValueFormat"));
        FTank.ValueColor = colour(QStringLiteral("cbtnTankValueColor"), Translate("Colour"), clBlack);
        FTank.ValueBkColor = colour(QStringLiteral("cbtnTankValueBkColor"), Translate("Background Colour"), clWhite);
        auto *gl = new QFormLayout(FTank.Value);
        gl->addRow(Translate("Format"), FTank.Format);
        gl->addRow(FTank.ValueColor);
        gl->addRow(FTank.ValueBkColor);
        form->addRow(FTank.Value);
        FTank.Color = colour(QStringLiteral("cbtnTankColor"), Translate("Colour"), 4378879);
        FTank.BkColor = colour(QStringLiteral("cbtnTankBkColor"), Translate("Background Colour"), clBtnFace);
        form->addRow(FTank.Color);
        form->addRow(FTank.BkColor);
        FTank.Style = combo(QStringLiteral("cbboxTankStyle"),
                            {Translate("Horizontal"), Translate("Vertical"), Translate("Rectangle"),
                             Translate("Rounded rectangle"), Translate("Ellipse"), Translate("Crater")});
        form->addRow(Translate("Style"), FTank.Style);
        FTank.CraterWidth = spin(QStringLiteral("edtTankCraterWidth"), 0, 500);
        form->addRow(Translate("Crater width"), FTank.CraterWidth);
        // Crater width only means something for the crater.
        connect(FTank.Style, &QComboBox::currentIndexChanged, this,
                [this](int item) { FTank.CraterWidth->setEnabled(item == kCraterItem); });
        // These write the gauge size into the props. Their lower bound of 1 keeps it positive, so
        // SetProps always resizes to it.
        FTank.Height = spin(QStringLiteral("edtTankHeight"), 1, 1000);
        FTank.Width = spin(QStringLiteral("edtTankWidth"), 1, 1000);
        form->addRow(Translate("Height"), FTank.Height);
        form->addRow(Translate("Width"), FTank.Width);
        AddPage(page, QStringLiteral("pgTank"));
    }

    {  // horizontal meter
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        FHMeter.Steps = spin(QStringLiteral("edtHMeterSteps"), 1, 1000);
        FHMeter.Substeps = spin(QStringLiteral("edtHMeterSubsteps"), 1, 1000);
        FHMeter.FontSize = spin(QStringLiteral("edtHMeterFontSize"), 1, 100);
        FHMeter.Unit = check(QStringLiteral("chbHMeterUnitShow"), Translate("Show unit"));
        FHMeter.Name = check(QStringLiteral("chbHMeterName1Show"), Translate("Show name"));
        FHMeter.Percent = percent(QStringLiteral("edtHMeterLimitSectorPercent"));
        form->addRow(Translate("Steps"), FHMeter.Steps);
        form->addRow(Translate("Substeps"), FHMeter.Substeps);
        form->addRow(Translate("Font size"), FHMeter.FontSize);
        form->addRow(FHMeter.Unit);
        form->addRow(FHMeter.Name);
        form->addRow(Translate("Indication expansion"), FHMeter.Percent);
        AddPage(page, QStringLiteral("pgHMeter"));
    }

    {  // vertical meter
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        FVMeter.Value = group(QStringLiteral("grpVMeterValue"), true);
        FVMeter.Format = NewFormatBox(QStringLiteral("cbboxVMeterValueFormat"));
        FVMeter.ValueColor = colour(QStringLiteral("cbtnVMeterValueColor"), Translate("Colour"), clBlack);
        FVMeter.ValueBkColor = colour(QStringLiteral("cbtnVMeterValueBkColor"), Translate("Background Colour"), clWhite);
        auto *gl = new QFormLayout(FVMeter.Value);
        gl->addRow(Translate("Format"), FVMeter.Format);
        gl->addRow(FVMeter.ValueColor);
        gl->addRow(FVMeter.ValueBkColor);
        form->addRow(FVMeter.Value);
        FVMeter.Steps = spin(QStringLiteral("edtVMeterSteps"), 1, 1000);
        FVMeter.Substeps = spin(QStringLiteral("edtVMeterSubsteps"), 1, 1000);
        FVMeter.FontSize = spin(QStringLiteral("edtVMeterFontSize"), 1, 100);
        FVMeter.Name = check(QStringLiteral("chbVMeterName1Show"), Translate("Show name"));
        FVMeter.Percent = percent(QStringLiteral("edtVMeterLimitSectorPercent"));
        form->addRow(Translate("Steps"), FVMeter.Steps);
        form->addRow(Translate("Substeps"), FVMeter.Substeps);
        form->addRow(Translate("Font size"), FVMeter.FontSize);
        form->addRow(FVMeter.Name);
        form->addRow(Translate("Indication expansion"), FVMeter.Percent);
        AddPage(page, QStringLiteral("pgVMeter"));
    }

    {  // circular meters
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        // The three items index kMeterSizeFonts; Load and Apply translate between them and the
        // scale font.
        FRMeter.Size = combo(QStringLiteral("cbboxRMeterMeterSize"), {Translate("Small"), Translate("Medium"), Translate("Large")});
        QStringList shapes;
        // Shapes are labelled from 1 while the box index, stored as ArrowShape, counts from 0.
        for (int i = 1; i <= kArrowShapeCount; ++i)
            shapes << Translate("Shape %d").replace(QStringLiteral("%d"), QString::number(i));
        FRMeter.Arrow = combo(QStringLiteral("cbboxRMeterArrowShape"), shapes);
        FRMeter.Unit = check(QStringLiteral("chbRMeterUnitShow"), Translate("Show unit"));
        FRMeter.Name = check(QStringLiteral("chbRMeterName1Show"), Translate("Show name"));
        FRMeter.Percent = percent(QStringLiteral("edtRMeterLimitSectorPercent"));
        form->addRow(Translate("Meter size"), FRMeter.Size);
        form->addRow(Translate("Arrow shape"), FRMeter.Arrow);
        form->addRow(FRMeter.Unit);
        form->addRow(FRMeter.Name);
        form->addRow(Translate("Indication expansion"), FRMeter.Percent);
        AddPage(page, QStringLiteral("pgRMeter"));
    }

    {  // value display
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        // Not checkable: the value display always shows its value.
        auto *grp = group(QStringLiteral("grpValueIndValue"), false);
        FValueInd.Format = NewFormatBox(QStringLiteral("cbboxValueIndValueFormat"));
        FValueInd.BkColor = colour(QStringLiteral("cbtnValueIndValueBkColor"), Translate("Background Colour"), clWhite);
        FValueInd.Font = new QPushButton(Translate("Font"));
        FValueInd.Font->setObjectName(QStringLiteral("btnValueIndFont"));
        FValueInd.FontContainer = new QLabel;
        FValueInd.FontContainer->setObjectName(QStringLiteral("lblValueIndFontContainer"));
        auto *gl = new QFormLayout(grp);
        gl->addRow(Translate("Format"), FValueInd.Format);
        gl->addRow(FValueInd.BkColor);
        gl->addRow(FValueInd.Font, FValueInd.FontContainer);
        form->addRow(grp);
        FValueInd.Name = check(QStringLiteral("chbValueIndName1Show"), Translate("Show name"));
        form->addRow(FValueInd.Name);
        // The chosen font is held in FValueIndFont, not in a control with a change signal, so the
        // callback handed to EditFont refreshes the preview itself.
        connect(FValueInd.Font, &QPushButton::clicked, this, [this] {
            EditFont(FValueIndFont, FValueInd.Font, FValueInd.FontContainer, [this] { ApplyToPreview(); });
        });
        AddPage(page, QStringLiteral("pgValueInd"));
    }
}

// Kinds that are not listed, the round meters among them, all map to the round meter page.
int TIndSettingsForm::PageOf(TObjType kind) const {
    switch (kind) {
    case otHBar: return pgHBar;
    case otVBar: return pgVBar;
    case otThermometer: return pgThermometer;
    case otTank: return pgTank;
    case otHMeter: return pgHMeter;
    case otVMeter: return pgVMeter;
    case otValue: return pgValueInd;
    default: return pgRMeter;
    }
}

void TIndSettingsForm::SetIndicator(const TGaugeProps &props, double limitSectorPercent, std::optional<TChannelRange> range) {
    FResult = props;
    FResultPercent = limitSectorPercent;
    FRange = range;

    // Repeated calls replace the preview, and the first call deletes the null pointer, which does
    // nothing.
    delete FPreview;
    TGaugeProps preview = props;
    // The preview shows mid-scale, e.g. ScaleFrom 0 and ScaleTo 200 give 100. ResetMinMax drops
    // extremes recorded from earlier readings, and with ShowHints off the preview shows a tool tip
    // only for a cut-off name.
    preview.Value = preview.ScaleFrom + (preview.ScaleTo - preview.ScaleFrom) / 2;
    ResetMinMax(preview);
    preview.ShowHints = false;
    FPreview = new TGaugeWidget(props.Kind, PreviewArea()->widget());
    FPreview->SetProps(preview);
    FPreview->move(5, 5);
    FPreview->show();
    // The preview gets its own percent, so edits reach FResultPercent only through ApplyToResult.
    FPreviewPercent = limitSectorPercent;

    switch (props.Kind) {
    case otHBar: setWindowTitle(Translate("Horizontal Bar Settings")); break;
    case otVBar: setWindowTitle(Translate("Vertical Bar Settings")); break;
    case otThermometer: setWindowTitle(Translate("Thermometer Settings")); break;
    case otTank: setWindowTitle(Translate("Tank Settings")); break;
    case otHMeter: setWindowTitle(Translate("Horizontal Meter Settings")); break;
    case otVMeter: setWindowTitle(Translate("Vertical Meter Settings")); break;
    case otValue: setWindowTitle(Translate("Value Settings")); break;
    default: setWindowTitle(Translate("Circle Meter Settings")); break;
    }
    ShowPage(PageOf(props.Kind));
    // Load sets many controls, each of which can emit a change signal; it runs inside this loading
    // bracket, and one ApplyToPreview follows.
    SetLoading(true);
    Load(props, limitSectorPercent);
    SetLoading(false);
    ApplyToPreview();
}

void TIndSettingsForm::Load(const TGaugeProps &g, double percent) {
    const int page = PageOf(g.Kind);
    // Bar and thermometer pages share one loader, chosen by their position at the start of TPage.
    if (page <= pgThermometer) {
        TBarPage &b = FBars[std::size_t(page)];
        b.Color->SetColor(g.ValueColor);
        b.BkColor->SetColor(g.ValueBkColor);
        b.MinSize->setValue(page == pgHBar ? g.MinWidth : g.MinHeight);
        if (b.Steps) {
            b.Steps->setValue(g.Steps);
            b.Substeps->setValue(g.Substeps);
        }
        b.Value->setChecked(g.Has(goShowValue));
        SetFormat(b.Format, g.ValueFormat);
        b.Name->setChecked(g.Has(goShowName1));
        return;
    }
    switch (page) {
    case pgTank:
        FTank.Value->setChecked(g.Has(goShowValue));
        SetFormat(FTank.Format, g.ValueFormat);
        FTank.ValueColor->SetColor(g.ValueColor);
        FTank.ValueBkColor->SetColor(g.ValueBkColor);
        FTank.Color->SetColor(g.BarColor);
        FTank.BkColor->SetColor(g.BarBkColor);
        FTank.Style->setCurrentIndex(ItemOfTankStyle(g.TankStyle));
        // Set here because setCurrentIndex emits no currentIndexChanged when the index does not
        // change, so the lambda connected to the style box would not run.
        FTank.CraterWidth->setEnabled(FTank.Style->currentIndex() == kCraterItem);
        FTank.CraterWidth->setValue(g.CraterWidth);
        FTank.Height->setValue(g.Height);
        FTank.Width->setValue(g.Width);
        break;
    case pgHMeter:
        FHMeter.Steps->setValue(g.Steps);
        FHMeter.Substeps->setValue(g.Substeps);
        FHMeter.FontSize->setValue(g.ScaleFont.Size);
        FHMeter.Unit->setChecked(g.Has(goShowUnit));
        FHMeter.Name->setChecked(g.Has(goShowName1));
        FHMeter.Percent->setValue(percent);
        break;
    case pgVMeter:
        FVMeter.Value->setChecked(g.Has(goShowValue));
        SetFormat(FVMeter.Format, g.ValueFormat);
        FVMeter.ValueColor->SetColor(g.ValueColor);
        FVMeter.ValueBkColor->SetColor(g.ValueBkColor);
        FVMeter.Steps->setValue(g.Steps);
        FVMeter.Substeps->setValue(g.Substeps);
        FVMeter.FontSize->setValue(g.ScaleFont.Size);
        FVMeter.Name->setChecked(g.Has(goShowName1));
        FVMeter.Percent->setValue(percent);
        break;
    case pgRMeter:
        // A font size that is none of the box's leaves the box as it is.
        for (std::size_t i = 0; i < kMeterSizeFonts.size(); ++i)
            if (g.ScaleFont.Size == kMeterSizeFonts[i])
                FRMeter.Size->setCurrentIndex(int(i));
        // An out-of-range shape from the props is clamped to the first or last item.
        FRMeter.Arrow->setCurrentIndex(std::clamp(g.ArrowShape, 0, kArrowShapeCount - 1));
        FRMeter.Unit->setChecked(g.Has(goShowUnit));
        FRMeter.Name->setChecked(g.Has(goShowName1));
        FRMeter.Percent->setValue(percent);
        break;
    case pgValueInd:
        SetFormat(FValueInd.Format, g.ValueFormat);
        FValueInd.BkColor->SetColor(g.ValueBkColor);
        // Stored outside any control because EditFont and Apply work on this copy.
        FValueIndFont = g.ValueFont;
        ShowFontOn(FValueIndFont, FValueInd.Font, FValueInd.FontContainer);
        FValueInd.Name->setChecked(g.Has(goShowName1));
        break;
    default: break;
    }
}

void TIndSettingsForm::Apply(TGaugeProps &g, double &percent) const {
    const int page = PageOf(g.Kind);
    if (page <= pgThermometer) {
        // Uses the same position-as-index rule as Load.
        const TBarPage &b = FBars[std::size_t(page)];
        // One button sets the value text and the bar alike, so the file's single pair holds.
        g.ValueColor = g.BarColor = b.Color->Color();
        g.ValueBkColor = g.BarBkColor = b.BkColor->Color();
        (page == pgHBar ? g.MinWidth : g.MinHeight) = b.MinSize->value();
        if (b.Steps) {
            g.Steps = b.Steps->value();
            g.Substeps = b.Substeps->value();
        }
        g.Set(goShowValue, b.Value->isChecked());
        g.ValueFormat = b.Format->currentText();
        g.Set(goShowName1, b.Name->isChecked());
    } else {
        switch (page) {
        case pgTank:
            g.Set(goShowValue, FTank.Value->isChecked());
            g.ValueFormat = FTank.Format->currentText();
            g.ValueColor = FTank.ValueColor->Color();
            g.ValueBkColor = FTank.ValueBkColor->Color();
            g.BarColor = FTank.Color->Color();
            g.BarBkColor = FTank.BkColor->Color();
            // With no selection (index -1) the clamp selects item 0, the horizontal style.
            g.TankStyle = kTankStyleItems[std::size_t(std::clamp(FTank.Style->currentIndex(), 0, kTankStyleCount - 1))];
            g.CraterWidth = FTank.CraterWidth->value();
            g.Height = FTank.Height->value();
            g.Width = FTank.Width->value();
            break;
        case pgHMeter:
            g.Steps = FHMeter.Steps->value();
            g.Substeps = FHMeter.Substeps->value();
            // The horizontal meter's single font size sets both the scale and the unit font; the
            // vertical meter sets only the scale font.
            g.ScaleFont.Size = g.UnitFont.Size = FHMeter.FontSize->value();
            g.Set(goShowUnit, FHMeter.Unit->isChecked());
            g.Set(goShowName1, FHMeter.Name->isChecked());
            percent = FHMeter.Percent->value();
            break;
        case pgVMeter:
            g.Set(goShowValue, FVMeter.Value->isChecked());
            g.ValueFormat = FVMeter.Format->currentText();
            // As on the bar pages, one colour pair sets the value box and the bar alike.
            g.ValueColor = g.BarColor = FVMeter.ValueColor->Color();
            g.ValueBkColor = g.BarBkColor = FVMeter.ValueBkColor->Color();
            g.Steps = FVMeter.Steps->value();
            g.Substeps = FVMeter.Substeps->value();
            g.ScaleFont.Size = FVMeter.FontSize->value();
            g.Set(goShowName1, FVMeter.Name->isChecked());
            percent = FVMeter.Percent->value();
            break;
        case pgRMeter: {
            const int size = FRMeter.Size->currentIndex();
            // With no selection (index -1) the scale settings stay as the props have them. Large
            // (index 2) gives a scale line and plain 14-point text; small and medium give bold 8-
            // or 12-point text without a scale line.
            if (size >= 0) {
                g.ScaleLine = size == 2;
                g.ScaleFont.Size = kMeterSizeFonts[std::size_t(size)];
                g.ScaleFont.Bold = size != 2;
            }
            // Keeps the shape at 0 or more when the arrow box has no selection.
            g.ArrowShape = std::max(0, FRMeter.Arrow->currentIndex());
            g.Set(goShowUnit, FRMeter.Unit->isChecked());
            g.Set(goShowName1, FRMeter.Name->isChecked());
            percent = FRMeter.Percent->value();
            break;
        }
        case pgValueInd:
            g.ValueFormat = FValueInd.Format->currentText();
            g.ValueBkColor = FValueInd.BkColor->Color();
            g.ValueFont = FValueIndFont;
            g.Set(goShowName1, FValueInd.Name->isChecked());
            break;
        default: break;
        }
    }
    // The range comes last so that it works with the percent this page has just set. Bar, tank and
    // value pages leave the percent as it was passed in.
    if (FRange)
        ApplyRangeToProps(g, FRange->Min, FRange->Max, percent);
}

// Starts from the preview's own props, so its current size and mid-scale value carry through into
// the next SetProps.
void TIndSettingsForm::ApplyToPreview() {
    if (!FPreview)
        return;
    TGaugeProps g = FPreview->Props();
    Apply(g, FPreviewPercent);
    FPreview->SetProps(g);
    // The preview sits at (5, 5), so 10 pixels are added for a 5-pixel margin on each side. For
    // example, a 500-pixel-wide gauge gets a 510-pixel-wide area, and anything smaller still gets
    // 400 by 300.
    FPreview->parentWidget()->resize(std::max(400, g.Width + 10), std::max(300, g.Height + 10));
}

// Starts from the props stored by SetIndicator, so fields that no page edits, such as the kind,
// pass through unchanged.
void TIndSettingsForm::ApplyToResult() { Apply(FResult, FResultPercent); }

}  // namespace mervalo
