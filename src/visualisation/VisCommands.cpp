/*
 * Maps an indicator kind to the state of its popup menu (the ticked type item, the submenu shown
 * and its ticked item) and maps a chosen item back to a new kind. Kinds with no entry give an
 * all-None popup. A None item leaves the kind unchanged.
 */
#include "visualisation/VisCommands.h"

namespace mervalo {

TIndicatorPopup IndicatorPopupFor(TObjType kind) {
    switch (kind) {
    case otHBar: return {TTypeItem::Bar, TSubMenu::Orientation, TSubItem::Horizontal};
    case otVBar: return {TTypeItem::Bar, TSubMenu::Orientation, TSubItem::Vertical};
    case otThermometer: return {TTypeItem::Thermometer, TSubMenu::None, TSubItem::None};
    case otTank: return {TTypeItem::Tank, TSubMenu::None, TSubItem::None};
    case otHMeter: return {TTypeItem::Meter, TSubMenu::Orientation, TSubItem::Horizontal};
    case otVMeter: return {TTypeItem::Meter, TSubMenu::Orientation, TSubItem::Vertical};
    case ot120Meter: return {TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle120};
    case ot180Meter: return {TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle180};
    case ot270Meter: return {TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle270};
    case otValue: return {TTypeItem::Value, TSubMenu::None, TSubItem::None};
    default: return {};
    }
}

// Only otHBar and otHMeter count as horizontal, so Bar or Meter chosen for any other kind gives
// the vertical form. For example, otHBar with Meter gives otHMeter, and otTank with Bar gives
// otVBar.
TObjType KindForTypeItem(TTypeItem item, TObjType kind) {
    const bool horizontal = kind == otHBar || kind == otHMeter;
    switch (item) {
    case TTypeItem::Meter: return horizontal ? otHMeter : otVMeter;
    case TTypeItem::Bar: return horizontal ? otHBar : otVBar;
    case TTypeItem::Tank: return otTank;
    case TTypeItem::Thermometer: return otThermometer;
    // A circular meter keeps its 180 or 270 angle, and every other kind becomes the 120 one.
    case TTypeItem::CircleMeter: return kind == ot180Meter || kind == ot270Meter ? kind : ot120Meter;
    case TTypeItem::Value: return otValue;
    case TTypeItem::None: break;
    }
    return kind;
}

TObjType KindForSubItem(TSubItem item, TObjType kind) {
    // Orientation items switch a meter between its two forms and turn any other kind into a bar.
    const bool meter = kind == otHMeter || kind == otVMeter;
    switch (item) {
    case TSubItem::Vertical: return meter ? otVMeter : otVBar;
    case TSubItem::Horizontal: return meter ? otHMeter : otHBar;
    case TSubItem::Angle120: return ot120Meter;
    case TSubItem::Angle180: return ot180Meter;
    case TSubItem::Angle270: return ot270Meter;
    case TSubItem::None: break;
    }
    return kind;
}

}  // namespace mervalo
