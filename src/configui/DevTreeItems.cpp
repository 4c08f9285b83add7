/*
 * Builds what the device tree shows under a unit and which device buttons a selection enables, and
 * performs the two edits the device page makes itself. SelectionOf asks the unit what an opaque
 * child pointer is before casting it, and DevButtons works only from that selection. RemoveUnit
 * and ToggleChannelEnabled both change the model, save through StoreUnit, and then purge deleted
 * channels from the groups.
 */
#include "configui/DevTreeItems.h"

#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/ModelPorts.h"
#include "model/UnitV4.h"

namespace mervalo {

// Deleted input channels are skipped, but outputs and alarm outputs are listed unfiltered; a
// channel "Flow" with PhUnit "m3/h" shows "Flow [ m3/h ]", plus " (disabled)" when disabled.
std::vector<TDevTreeChild> UnitChildren(const TUnitV4 &unit) {
    std::vector<TDevTreeChild> out;
    for (const auto &ch : unit.InUnits()) {
        if (ch->Deleted) continue;
        QString text = QStringLiteral("%1 [ %2 ]").arg(ch->Name, ch->PhUnit);
        if (ch->IsDisabled()) text += QStringLiteral(" (") + Translate("disabled") + QLatin1Char(')');
        out.push_back({TDevTreeChild::Input, ch.get(), text, ch->IsDisabled()});
    }
    for (const auto &o : unit.OutUnits()) out.push_back({TDevTreeChild::Output, o.get(), o->Name + QLatin1Char(' '), false});
    for (const auto &a : unit.AlarmUnits())
        out.push_back({TDevTreeChild::AlarmUnit, a.get(), a->Name + QLatin1Char(' '), false});
    return out;
}

TDevSelection SelectionOf(TUnitV4 *unit, void *child) {
    TDevSelection s;
    s.Unit = unit;
    if (!unit || !child) return s;
    // Codes 1, 2 and 3 match TDevTreeChild::Kind; any other code leaves only Unit set, so the
    // selection acts like a unit node.
    switch (unit->MemberKind(child)) {
    case 1:
        s.Input = static_cast<TInUnitV4 *>(child);
        break;
    case 2:
        s.Output = static_cast<TOutUnitV4 *>(child);
        break;
    case 3:
        s.AlarmUnit = static_cast<TAlarmUnitV4 *>(child);
        break;
    default:
        break;
    }
    return s;
}

TDevButtons DevButtons(const TDevSelection &s) {
    TDevButtons b;
    b.EnableCaption = Translate("Enable");
    // Remove is allowed only for a bare unit node: a selected child turns it off again.
    if (s.Unit) b.RemoveEnabled = true;
    if (s.HasItem()) b.RemoveEnabled = false;
    if (s.Input) {
        b.EnableEnabled = true;
        if (!s.Input->IsDisabled()) b.EnableCaption = Translate("Disable");
    }
    return b;
}

void StoreUnit(TUnitV4 &unit) {
    // Without a store nothing is saved and no error is reported; every input channel is saved,
    // deleted ones included.
    TConfigStore *store = unit.Store;
    if (!store) return;
    store->SaveUnit(unit);
    for (const auto &ch : unit.InUnits()) store->SaveInUnit(*ch);
    for (const auto &o : unit.OutUnits()) store->SaveOutUnit(*o);
    store->SaveAlarmUnits(unit);
}

void RemoveUnit(TMainDBParamsV4 &root, TUnitV4 &unit) {
    // The mark comes first so the stored records carry it.
    unit.MarkDeleted();
    StoreUnit(unit);
    root.Groups.PurgeDeletedChannels();
}

void ToggleChannelEnabled(TMainDBParamsV4 &root, TInUnitV4 &channel) {
    // A channel reading as disabled gets State 0, any other gets 1; a channel without a unit is
    // not stored, but the groups are still purged.
    channel.State = channel.IsDisabled() ? 0 : 1;
    if (channel.Unit) StoreUnit(*channel.Unit);
    root.Groups.PurgeDeletedChannels();
}

}  // namespace mervalo
