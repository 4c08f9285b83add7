#pragma once
// What the device tree shows of a unit, which buttons a selection allows, and the two edits the
// device page makes itself (removing a unit, enabling or disabling an input channel). Used by the
// device frames on the GUI thread.

#include <QString>
#include <vector>

namespace mervalo {

class TMainDBParamsV4;
class TUnitV4;
class TInUnitV4;
class TOutUnitV4;
class TAlarmUnitV4;

// One child node of a unit: an input channel (not deleted), an output channel or an alarm output.
struct TDevTreeChild {
    enum Kind { Input = 1, Output = 2, AlarmUnit = 3 };
    Kind NodeKind = Input;
    void *Object = nullptr;
    QString Text;
    bool Grey = false;  // a disabled input channel
};

// In tree order: input channels, output channels, alarm outputs.
std::vector<TDevTreeChild> UnitChildren(const TUnitV4 &unit);

struct TDevSelection {
    TUnitV4 *Unit = nullptr;
    TInUnitV4 *Input = nullptr;
    TOutUnitV4 *Output = nullptr;
    TAlarmUnitV4 *AlarmUnit = nullptr;
    bool HasItem() const { return Input || Output || AlarmUnit; }
};

// The selection a node gives: a unit node, or a child of the unit (the unit says what it is).
TDevSelection SelectionOf(TUnitV4 *unit, void *child);

struct TDevButtons {
    bool RemoveEnabled = false;
    bool EnableEnabled = false;
    QString EnableCaption;  // "Enable", or "Disable" for an enabled channel
};
TDevButtons DevButtons(const TDevSelection &selection);

// Stores the unit with its input channels, output channels and alarm outputs.
void StoreUnit(TUnitV4 &unit);
// Marks the unit and its channels deleted, stores the unit and takes its channels out of every
// group.
void RemoveUnit(TMainDBParamsV4 &root, TUnitV4 &unit);
// Flips the channel between enabled and disabled, stores its unit and cleans the groups.
void ToggleChannelEnabled(TMainDBParamsV4 &root, TInUnitV4 &channel);

}  // namespace mervalo
