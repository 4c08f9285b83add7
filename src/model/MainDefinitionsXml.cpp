#include "model/MainDefinitionsXml.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "model/XmlSupport.h"

#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <set>

namespace mervalo {

namespace {

struct TLoadContext {
    const TXmlSource &src;
    TUnitListV4 &units;
    std::set<std::int32_t> skippedUnits;
    // The last unit with each id, as FindUnit gives it, without a walk per channel.
    QHash<std::int32_t, TUnitV4 *> unitById;

    // The unit an "InUnit"/"OutUnit" belongs to; nullptr when it belongs to a skipped unit.
    TUnitV4 *UnitOf(const pugi::xml_node &node) const
    {
        const std::int32_t parId = src.AttrInt(node, "parID", -1);
        if (TUnitV4 *unit = unitById.value(parId, nullptr))
            return unit;
        if (skippedUnits.count(parId))
            return nullptr;
        src.Fail(node, Translate("no unit with id %1").arg(parId));
    }
};

void LoadUnits(TLoadContext &ctx, const TTypeListV4 &types)
{
    const TXmlSource &src = ctx.src;
    for (const pugi::xml_node node : src.Root().children("Phdev")) {
        const std::int32_t id = src.AttrInt(node, "id", -1);
        const std::int32_t typeId = src.AttrInt(node, "typeID", -1);
        const std::int32_t address = src.AttrInt(node, "MBaddr", -1);
        const bool deleted = src.AttrBool(node, "delFlag", true);
        const TDateTime added = src.DateTime(node, "AddDate", src.Attr(node, "AddDate").value());
        const TDateTime removed = src.DateTime(node, "DelDate", src.Attr(node, "DelDate").value());
        if (id > kMaxLoadedId) {
            ctx.skippedUnits.insert(id);
            LogError(Translate("Main definitions: unit %1 skipped, its id leaves no room for numbering").arg(id));
            continue;
        }
        const TTypeV4 *type = types.FindById(typeId);
        if (!type) {
            ctx.skippedUnits.insert(id);
            LogError(Translate("Main definitions: unit %1 skipped, device type %2 is unknown").arg(id).arg(typeId));
            continue;
        }
        TUnitV4 *unit = ctx.units.AddUnit(type, address, id);
        if (!unit) {  // the list has logged why
            ctx.skippedUnits.insert(id);
            continue;
        }
        ctx.unitById.insert(id, unit);
        unit->SetDeleted(deleted);
        unit->AddDate = added;
        unit->DelDate = removed;
        if (const pugi::xml_attribute name = node.attribute("name"))
            unit->Name = XmlText(name.value());
    }
}

// The document's id for a channel, or the one it was numbered with when the document's would
// leave numbering no room.
std::int32_t ChannelIdOf(const TXmlSource &src, const pugi::xml_node &node, const TUnitV4 &unit, std::int32_t numbered)
{
    const std::int32_t id = src.AttrInt(node, "id", numbered);
    if (id <= kMaxLoadedId)
        return id;
    LogError(Translate("Main definitions: channel id %1 of unit %2 refused, it leaves no room for numbering")
                 .arg(id)
                 .arg(unit.UnitId));
    return numbered;
}

void LoadInUnits(TLoadContext &ctx)
{
    const TXmlSource &src = ctx.src;
    for (const pugi::xml_node node : src.Root().children("InUnit")) {
        TUnitV4 *unit = ctx.UnitOf(node);
        if (!unit)
            continue;
        const std::int32_t regId = src.AttrInt(node, "IDReg", -1);
        TInUnitV4 *ch = unit->FindInUnitByRegId(regId);
        if (!ch)
            src.Fail(node, Translate("unit %1 has no input register %2").arg(unit->UnitId).arg(regId));
        const double min = src.Number(node, "min", src.Attr(node, "min").value());
        const double max = src.Number(node, "max", src.Attr(node, "max").value());
        ch->Deleted = src.AttrBool(node, "Deleted", true);
        ch->State = static_cast<std::uint8_t>(src.AttrInt(node, "UState", 0));
        ch->SetChannelId(ChannelIdOf(src, node, *unit, ch->ChannelId()));
        if (const pugi::xml_attribute a = node.attribute("name"))
            ch->Name = XmlText(a.value());
        if (const pugi::xml_attribute a = node.attribute("PhUnit"))
            ch->PhUnit = XmlText(a.value());
        ch->PointValue = src.AttrInt(node, "PointValue", ch->PointValue);
        ch->Min = min;
        ch->Max = max;
        ch->DispCol = src.AttrInt(node, "disp", 0);
    }
}

void LoadOutUnits(TLoadContext &ctx)
{
    const TXmlSource &src = ctx.src;
    for (const pugi::xml_node node : src.Root().children("OutUnit")) {
        TUnitV4 *unit = ctx.UnitOf(node);
        if (!unit)
            continue;
        const std::int32_t regId = src.AttrInt(node, "IDReg", -1);
        TOutUnitV4 *out = unit->FindOutUnitByRegId(regId);
        if (!out)
            src.Fail(node, Translate("unit %1 has no output register %2").arg(unit->UnitId).arg(regId));
        out->Deleted = src.AttrBool(node, "Deleted", true);
        out->ChannelId = ChannelIdOf(src, node, *unit, out->ChannelId);
        if (const pugi::xml_attribute a = node.attribute("name"))
            out->Name = XmlText(a.value());
        out->StdPoint = src.AttrBool(node, "STDpoint", true);
        out->SemValue = src.AttrInt(node, "SemValue", 0);
        // The linked input channel, which the terminal's own changes carry.
        out->InUnitId = src.AttrInt(node, "InUnitID", -1);
    }
}

void LoadParams(const TXmlSource &src, TParams &params)
{
    for (const pugi::xml_node node : src.Root().children("Param")) {
        const QString name = XmlText(node.attribute("name").value());
        const std::int32_t value = src.AttrInt(node, "value", 0);
        params.SetByServerName(name, value);
    }
}

void LoadGroups(const TXmlSource &src, TUnitListV4 &units, TGroups &groups)
{
    for (const pugi::xml_node node : src.Root().children("Group")) {
        TGroup *group = groups.AddGroup(src.AttrInt(node, "id"), XmlText(node.attribute("name").value()));
        group->New = false;
        for (const pugi::xml_node member : node.children("inUnit")) {
            TDevGroup *m = group->AddChannel(units.FindInUnit(src.AttrInt(member, "id")));
            if (m)
                m->New = false;
        }
    }
}

}  // namespace

void LoadMainDefinitions(TMainDBParamsV4 &root, const QByteArray &document)
{
    const TXmlSource src(document);
    src.RequireRoot("MainDefinitions");

    // Counters carry on from the current installation as a cleared list would keep them.
    TUnitListV4 units(root.Store(), &root.Types);
    units.LastChannelId = root.Units.LastChannelId;
    units.LastAlarmUnitId = root.Units.LastAlarmUnitId;
    units.NextUnitId = root.Units.NextUnitId;
    TGroups groups(root.Store(), &root.Units);
    TParams params = root.Params;

    TLoadContext ctx{src, units, {}, {}};
    LoadUnits(ctx, root.Types);
    LoadInUnits(ctx);
    LoadOutUnits(ctx);
    // The document's channel ids may lie above what numbering reached; a unit installed later
    // must not take an id the server already gave to another channel. The ids numbered only to
    // be replaced by the document's are given up again, so reloads do not push the counter on.
    units.LastChannelId = root.Units.LastChannelId;
    for (const auto &u : units.Units()) {
        for (const auto &ch : u->InUnits())
            units.LastChannelId = std::max(units.LastChannelId, ch->ChannelId());
        for (const auto &out : u->OutUnits())
            units.LastChannelId = std::max(units.LastChannelId, out->ChannelId);
    }
    LoadParams(src, params);
    params.Served = params.Values();
    params.LocallyApplied = false;
    LoadGroups(src, units, groups);

    root.Units.ReplaceContents(units);
    root.Groups.ReplaceContents(groups);
    root.Params = params;
}

void LoadMainDefinitions(TMainDBParamsV4 &root, QIODevice &stream)
{
    LoadMainDefinitions(root, stream.readAll());
}

}  // namespace mervalo
