/*
 * Reads a main-definitions XML document into the configuration root, and applies one change
 * element at a time to it. LoadMainDefinitions fills a new unit list, group list and copy of the
 * parameters in a fixed order (units, input channels, output channels, parameters, groups), so
 * channels can find their units and groups can find their channels. The root's contents are
 * replaced only in the last three steps, so an error in any pass leaves the root as it was.
 * ApplyChangeElement updates or creates a single unit or channel, reading each attribute through
 * TChangeReader.
 */
#include "model/MainDefinitionsXml.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "model/XmlSupport.h"

#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <set>

namespace mervalo {

namespace {

// State that the unit pass hands to the two channel passes.
struct TLoadContext {
    const TXmlSource &src;
    TUnitListV4 &units;
    // Ids of Phdev elements that were not loaded; their channels are passed over instead of
    // failing the load.
    std::set<std::int32_t> skippedUnits;
    // The last unit with each id, as FindUnit gives it, without a walk per channel.
    QHash<std::int32_t, TUnitV4 *> unitById;

    // The unit an "InUnit"/"OutUnit" belongs to; nullptr when it belongs to a skipped unit.
    TUnitV4 *UnitOf(const pugi::xml_node &node) const
    {
        // A missing parID gives -1. The id is looked up among loaded units, then among skipped
        // ones, and is an error only when it is in neither.
        const std::int32_t parId = src.AttrInt(node, "parID", -1);
        if (TUnitV4 *unit = unitById.value(parId, nullptr))
            return unit;
        if (skippedUnits.count(parId))
            return nullptr;
        src.Fail(node, Translate("no unit with id %1").arg(parId));
    }
};

// Adds one unit per Phdev element; a unit whose id is too high, whose type is unknown or that the
// list refuses is recorded as skipped and logged.
void LoadUnits(TLoadContext &ctx, const TTypeListV4 &types)
{
    const TXmlSource &src = ctx.src;
    for (const pugi::xml_node node : src.Root().children("Phdev")) {
        const std::int32_t id = src.AttrInt(node, "id", -1);
        const std::int32_t typeId = src.AttrInt(node, "typeID", -1);
        const std::int32_t address = src.AttrInt(node, "MBaddr", -1);
        // Without a delFlag attribute the unit counts as deleted.
        const bool deleted = src.AttrBool(node, "delFlag", true);
        const TDateTime added = src.DateTime(node, "AddDate", src.Attr(node, "AddDate").value());
        const TDateTime removed = src.DateTime(node, "DelDate", src.Attr(node, "DelDate").value());
        // Ids above kMaxLoadedId are refused, so that later numbering still has room.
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
        // Only units the list accepted are entered, so UnitOf can tell a loaded unit from a
        // skipped one.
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
    // A missing id keeps the number the channel already has. For example, id 5 is returned as it
    // is, while an id above kMaxLoadedId is logged and the numbered id is returned.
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
        // A register the unit's type lacks fails the whole document, not just the channel.
        const std::int32_t regId = src.AttrInt(node, "IDReg", -1);
        TInUnitV4 *ch = unit->FindInUnitByRegId(regId);
        if (!ch)
            src.Fail(node, Translate("unit %1 has no input register %2").arg(unit->UnitId).arg(regId));
        // Both bounds are read before any field is set, so a bad min or max fails before this
        // channel is changed.
        const double min = src.Number(node, "min", src.Attr(node, "min").value());
        const double max = src.Number(node, "max", src.Attr(node, "max").value());
        ch->Deleted = src.AttrBool(node, "Deleted", true);
        ch->State = static_cast<std::uint8_t>(src.AttrInt(node, "UState", 0));
        ch->SetChannelId(ChannelIdOf(src, node, *unit, ch->ChannelId()));
        if (const pugi::xml_attribute a = node.attribute("name"))
            ch->Name = XmlText(a.value());
        if (const pugi::xml_attribute a = node.attribute("PhUnit"))
            ch->PhUnit = XmlText(a.value());
        // Without a PointValue attribute the channel keeps its current value.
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
        // Without these attributes, Deleted and StdPoint default to true.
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

// Each Param is matched by its server name; TParams decides what to do with a name it does not
// know.
void LoadParams(const TXmlSource &src, TParams &params)
{
    for (const pugi::xml_node node : src.Root().children("Param")) {
        const QString name = XmlText(node.attribute("name").value());
        const std::int32_t value = src.AttrInt(node, "value", 0);
        params.SetByServerName(name, value);
    }
}

// Groups and members come from the server, so New is cleared on both; a member whose channel id
// matches no input channel is not added.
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
    // A wrong root element ends the load here, before anything else is built.
    const TXmlSource src(document);
    src.RequireRoot("MainDefinitions");

    // Counters carry on from the current installation as a cleared list would keep them.
    TUnitListV4 units(root.Store(), &root.Types);
    units.LastChannelId = root.Units.LastChannelId;
    units.LastAlarmUnitId = root.Units.LastAlarmUnitId;
    units.NextUnitId = root.Units.NextUnitId;
    TGroups groups(root.Store(), &root.Units);
    // The loaded parameters go into a copy and are assigned to the root only at the end.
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
    // The loaded values are recorded as the server's and are marked as not yet applied locally.
    params.Served = params.Values();
    params.LocallyApplied = false;
    LoadGroups(src, units, groups);

    // Nothing in root was touched before this point.
    root.Units.ReplaceContents(units);
    root.Groups.ReplaceContents(groups);
    root.Params = params;
}

void LoadMainDefinitions(TMainDBParamsV4 &root, QIODevice &stream)
{
    // The whole stream is read into memory and parsed as one document.
    LoadMainDefinitions(root, stream.readAll());
}

namespace {

// Reads the attribute into out when the change carries it, is not kept, and reads.
struct TChangeReader {
    // The change element being read and the attribute names to ignore. Each reader leaves out
    // untouched when the attribute is absent, is named in keep, or does not parse.
    const pugi::xml_node &change;
    const std::set<std::string> &keep;
    const char *Value(const char *name) const
    {
        const pugi::xml_attribute a = change.attribute(name);
        // Null when the attribute is absent or named in keep; every reader treats both cases the
        // same.
        return a && !keep.count(name) ? a.value() : nullptr;
    }
    void Int(const char *name, std::int32_t &out) const
    {
        std::int32_t v = 0;
        if (const char *t = Value(name); t && ParseXmlInt(t, v))
            out = v;
    }
    void Bool(const char *name, bool &out) const
    {
        bool v = false;
        if (const char *t = Value(name); t && ParseXmlBool(t, v))
            out = v;
    }
    void Number(const char *name, double &out) const
    {
        double v = 0;
        // A value that parses as NaN or infinity is refused as well.
        if (const char *t = Value(name); t && ParseXmlNumber(t, v) && std::isfinite(v))
            out = v;
    }
    void Date(const char *name, TDateTime &out) const
    {
        TDateTime v = 0;
        // The date text is trimmed and parsed in US date format.
        if (const char *t = Value(name); t && ParseUsDateTime(XmlText(t).trimmed(), v))
            out = v;
    }
    void Text(const char *name, QString &out) const
    {
        if (const char *t = Value(name))
            out = XmlText(t);
    }
};

}  // namespace

// Returns false when the change names an unknown kind, or a unit or channel that is not there and
// cannot be created; otherwise the object has the change's values and the result is true.
bool ApplyChangeElement(TMainDBParamsV4 &root, const pugi::xml_node &change, const std::set<std::string> &keep)
{
    const TChangeReader read{change, keep};
    const std::string kind = change.name();
    if (kind == "Phdev") {
        // The id and, below, parID and IDReg pick the object, so they are read directly and the
        // keep set does not apply to them.
        const std::int32_t id = change.attribute("id").as_int(-1);
        TUnitV4 *unit = root.Units.FindUnit(id);
        if (!unit) {
            std::int32_t typeId = -1, address = -1;
            read.Int("typeID", typeId);
            read.Int("MBaddr", address);
            const TTypeV4 *type = root.Types.FindById(typeId);
            // A new unit needs a known type and an id between 1 and kMaxLoadedId.
            if (!type || type->Id != typeId || id < 1 || id > kMaxLoadedId)
                return false;
            unit = root.Units.AddUnit(type, address, id);
            if (!unit)
                return false;
        }
        // SetDeleted is called only when the flag really changes.
        bool deleted = unit->Deleted();
        read.Bool("delFlag", deleted);
        if (deleted != unit->Deleted())
            unit->SetDeleted(deleted);
        // For a newly created unit this sets the address that AddUnit was already given.
        read.Int("MBaddr", unit->MBAddress);
        read.Date("AddDate", unit->AddDate);
        read.Date("DelDate", unit->DelDate);
        read.Text("name", unit->Name);
        return true;
    }
    TUnitV4 *unit = root.Units.FindUnit(change.attribute("parID").as_int(-1));
    if (!unit)
        return false;
    const std::int32_t regId = change.attribute("IDReg").as_int(-1);
    if (kind == "InUnit") {
        TInUnitV4 *ch = unit->FindInUnitByRegId(regId);
        if (!ch)
            return false;
        read.Bool("Deleted", ch->Deleted);
        std::int32_t state = ch->State;
        read.Int("UState", state);
        // A UState outside 0 to 255 does not fit the byte field, so the old state is kept.
        if (state >= 0 && state <= 255)
            ch->State = static_cast<std::uint8_t>(state);
        std::int32_t id = ch->ChannelId();
        read.Int("id", id);
        // The channel id changes only when it differs from the current id and lies between 1 and
        // kMaxLoadedId.
        if (id != ch->ChannelId() && id >= 1 && id <= kMaxLoadedId)
            ch->SetChannelId(id);
        read.Text("name", ch->Name);
        read.Text("PhUnit", ch->PhUnit);
        read.Int("PointValue", ch->PointValue);
        read.Number("min", ch->Min);
        read.Number("max", ch->Max);
        read.Int("disp", ch->DispCol);
        return true;
    }
    if (kind == "OutUnit") {
        TOutUnitV4 *out = unit->FindOutUnitByRegId(regId);
        if (!out)
            return false;
        read.Bool("Deleted", out->Deleted);
        std::int32_t id = out->ChannelId;
        read.Int("id", id);
        // An out-of-range id keeps the current one.
        if (id >= 1 && id <= kMaxLoadedId)
            out->ChannelId = id;
        read.Text("name", out->Name);
        read.Bool("STDpoint", out->StdPoint);
        read.Int("SemValue", out->SemValue);
        read.Int("InUnitID", out->InUnitId);
        return true;
    }
    // Any element other than Phdev, InUnit or OutUnit is not applied.
    return false;
}

}  // namespace mervalo
