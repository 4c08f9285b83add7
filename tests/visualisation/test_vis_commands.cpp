// The indicator popup's ticks and what its type commands make of each kind.
#include "visualisation/VisCommands.h"

#include <gtest/gtest.h>

using namespace mervalo;

// For each kind, the popup must tick its type item and show the orientation submenu for bars and
// linear meters or the angle submenu for circle meters, ticking the matching sub-item. The
// thermometer, tank and value show no submenu and tick none.
TEST(IndicatorPopup, TicksTheKindAndShowsItsSubMenu) {
    struct Case { TObjType kind; TTypeItem item; TSubMenu menu; TSubItem sub; };
    const Case cases[] = {
        {otHBar, TTypeItem::Bar, TSubMenu::Orientation, TSubItem::Horizontal},
        {otVBar, TTypeItem::Bar, TSubMenu::Orientation, TSubItem::Vertical},
        {otThermometer, TTypeItem::Thermometer, TSubMenu::None, TSubItem::None},
        {otTank, TTypeItem::Tank, TSubMenu::None, TSubItem::None},
        {otHMeter, TTypeItem::Meter, TSubMenu::Orientation, TSubItem::Horizontal},
        {otVMeter, TTypeItem::Meter, TSubMenu::Orientation, TSubItem::Vertical},
        {ot120Meter, TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle120},
        {ot180Meter, TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle180},
        {ot270Meter, TTypeItem::CircleMeter, TSubMenu::Angle, TSubItem::Angle270},
        {otValue, TTypeItem::Value, TSubMenu::None, TSubItem::None},
    };
    for (const Case &c : cases) {
        const TIndicatorPopup p = IndicatorPopupFor(c.kind);
        EXPECT_EQ(p.Ticked, c.item) << c.kind;
        EXPECT_EQ(p.Shown, c.menu) << c.kind;
        EXPECT_EQ(p.SubTicked, c.sub) << c.kind;
    }
}

// A type command keeps the source's orientation or angle where it has one: HBar to Meter gives
// HMeter. A source without one gets a fixed kind: Tank to Meter gives VMeter, 120Meter to Bar
// gives VBar and HBar to CircleMeter gives ot120Meter.
TEST(IndicatorPopup, TypeCommandsKeepOrientationAndAngle) {
    struct Case { TObjType from; TTypeItem item; TObjType to; };
    const Case cases[] = {
        {otHBar, TTypeItem::Meter, otHMeter},       {otVBar, TTypeItem::Meter, otVMeter},
        {otTank, TTypeItem::Meter, otVMeter},       {otHMeter, TTypeItem::Bar, otHBar},
        {ot120Meter, TTypeItem::Bar, otVBar},       {ot270Meter, TTypeItem::CircleMeter, ot270Meter},
        {ot180Meter, TTypeItem::CircleMeter, ot180Meter}, {otHBar, TTypeItem::CircleMeter, ot120Meter},
        {otVMeter, TTypeItem::Tank, otTank},        {otHBar, TTypeItem::Thermometer, otThermometer},
        {otTank, TTypeItem::Value, otValue},
    };
    // Each failure prints the source kind.
    for (const Case &c : cases) EXPECT_EQ(KindForTypeItem(c.item, c.from), c.to) << c.from;

    // A sub-item changes one property. Orientation keeps the type (HMeter to VMeter), while Tank
    // with Horizontal becomes HBar. An angle turns the listed sources into the circle meter of
    // that angle.
    struct SubCase { TObjType from; TSubItem item; TObjType to; };
    const SubCase subs[] = {
        {otHMeter, TSubItem::Vertical, otVMeter},  {otHBar, TSubItem::Vertical, otVBar},
        {otVMeter, TSubItem::Horizontal, otHMeter}, {otTank, TSubItem::Horizontal, otHBar},
        {otHBar, TSubItem::Angle180, ot180Meter},  {ot120Meter, TSubItem::Angle270, ot270Meter},
    };
    for (const SubCase &c : subs) EXPECT_EQ(KindForSubItem(c.item, c.from), c.to) << c.from;
}
