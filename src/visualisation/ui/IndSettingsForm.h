#pragma once
// Settings dialog of one indicator. The frame hands it a copy of the gauge's props (and the
// bound channel's range for the indication expansion), shows it modally, and after OK applies
// Result() and LimitSectorPercent() to the real indicator.

#include "visualisation/ui/VisObjSettingsForm.h"

#include <array>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

namespace mervalo {

class TColorButton;
class TGaugeWidget;

struct TChannelRange {
    double Min = 0;
    double Max = 0;
};

class TIndSettingsForm : public TVisObjSettingsForm {
    Q_OBJECT
public:
    explicit TIndSettingsForm(QWidget *parent = nullptr);

    // Without a range the scale and sectors stay as the props have them.
    void SetIndicator(const TGaugeProps &props, double limitSectorPercent, std::optional<TChannelRange> range = std::nullopt);

    // The edited indicator; valid after OK.
    const TGaugeProps &Result() const { return FResult; }
    double LimitSectorPercent() const { return FResultPercent; }
    const TGaugeWidget *Preview() const { return FPreview; }

    // Scale font sizes of the meter size box: small, medium, large.
    static constexpr std::array<int, 3> kMeterSizeFonts{8, 12, 14};

protected:
    void ApplyToPreview() override;
    void ApplyToResult() override;

private:
    void BuildPages();
    int PageOf(TObjType kind) const;
    void Load(const TGaugeProps &g, double percent);
    // Controls of the active page into g (and the percent), then the range.
    void Apply(TGaugeProps &g, double &percent) const;

    TGaugeProps FResult;
    double FResultPercent = 0;
    std::optional<TChannelRange> FRange;
    TGaugeWidget *FPreview = nullptr;
    double FPreviewPercent = 0;
    TVisFont FValueIndFont;

    struct TBarPage {  // horizontal and vertical bar, thermometer
        TColorButton *Color = nullptr;
        TColorButton *BkColor = nullptr;
        QSpinBox *MinSize = nullptr;
        QSpinBox *Steps = nullptr;
        QSpinBox *Substeps = nullptr;
        QGroupBox *Value = nullptr;
        QComboBox *Format = nullptr;
        QCheckBox *Name = nullptr;
    };
    std::array<TBarPage, 3> FBars;  // otHBar, otVBar, otThermometer

    struct {
        QGroupBox *Value = nullptr;
        QComboBox *Format = nullptr;
        TColorButton *ValueColor = nullptr, *ValueBkColor = nullptr, *Color = nullptr, *BkColor = nullptr;
        QComboBox *Style = nullptr;
        QSpinBox *CraterWidth = nullptr, *Height = nullptr, *Width = nullptr;
    } FTank;

    struct {
        QSpinBox *Steps = nullptr, *Substeps = nullptr, *FontSize = nullptr;
        QCheckBox *Unit = nullptr, *Name = nullptr;
        QDoubleSpinBox *Percent = nullptr;
    } FHMeter;

    struct {
        QGroupBox *Value = nullptr;
        QComboBox *Format = nullptr;
        TColorButton *ValueColor = nullptr, *ValueBkColor = nullptr;
        QSpinBox *Steps = nullptr, *Substeps = nullptr, *FontSize = nullptr;
        QCheckBox *Name = nullptr;
        QDoubleSpinBox *Percent = nullptr;
    } FVMeter;

    struct {
        QComboBox *Size = nullptr, *Arrow = nullptr;
        QCheckBox *Unit = nullptr, *Name = nullptr;
        QDoubleSpinBox *Percent = nullptr;
    } FRMeter;

    struct {
        QComboBox *Format = nullptr;
        TColorButton *BkColor = nullptr;
        QPushButton *Font = nullptr;
        QLabel *FontContainer = nullptr;
        QCheckBox *Name = nullptr;
    } FValueInd;
};

}  // namespace mervalo
