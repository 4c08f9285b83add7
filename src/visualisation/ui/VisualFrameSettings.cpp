// The "Settings..." commands of the visualisation frame: the object settings forms, modal.
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/Visual_Frame.h"

namespace mervalo {

void TVisualFrame::IndicatorSettings() {}

void TVisualFrame::ShapeSettings() {}

}  // namespace mervalo
