/*
 * One dialog edits either a label or a shape. SetLabel or SetShape records the kind and props,
 * replaces the preview widget with one of that kind, shows the matching page and loads its
 * controls. Control edits call Change(). Font edits refresh the preview through ApplyToPreview,
 * which copies the controls onto the preview's props. ApplyToResult writes the controls into
 * FLabel or FShape according to FKind.
 */
#include "visualisation/ui/ShpSettingsForm.h"

#include "common/Translate.h"
#include "visualisation/ui/ColorButton.h"
#include "visualisation/ui/DecimalSpinBox.h"
#include "visualisation/ui/ShapeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <array>

namespace mervalo {

namespace {

// Order of the shape box.
constexpr std::array<TShapeType, 6> kShapeItems{stRectangle, stRoundRect, stCircle, stEllipse, stTriangle, stStar};
// Index of stRoundRect in kShapeItems; the rounding box is enabled only for this item.
constexpr int kRoundRectItem = 1;

// The values follow the order in which BuildPages adds the pages: label first, then shape.
enum TShapeFormPage { pgLabel, pgShape };

// Example: stSquare or stLine finds no item and shows as Rectangle. ApplyShape then writes
// stRectangle back.
int ItemOfShape(TShapeType shape) {
    for (std::size_t i = 0; i < kShapeItems.size(); ++i)
        if (kShapeItems[i] == shape)
            return int(i);
    return 0;  // other forms show as a rectangle
}

}  // namespace

TShpSettingsForm::TShpSettingsForm(QWidget *parent) : TVisObjSettingsForm(parent) {
    setWindowTitle(Translate("Shape Settings"));
    BuildPages();
    setMinimumSize(sizeHint());  // resizable, never smaller than laid out
}

void TShpSettingsForm::BuildPages() {
    auto changed = [this] { Change(); };
    auto spin = [this](const QString &name, int lo, int hi) { return NewSpinBox(name, lo, hi); };

    {  // label
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        FText = new QLineEdit;
        FText->setObjectName(QStringLiteral("edtLabelText"));
        connect(FText, &QLineEdit::textChanged, this, changed);
        form->addRow(Translate("Text"), FText);
        FFontButton = new QPushButton(Translate("Font"));
        FFontButton->setObjectName(QStringLiteral("btnLabelFont"));
        FFontContainer = new QLabel;
        FFontContainer->setObjectName(QStringLiteral("lblLabelFontContainer"));
        form->addRow(FFontButton, FFontContainer);
        connect(FFontButton, &QPushButton::clicked, this,
                [this] { EditFont(FLabelFont, FFontButton, FFontContainer, [this] { ApplyToPreview(); }); });
        AddPage(page, QStringLiteral("pgLabel"));
    }

    {  // shape
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        FFrame = new QGroupBox(Translate("Frame"));
        FFrame->setObjectName(QStringLiteral("grpShapeFrame"));
        FFrame->setCheckable(true);
        connect(FFrame, &QGroupBox::toggled, this, changed);
        FFrameColor = new TColorButton(Translate("Colour"), clBlack);
        FFrameColor->setObjectName(QStringLiteral("cbtnShapeFrameColor"));
        connect(FFrameColor, &TColorButton::ColorChanged, this, changed);
        FLineWidth = spin(QStringLiteral("edtShapeLineWidth"), 1, 100);
        auto *fl = new QFormLayout(FFrame);
        fl->addRow(FFrameColor);
        fl->addRow(Translate("Line width"), FLineWidth);
        form->addRow(FFrame);

        FBackground = new QGroupBox(Translate("Background"));
        FBackground->setObjectName(QStringLiteral("grpShapeBackground"));
        FBackground->setCheckable(true);
        connect(FBackground, &QGroupBox::toggled, this, changed);
        FFillColor = new TColorButton(Translate("Colour"), clWhite);
        FFillColor->setObjectName(QStringLiteral("cbtnShapeColor"));
        connect(FFillColor, &TColorButton::ColorChanged, this, changed);
        auto *bl = new QFormLayout(FBackground);
        bl->addRow(FFillColor);
        form->addRow(FBackground);

        FAngle = new TDecimalSpinBox;
        FAngle->setObjectName(QStringLiteral("edtShapeAngle"));
        FAngle->setRange(0, 360);
        FAngle->setDecimals(3);
        connect(FAngle, &QDoubleSpinBox::valueChanged, this, changed);
        form->addRow(Translate("Rotation angle"), FAngle);
        FHeight = spin(QStringLiteral("edtShapeHeight"), 1, 10000);
        FWidth = spin(QStringLiteral("edtShapeWidth"), 1, 10000);
        form->addRow(Translate("Height"), FHeight);
        form->addRow(Translate("Width"), FWidth);
        FShapeBox = new QComboBox;
        FShapeBox->setObjectName(QStringLiteral("cbboxShapeShape"));
        // The item order must match kShapeItems, because the current index is used directly as an
        // index into it.
        FShapeBox->addItems({Translate("Rectangle"), Translate("Rounded rectangle"), Translate("Circle"),
                             Translate("Ellipse"), Translate("Triangle"), Translate("Star")});
        form->addRow(Translate("Shape"), FShapeBox);
        FRounding = spin(QStringLiteral("edtShapeRounding"), 0, 1000);
        form->addRow(Translate("Rounding"), FRounding);
        connect(FShapeBox, &QComboBox::currentIndexChanged, this, [this](int item) {
            FRounding->setEnabled(item == kRoundRectItem);
            Change();
        });
        AddPage(page, QStringLiteral("pgShape"));
    }
}

const QWidget *TShpSettingsForm::Preview() const {
    if (FPreviewLabel)
        return FPreviewLabel;
    return FPreviewShape;
}

void TShpSettingsForm::SetLabel(const TLabelProps &props) {
    FKind = otLabel;
    FLabel = props;
    // Both preview kinds are deleted before one is created, so at most one exists and Preview()
    // returns it.
    delete FPreviewShape;
    FPreviewShape = nullptr;
    delete FPreviewLabel;
    FPreviewLabel = new TVisLabel(PreviewArea()->widget());
    FPreviewLabel->SetProps(props);
    FPreviewLabel->move(5, 5);
    FPreviewLabel->show();
    setWindowTitle(Translate("Label Settings"));
    ShowPage(pgLabel);
    SetLoading(true);
    FText->setText(props.Caption);
    FLabelFont = props.Font;
    ShowFontOn(FLabelFont, FFontButton, FFontContainer);
    SetLoading(false);
    ApplyToPreview();
}

void TShpSettingsForm::SetShape(const TShapeProps &props) {
    FKind = otShape;
    FShape = props;
    delete FPreviewLabel;
    FPreviewLabel = nullptr;
    delete FPreviewShape;
    FPreviewShape = new TShapeWidget(PreviewArea()->widget());
    FPreviewShape->SetProps(props);
    FPreviewShape->move(5, 5);
    FPreviewShape->show();
    setWindowTitle(Translate("Shape Settings"));
    ShowPage(pgShape);
    SetLoading(true);
    // The Frame box is checked when the pen is not psClear. The Background box is checked when the
    // fill is not clNone.
    FFrame->setChecked(props.PenStyle != psClear);
    FLineWidth->setValue(props.LineWidth);
    FFrameColor->SetColor(props.FrameColor);
    FBackground->setChecked(props.Color != clNone);
    FFillColor->SetColor(props.Color);
    FAngle->setValue(props.Angle);
    FHeight->setValue(props.Height);
    FWidth->setValue(props.Width);
    FShapeBox->setCurrentIndex(ItemOfShape(props.Shape));
    // This is set explicitly because currentIndexChanged does not fire when the index is already
    // the loaded one.
    FRounding->setEnabled(FShapeBox->currentIndex() == kRoundRectItem);
    FRounding->setValue(props.Rounding);
    SetLoading(false);
    ApplyToPreview();
}

void TShpSettingsForm::ApplyLabel(TLabelProps &l) const {
    // Empty text is stored as "[]".
    l.Caption = FText->text().isEmpty() ? QStringLiteral("[]") : FText->text();
    l.Font = FLabelFont;
}

void TShpSettingsForm::ApplyShape(TShapeProps &s) const {
    // An enabled frame is always written as psSolid, and Color2 is always cleared, so a loaded
    // dash style or gradient is replaced.
    s.PenStyle = FFrame->isChecked() ? psSolid : psClear;
    s.LineWidth = FLineWidth->value();
    s.FrameColor = FFrameColor->Color();
    s.Color = FBackground->isChecked() ? FFillColor->Color() : clNone;
    s.Color2 = clNone;
    s.Angle = FAngle->value();
    s.Height = FHeight->value();
    s.Width = FWidth->value();
    s.Rounding = FRounding->value();
    // The index is clamped, so −1 from an empty box maps to the first item.
    s.Shape = kShapeItems[std::size_t(std::clamp(FShapeBox->currentIndex(), 0, int(kShapeItems.size()) - 1))];
}

void TShpSettingsForm::ApplyToPreview() {
    if (FPreviewLabel) {
        // The preview's current props are the starting point, so fields the form does not edit
        // keep their values.
        TLabelProps l = FPreviewLabel->Props();
        ApplyLabel(l);
        FPreviewLabel->SetProps(l);
    } else if (FPreviewShape) {
        TShapeProps s = FPreviewShape->Props();
        ApplyShape(s);
        FPreviewShape->SetProps(s);
        // The preview area grows to at least 400×300, or to the shape plus 10 px, since the shape
        // sits at (5, 5).
        FPreviewShape->parentWidget()->resize(std::max(400, s.Width + 10), std::max(300, s.Height + 10));
    }
}

void TShpSettingsForm::ApplyToResult() {
    // Only the stored props of the current kind are written; the preview is left untouched.
    if (FKind == otLabel)
        ApplyLabel(FLabel);
    else if (FKind == otShape)
        ApplyShape(FShape);
}

}  // namespace mervalo
