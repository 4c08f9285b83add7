#pragma once
// Settings dialog of one label or shape. The frame hands it a copy of the object's props,
// shows it modally, and after OK applies LabelResult() or ShapeResult() to the real object.

#include "visualisation/ui/VisObjSettingsForm.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace mervalo {

class TColorButton;
class TShapeWidget;
class TVisLabel;

class TShpSettingsForm : public TVisObjSettingsForm {
    Q_OBJECT
public:
    explicit TShpSettingsForm(QWidget *parent = nullptr);

    void SetLabel(const TLabelProps &props);
    void SetShape(const TShapeProps &props);

    // The edited object; valid after OK.
    const TLabelProps &LabelResult() const { return FLabel; }
    const TShapeProps &ShapeResult() const { return FShape; }
    TObjType Kind() const { return FKind; }
    const QWidget *Preview() const;

protected:
    void ApplyToPreview() override;
    void ApplyToResult() override;

private:
    void BuildPages();
    void ApplyLabel(TLabelProps &l) const;
    void ApplyShape(TShapeProps &s) const;

    TObjType FKind = otNONE;
    TLabelProps FLabel;
    TShapeProps FShape;
    TVisFont FLabelFont;
    TVisLabel *FPreviewLabel = nullptr;
    TShapeWidget *FPreviewShape = nullptr;

    QLineEdit *FText = nullptr;
    QPushButton *FFontButton = nullptr;
    QLabel *FFontContainer = nullptr;

    QGroupBox *FFrame = nullptr;
    TColorButton *FFrameColor = nullptr;
    QSpinBox *FLineWidth = nullptr;
    QGroupBox *FBackground = nullptr;
    TColorButton *FFillColor = nullptr;
    QDoubleSpinBox *FAngle = nullptr;
    QSpinBox *FHeight = nullptr;
    QSpinBox *FWidth = nullptr;
    QComboBox *FShapeBox = nullptr;
    QSpinBox *FRounding = nullptr;
};

}  // namespace mervalo
