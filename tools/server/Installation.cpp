/*
 * Reads the two definition documents and turns the main definitions into a list of live channels
 * sorted by id. The type definitions, when present and parseable, are first indexed by device type
 * id: their positive error codes, and which registers hold 48- or 64-bit values. Units that are
 * not deleted are mapped to their type, and each non-deleted channel of such a unit gets its
 * limits, its type's error codes and a signal kind from its unit, name and register width. After
 * sorting, one channel per id is kept; Find relies on that order. SlotAt and StoredStatus give the
 * measurement raster and the status stored for a value.
 */
#include "Installation.h"

#include "serverlink/Frame.h"

#include "../common/CounterSignal.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace mervalo::server {

bool ReadWholeFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    // Fails only when the file cannot be opened.
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

namespace {

// Booleans of the documents: "true"/"false" (any case) or a number; missing means true.
bool Flag(const pugi::xml_attribute &a) {
    // A missing attribute counts as true, so a Phdev without delFlag counts as deleted and an
    // InUnit without Deleted is skipped.
    if (!a) return true;
    std::string v = a.value();
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    if (v == "true") return true;
    if (v == "false") return false;
    // Any other text goes by its integer value, non-zero being true.
    return a.as_int(1) != 0;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Counters are told by their unit or register (the shared counter model); temperatures by
// their unit (°C), the weather by the channel's name.
void Classify(TServedChannel &ch, const std::string &unit, const std::string &name, bool wideRegister) {
    // The counter test comes first, so a counter in degrees is still a counter.
    if (const double perHour = tools::CounterPerHour(unit, wideRegister, ch.Min, ch.Max); perHour > 0) {
        ch.Signal = TSignalKind::Counter;
        ch.PerHour = perHour;
        return;
    }
    const std::string u = Lower(unit);
    if (u == "\xc2\xb0" "c") {
        const std::string n = Lower(name);
        ch.Signal = TSignalKind::Temperature;
        // Any of the words makes it outdoor; channels with another unit keep the default Wave.
        for (const char *word : {"outdoor", "outside", "ambient"})
            if (n.find(word) != std::string::npos) ch.Signal = TSignalKind::OutdoorTemperature;
    }
}

double Number(const pugi::xml_attribute &a, double fallback) {
    const char *s = a.value();
    double v = fallback;
    // from_chars leaves v untouched when nothing parses, so an empty or non-numeric value gives
    // the fallback; "1,5" reads as 1.
    std::from_chars(s, s + std::char_traits<char>::length(s), v);  // US format: point, no grouping
    return v;
}

}  // namespace

std::int32_t TServedChannel::StoredStatus(double value, std::int32_t status) const {
    if (status != 0) return status;
    // The negated comparison also catches NaN, which becomes -3; a non-zero device status wins
    // over the limits.
    if (!(value >= Min)) return -3;
    return value > Max ? -4 : 0;
}

std::int64_t TServerInstallation::SlotAt(std::int64_t ms) const {
    // Clamping the step to 1 avoids a division by zero for a non-positive interval.
    const std::int64_t step = std::max<std::int64_t>(StepMs(), 1);
    // The base is reduced to within one step: a base of 90 s with a 60 s step acts as 30 s.
    const std::int64_t base = std::int64_t{MeasureBaseSeconds} * 1000 % step;
    // The double modulo keeps the offset non-negative for times before the base. Example: step
    // 60000, base 30000, ms 125000 gives (95000 % 60000) = 35000, so the slot begins at 90000.
    const std::int64_t into = ((ms - base) % step + step) % step;
    return ms - into;
}

const TServedChannel *TServerInstallation::Find(std::int32_t id) const {
    // Binary search; needs Channels sorted by id with no duplicates, as ParseMainDefinitions
    // leaves them.
    auto it = std::lower_bound(Channels.begin(), Channels.end(), id,
                               [](const TServedChannel &c, std::int32_t v) { return c.Id < v; });
    return it != Channels.end() && it->Id == id ? &*it : nullptr;
}

bool ParseMainDefinitions(const std::string &document, TServerInstallation &out, std::string &errorText,
                          const std::string &typesDocument) {
    std::map<int, std::vector<std::int32_t>> typeErrors;
    std::set<std::pair<int, int>> wideRegisters;  // type id, register id of 48 and 64-bit values
    pugi::xml_document types;
    // An empty or unparsable types document is passed over silently: no error codes and no wide
    // registers.
    if (!typesDocument.empty() && types.load_buffer(typesDocument.data(), typesDocument.size())) {
        for (pugi::xml_node d : types.document_element().children("Device")) {
            for (pugi::xml_node e : d.child("Errors").children("Error")) {
                const int code = e.child("ErrCode").text().as_int(0);
                // Keyed by the device's id attribute (-1 when missing); codes of 0 or less are
                // dropped.
                if (code > 0) typeErrors[d.attribute("id").as_int(-1)].push_back(code);
            }
            for (pugi::xml_node r : d.children("inUnit")) {
                const std::string regType = r.child("Reg").child_value("RegType");
                // Any register type whose name contains 48 or 64 counts as wide.
                if (regType.find("48") != std::string::npos || regType.find("64") != std::string::npos)
                    wideRegisters.insert({d.attribute("id").as_int(-1), r.attribute("IDReg").as_int(-1)});
            }
        }
    }

    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(document.data(), document.size());
    if (!r) {
        errorText = std::string("main definitions: ") + r.description() + " at offset " + std::to_string(r.offset);
        return false;
    }
    pugi::xml_node root = doc.document_element();
    std::map<int, int> liveUnits;  // unit id -> type id
    for (pugi::xml_node u : root.children("Phdev"))
        if (!Flag(u.attribute("delFlag"))) liveUnits[u.attribute("id").as_int(-1)] = u.attribute("typeID").as_int(-1);
    // Cleared only after the main document parsed, so a parse failure leaves out as it was.
    out.Channels.clear();
    for (pugi::xml_node c : root.children("InUnit")) {
        if (Flag(c.attribute("Deleted")) || !liveUnits.count(c.attribute("parID").as_int(-1))) continue;
        TServedChannel ch;
        ch.Id = c.attribute("id").as_int(0);
        ch.Min = Number(c.attribute("min"), 0);
        ch.Max = Number(c.attribute("max"), 0);
        // The count check above guarantees the unit is present, so operator[] inserts nothing.
        const int typeId = liveUnits[c.attribute("parID").as_int(-1)];
        auto errors = typeErrors.find(typeId);
        if (errors != typeErrors.end()) ch.ErrorCodes = errors->second;
        Classify(ch, c.attribute("PhUnit").value(), c.attribute("name").value(),
                 wideRegisters.count({typeId, c.attribute("IDReg").as_int(-1)}) > 0);
        out.Channels.push_back(ch);
    }
    // std::sort is not stable, so for a repeated id the channel unique keeps is not necessarily
    // the first in the document.
    std::sort(out.Channels.begin(), out.Channels.end(),
              [](const TServedChannel &a, const TServedChannel &b) { return a.Id < b.Id; });
    out.Channels.erase(std::unique(out.Channels.begin(), out.Channels.end(),
                                   [](const TServedChannel &a, const TServedChannel &b) { return a.Id == b.Id; }),
                       out.Channels.end());
    // Reset before the Params so a reused out keeps nothing from before; missing or non-positive
    // values leave these defaults, and the last Param of a name wins.
    out.MeasureSeconds = 60;
    out.MeasureBaseSeconds = 0;
    for (pugi::xml_node p : root.children("Param")) {
        const std::string name = p.attribute("name").value();
        if (name == "measTime" && p.attribute("value").as_int(0) > 0) out.MeasureSeconds = p.attribute("value").as_int();
        if (name == "measBaseTime" && p.attribute("value").as_int(0) > 0)
            out.MeasureBaseSeconds = p.attribute("value").as_int();
    }
    return true;
}

bool LoadInstallation(const std::string &typesFile, const std::string &mainFile, TServerInstallation &out,
                      std::string &errorText) {
    if (!ReadWholeFile(typesFile, out.TypesDocument)) {
        errorText = "cannot read type definitions " + typesFile;
        return false;
    }
    if (!ReadWholeFile(mainFile, out.MainDocument)) {
        errorText = "cannot read main definitions " + mainFile;
        return false;
    }
    // Checked against the frame payload limit before any parsing.
    for (const auto &[doc, file] : {std::pair{&out.TypesDocument, &typesFile}, std::pair{&out.MainDocument, &mainFile}})
        if (doc->size() > kMaxDefinitionsPayload) {
            errorText = *file + " is larger than the " + std::to_string(kMaxDefinitionsPayload) +
                        " bytes a definitions frame may carry";
            return false;
        }
    // Parses into the same out, so Channels and the interval sit beside the documents just read.
    return ParseMainDefinitions(out.MainDocument, out, errorText, out.TypesDocument);
}

}  // namespace mervalo::server
