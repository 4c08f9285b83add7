// The "Settings..." commands of the visualisation frame: the object settings forms, modal;
// OK applies the edited copy to the object and re-evaluates Save.
#include "common/Translate.h"
#include "model/InUnitV4.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/IndSettingsForm.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/ShpSettingsForm.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/VisUndo.h"
#include "visualisation/ui/Visual_Frame.h"

namespace mervalo {

// A set execDialog_ takes the place of the modal loop, so the dialog result can be supplied
// without one.
int TVisualFrame::ExecDialog(QDialog &dialog) { return execDialog_ ? execDialog_(dialog) : dialog.exec(); }

void TVisualFrame::IndicatorSettings() {
    TIndicatorObj *o = Config->IndicatorList->Selected();
    // Indicators without a gauge have no settings to edit.
    if (!o || !o->Gauge) return;
    TIndSettingsForm form(this);
    std::optional<TChannelRange> range;
    // The channel's minimum and maximum go to the form only when the indicator has a row with a
    // channel; otherwise no range is given.
    if (o->Row && o->Row->Channel) range = TChannelRange{o->Row->Channel->Min, o->Row->Channel->Max};
    form.SetIndicator(o->Gauge->Props(), o->LimitSectorPercent, range);
    if (ExecDialog(form) != QDialog::Accepted) return;
    // The snapshot is taken after the dialog closes, right before anything is applied.
    const TVisObject before = o->Snapshot();
    TGaugeProps p = form.Result();
    // The reading stays the live one; the form's preview showed a value of its own.
    KeepReading(p, o->Gauge->Props());
    o->Gauge->SetProps(p);
    o->LimitSectorPercent = form.LimitSectorPercent();
    // The new props are applied to the gauge first, so the range and the area extent are
    // recomputed from them.
    o->ApplyRange();
    Config->UpdateExtent();
    // An OK that changed nothing leaves no undo entry.
    if (!(o->Snapshot() == before)) ObjectEdited(o, before, Translate("Indicator settings"));
    UpdateSaveButton();
}

void TVisualFrame::ShapeSettings() {
    TShapeObj *o = Config->ShapeList->Selected();
    if (!o) return;
    TShpSettingsForm form(this);
    auto *label = qobject_cast<TVisLabel *>(o->ControlWidget);
    auto *shape = qobject_cast<TShapeWidget *>(o->ControlWidget);
    // Labels and shapes fill different parts of the form; a control of any other kind returns
    // without a dialog.
    if (label) form.SetLabel(label->Props());
    else if (shape) form.SetShape(shape->Props());
    else return;
    if (ExecDialog(form) != QDialog::Accepted) return;
    const TVisObject before = o->Snapshot();
    if (label) label->SetProps(form.LabelResult());
    else shape->SetProps(form.ShapeResult());
    Config->UpdateExtent();
    if (!(o->Snapshot() == before)) ObjectEdited(o, before, Translate("Shape settings"));
    UpdateSaveButton();
}

}  // namespace mervalo
