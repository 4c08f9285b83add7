#pragma once
// What the indicator popup offers for a kind and what its type commands turn a kind into.
// Pure rules, so the menus' ticks and the re-typing are tested without widgets.

#include "visualisation/VisTypes.h"

namespace mervalo {

enum class TTypeItem { None, Meter, Bar, Tank, Thermometer, CircleMeter, Value };
enum class TSubMenu { None, Orientation, Angle };
enum class TSubItem { None, Vertical, Horizontal, Angle120, Angle180, Angle270 };

struct TIndicatorPopup {
    TTypeItem Ticked = TTypeItem::None;
    TSubMenu Shown = TSubMenu::None;
    TSubItem SubTicked = TSubItem::None;
};
TIndicatorPopup IndicatorPopupFor(TObjType kind);

// The kind a popup command gives an indicator of `kind`.
TObjType KindForTypeItem(TTypeItem item, TObjType kind);
TObjType KindForSubItem(TSubItem item, TObjType kind);

}  // namespace mervalo
