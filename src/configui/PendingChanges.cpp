/*
 * Lists the configuration outbox's pending changes for the devices page and drops one of them.
 * Each pending entry carries an object key (kind and id), an XML element text, a held flag and the
 * server's reason. A row names the object from the model, lists the element's attributes and
 * states why it still waits. Discarding removes the change and then applies the server's own
 * element, so the model shows the object as the server has it.
 */
#include "configui/PendingChanges.h"

#include "common/Translate.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/UnitV4.h"

#include <cstring>
#include <pugixml.hpp>

namespace mervalo {

namespace {

// Linear search over every unit's outputs by ChannelId; null when none matches.
const TOutUnitV4 *FindOutput(const TMainDBParamsV4 &root, std::int32_t id) {
    for (const auto &unit : root.Units.Units())
        for (const auto &out : unit->OutUnits())
            if (out->ChannelId == id) return out.get();
    return nullptr;
}

QString NameOf(const TMainDBParamsV4 &root, const TConfigOutbox::Key &key) {
    // Every key that is not InUnit or OutUnit, NewUnit included, is named as a unit; a missing
    // object leaves the quotes empty, e.g. channel 11 "".
    switch (key.first) {
    case TConfigOutbox::InUnit: {
        const TInUnitV4 *ch = root.Units.FindInUnit(key.second);
        return Translate("channel %1 \"%2\"").arg(key.second).arg(ch ? ch->Name : QString());
    }
    case TConfigOutbox::OutUnit: {
        const TOutUnitV4 *out = FindOutput(root, key.second);
        return Translate("output %1 \"%2\"").arg(key.second).arg(out ? out->Name : QString());
    }
    default: {
        const TUnitV4 *unit = root.Units.FindUnit(key.second);
        return Translate("unit %1 \"%2\"").arg(key.second).arg(unit ? unit->Name : QString());
    }
    }
}

// The attributes an element sets, but those that only name its object.
QString ChangesOf(const TConfigOutbox::Key &key, const std::string &element) {
    // Fragment parsing lets a new unit's several sibling elements load; a parse failure gives an
    // empty change text.
    pugi::xml_document doc;
    if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8))
        return {};
    if (key.first == TConfigOutbox::NewUnit) {
        int channels = 0;
        // Counts top-level elements other than Phdev, so Phdev plus three channel elements gives
        // "a new unit with 3 channels".
        for (pugi::xml_node n : doc.children()) channels += n.type() == pugi::node_element && std::strcmp(n.name(), "Phdev") != 0;
        return TranslatePlural("a new unit with %1 channel", "a new unit with %1 channels", channels).arg(channels);
    }
    const pugi::xml_node e = doc.first_child();
    // Only the first element is read; rev and id are always hidden, and parID and IDReg are hidden
    // unless the element is a Phdev.
    const bool unit = std::strcmp(e.name(), "Phdev") == 0;
    QStringList parts;
    for (pugi::xml_attribute a : e.attributes()) {
        const char *name = a.name();
        if (std::strcmp(name, "rev") == 0 || std::strcmp(name, "id") == 0 ||
            (!unit && (std::strcmp(name, "parID") == 0 || std::strcmp(name, "IDReg") == 0)))
            continue;
        parts << QStringLiteral("%1 = %2").arg(QString::fromUtf8(name), QString::fromUtf8(a.value()));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

std::vector<TPendingChangeRow> PendingChangeRows(const TMainDBParamsV4 &root) {
    std::vector<TPendingChangeRow> rows;
    for (const TConfigOutbox::Pending &p : const_cast<TMainDBParamsV4 &>(root).MainDB.Changes().List()) {
        TPendingChangeRow row;
        row.Object = p.Object;
        row.Name = NameOf(root, p.Object);
        row.Changes = ChangesOf(p.Object, p.Element);
        // Not held means still unanswered; held with an empty reason means refused without a
        // reason; otherwise the server's text is shown as is.
        row.Reason = !p.Held               ? Translate("not confirmed by the server yet")
                     : p.Reason.empty()    ? Translate("refused; the server did not say why")
                                           : QString::fromStdString(p.Reason);
        rows.push_back(std::move(row));
    }
    return rows;
}

void DiscardPendingChange(TMainDBParamsV4 &root, const TConfigOutbox::Key &object) {
    std::string element;
    // The element is copied before DiscardChange runs; if several entries match, the last one
    // wins.
    for (const TConfigOutbox::Pending &p : root.MainDB.Changes().List())
        if (p.Object == object) element = p.Element;
    root.MainDB.DiscardChange(object);
    // A new unit is not restored here, and without an element there is nothing to ask the server
    // side about.
    if (object.first == TConfigOutbox::NewUnit || element.empty()) return;
    pugi::xml_document doc;
    if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8))
        return;
    // An empty server element or a failed parse leaves the model as it is; this parse is not in
    // fragment mode.
    const std::string server = root.MainDB.Changes().ServerElement(doc.first_child());
    pugi::xml_document shown;
    if (!server.empty() && shown.load_buffer(server.data(), server.size(), pugi::parse_default, pugi::encoding_utf8))
        ApplyChangeElement(root, shown.first_child(), {});
}

}  // namespace mervalo
