#include "Installation.h"

#include "serverlink/Frame.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace mervalo::server {

bool ReadWholeFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

namespace {

// Booleans of the documents: "true"/"false" (any case) or a number; missing means true.
bool Flag(const pugi::xml_attribute &a) {
    if (!a) return true;
    std::string v = a.value();
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    if (v == "true") return true;
    if (v == "false") return false;
    return a.as_int(1) != 0;
}

double Number(const pugi::xml_attribute &a, double fallback) {
    const char *s = a.value();
    double v = fallback;
    std::from_chars(s, s + std::char_traits<char>::length(s), v);  // US format: point, no grouping
    return v;
}

}  // namespace

std::int32_t TServedChannel::StoredStatus(double value, std::int32_t status) const {
    if (status != 0) return status;
    if (!(value >= Min)) return -3;
    return value > Max ? -4 : 0;
}

const TServedChannel *TServerInstallation::Find(std::int32_t id) const {
    auto it = std::lower_bound(Channels.begin(), Channels.end(), id,
                               [](const TServedChannel &c, std::int32_t v) { return c.Id < v; });
    return it != Channels.end() && it->Id == id ? &*it : nullptr;
}

bool ParseMainDefinitions(const std::string &document, TServerInstallation &out, std::string &errorText,
                          const std::string &typesDocument) {
    std::map<int, std::vector<std::int32_t>> typeErrors;
    pugi::xml_document types;
    if (!typesDocument.empty() && types.load_buffer(typesDocument.data(), typesDocument.size())) {
        for (pugi::xml_node d : types.document_element().children("Device"))
            for (pugi::xml_node e : d.child("Errors").children("Error")) {
                const int code = e.child("ErrCode").text().as_int(0);
                if (code > 0) typeErrors[d.attribute("id").as_int(-1)].push_back(code);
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
    out.Channels.clear();
    for (pugi::xml_node c : root.children("InUnit")) {
        if (Flag(c.attribute("Deleted")) || !liveUnits.count(c.attribute("parID").as_int(-1))) continue;
        TServedChannel ch;
        ch.Id = c.attribute("id").as_int(0);
        ch.Min = Number(c.attribute("min"), 0);
        ch.Max = Number(c.attribute("max"), 0);
        auto errors = typeErrors.find(liveUnits[c.attribute("parID").as_int(-1)]);
        if (errors != typeErrors.end()) ch.ErrorCodes = errors->second;
        out.Channels.push_back(ch);
    }
    std::sort(out.Channels.begin(), out.Channels.end(),
              [](const TServedChannel &a, const TServedChannel &b) { return a.Id < b.Id; });
    out.Channels.erase(std::unique(out.Channels.begin(), out.Channels.end(),
                                   [](const TServedChannel &a, const TServedChannel &b) { return a.Id == b.Id; }),
                       out.Channels.end());
    out.MeasureSeconds = 60;
    for (pugi::xml_node p : root.children("Param"))
        if (std::string(p.attribute("name").value()) == "measTime" && p.attribute("value").as_int(0) > 0)
            out.MeasureSeconds = p.attribute("value").as_int();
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
    for (const auto &[doc, file] : {std::pair{&out.TypesDocument, &typesFile}, std::pair{&out.MainDocument, &mainFile}})
        if (doc->size() > kMaxDefinitionsPayload) {
            errorText = *file + " is larger than the " + std::to_string(kMaxDefinitionsPayload) +
                        " bytes a definitions frame may carry";
            return false;
        }
    return ParseMainDefinitions(out.MainDocument, out, errorText, out.TypesDocument);
}

}  // namespace mervalo::server
