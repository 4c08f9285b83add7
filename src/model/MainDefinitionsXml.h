#pragma once
// Loads the server's main definitions document (units, channels, parameters, groups) into the
// configuration root. The configuration store calls it from the receive thread.

#include <QByteArray>

#include <set>
#include <string>

class QIODevice;

namespace pugi {
class xml_node;
}

namespace mervalo {

class TMainDBParamsV4;

// Reads units, input channels, output channels, parameters and groups, kind by kind, into fresh
// structures and swaps them into the root only when the whole document was read. A document
// that cannot be parsed, lacks a required attribute, holds a malformed number, boolean or
// date-time, or names a unit or register that does not exist throws TXmlLoadError and leaves
// the root exactly as it was. A unit whose type is unknown while there is no type 0 is skipped
// with a status-log line, together with the channel settings that belong to it.
void LoadMainDefinitions(TMainDBParamsV4 &root, const QByteArray &document);
void LoadMainDefinitions(TMainDBParamsV4 &root, QIODevice &stream);

// Sets what one change element ("Phdev", "InUnit", "OutUnit" as a server accepted it) carries
// on the unit or channel it names, but the attributes in keep; a "Phdev" of a unit the root
// lacks adds it. Values that do not read are left as they were. False when nothing was found
// to change.
bool ApplyChangeElement(TMainDBParamsV4 &root, const pugi::xml_node &change, const std::set<std::string> &keep);

}  // namespace mervalo
