/*
 * Validates configuration change documents made of Phdev, InUnit and OutUnit elements, merges them
 * into the served main definitions, keeps the accepted ones in a changes file and publishes the
 * result. ApplyChanges reads a frame and sorts its elements into groups: one change of an existing
 * object, or a new unit with its channels. Merge lays the groups onto a parsed copy through
 * ApplyGroup and reloads the result with the terminal's loader, retrying failing sets in halves.
 * The accepted changes, with their revisions, are written through Persist before the new document
 * replaces document_ and before the accepted callback hears of them. KeepChangesIn replays a
 * stored file at start, using the stored revisions instead of new ones.
 */
#include "ServedDefinitions.h"

#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitListV4.h"
#include "model/XmlSupport.h"
#include "serverlink/Frame.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <span>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace mervalo::server {

namespace {

// Names and unit texts as long as the terminal's editors let an operator type them.
constexpr int kMaxTextLength = 1024;
// Bus addresses a unit may be given (255 is where new devices wait).
constexpr std::int32_t kFirstAddress = 1, kLastAddress = 254;
// A channel's state is a byte; 1 marks it disabled.
constexpr std::int32_t kMaxChannelState = 255;
// Display columns: far more than any table shows, far less than the numbers that break one.
constexpr std::int32_t kMaxDisplayColumn = 65535;
// The decimal divisors a channel's point may have.
constexpr std::int32_t kLargestDivisor = 1000000000;

// The enumerator order is used as a number: Unit, InUnit and OutUnit are 0, 1 and 2, which index
// TIndex::LastOf and form the first field of KeyOf.
enum class TKind { Unit, InUnit, OutUnit, Other };
// Picks the parser that CheckValue and Differs apply to an attribute, so that both read a value
// the same way.
enum class TValue { Int, Bool, Number, Date, Text };

// An attribute name, matched exactly, with the kind of value it must hold.
struct TRule {
    const char *Name;
    TValue Value;
};

// The attributes the terminal's configuration store writes for each kind, read as its loader
// reads them. Nothing else is taken: a change must not add to the document.
const TRule kUnitRules[] = {{"rev", TValue::Int},      {"id", TValue::Int},      {"typeID", TValue::Int},  {"MBaddr", TValue::Int},
                            {"delFlag", TValue::Bool}, {"AddDate", TValue::Date}, {"DelDate", TValue::Date},
                            {"name", TValue::Text}};
const TRule kInRules[] = {{"rev", TValue::Int},      {"id", TValue::Int},       {"parID", TValue::Int},    {"IDReg", TValue::Int},
                          {"Deleted", TValue::Bool}, {"UState", TValue::Int},   {"name", TValue::Text},
                          {"InUnitID", TValue::Int}, {"STDpoint", TValue::Bool}, {"PointValue", TValue::Int},
                          {"PhUnit", TValue::Text},  {"min", TValue::Number},   {"max", TValue::Number},
                          {"disp", TValue::Int}};
const TRule kOutRules[] = {{"rev", TValue::Int},       {"id", TValue::Int},        {"parID", TValue::Int},    {"IDReg", TValue::Int},
                           {"Deleted", TValue::Bool},  {"name", TValue::Text},    {"InUnitID", TValue::Int},
                           {"STDpoint", TValue::Bool}, {"SemValue", TValue::Int}, {"PhUnit", TValue::Text},
                           {"min", TValue::Number},    {"max", TValue::Number},   {"disp", TValue::Int}};

// What a new unit's elements must carry: everything the loader needs to build it.
const char *const kNewUnitNeeds[] = {"id", "typeID", "MBaddr", "delFlag", "AddDate", "DelDate", "name"};
// An input channel must also bring its limits; an output channel needs no min or max.
const char *const kNewInNeeds[] = {"id", "parID", "IDReg", "Deleted", "name", "min", "max"};
const char *const kNewOutNeeds[] = {"id", "parID", "IDReg", "Deleted", "name"};

// The element name is compared exactly and is case-sensitive; anything else is Other, and
// ApplyChanges refuses it.
TKind KindOf(const pugi::xml_node &n) {
    const char *name = n.name();
    if (std::strcmp(name, "Phdev") == 0) return TKind::Unit;
    if (std::strcmp(name, "InUnit") == 0) return TKind::InUnit;
    if (std::strcmp(name, "OutUnit") == 0) return TKind::OutUnit;
    return TKind::Other;
}

// Only called for channel kinds; any kind other than InUnit reads as "output".
const char *KindName(TKind kind) { return kind == TKind::InUnit ? "input" : "output"; }

// A linear search that returns the first rule with the name, or null; CheckAttributes turns null
// into a refusal.
template <std::size_t N>
const TRule *FindRule(const TRule (&rules)[N], const char *name) {
    for (const TRule &r : rules)
        if (std::strcmp(r.Name, name) == 0) return &r;
    return nullptr;
}

// Other has no rules, so Differs compares such an attribute as plain text.
const TRule *RuleFor(TKind kind, const char *name) {
    switch (kind) {
    case TKind::Unit: return FindRule(kUnitRules, name);
    case TKind::InUnit: return FindRule(kInRules, name);
    case TKind::OutUnit: return FindRule(kOutRules, name);
    default: return nullptr;
    }
}

std::string Quoted(const char *text) { return std::string("\"") + text + '"'; }

// The decoder is stateless, so each call judges these bytes alone. decoded is written only when
// the bytes are valid.
bool ValidUtf8(const char *text, std::size_t n, QString *decoded = nullptr) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(QByteArrayView(text, static_cast<qsizetype>(n)));
    if (decoder.hasError()) return false;
    if (decoded) *decoded = std::move(s);
    return true;
}

// Empty when the value reads as the loader reads it; otherwise why not.
std::string CheckValue(const TRule &rule, const char *value) {
    // UTF-8 is checked first for every kind, so the Date and Text branches below work on decoded
    // text.
    QString text;
    if (!ValidUtf8(value, std::strlen(value), &text)) return Quoted(rule.Name) + " is not valid UTF-8 text";
    bool ok = true;
    const char *what = "";
    switch (rule.Value) {
    case TValue::Int: {
        std::int32_t v = 0;
        ok = ParseXmlInt(value, v);
        what = "an integer";
        break;
    }
    case TValue::Bool: {
        bool v = false;
        ok = ParseXmlBool(value, v);
        what = "a boolean";
        break;
    }
    case TValue::Number: {
        double v = 0;
        ok = ParseXmlNumber(value, v);
        what = "a number";
        break;
    }
    case TValue::Date: {
        TDateTime v = 0;
        // Surrounding whitespace is trimmed before parsing, as Differs does, so both read a date
        // the same way.
        ok = ParseUsDateTime(text.trimmed(), v);
        what = "a date-time";
        break;
    }
    case TValue::Text:
        // The length is counted in QString units (UTF-16), so a character outside the Basic
        // Multilingual Plane counts as two.
        if (text.size() > kMaxTextLength)
            return Quoted(rule.Name) + " is longer than " + std::to_string(kMaxTextLength) + " characters";
        // C0 controls are refused, including tab, CR and LF, as is DEL. The Text case returns here
        // and never reaches the ok test below.
        for (const QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) return Quoted(rule.Name) + " holds a control character";
        return {};
    }
    // For example, rev="abc" gives: "rev" is not an integer: "abc".
    if (!ok) return Quoted(rule.Name) + " is not " + what + ": " + Quoted(value);
    return {};
}

// Walks d through 1, 10, 100 and so on, stopping at kLargestDivisor so that d never grows past the
// int32 range. For example, v = 1000 matches on the fourth step, while v = 0 or v = 5 fails after
// ten steps.
bool IsDivisor(std::int32_t v) {
    for (std::int32_t d = 1;; d *= 10) {
        if (v == d) return true;
        if (d == kLargestDivisor) return false;
    }
}

// Empty when a value that reads is also one an installation can hold; otherwise why not.
std::string CheckRange(TKind kind, const TRule &rule, const char *value) {
    // Called only after CheckValue accepted the value, so the parse results below are not tested
    // again.
    const std::string name = rule.Name;
    if (rule.Value == TValue::Number) {
        double v = 0;
        ParseXmlNumber(value, v);
        // A value that parses but is infinite or NaN is refused, because it could not serve as a
        // channel limit.
        if (!std::isfinite(v)) return Quoted(rule.Name) + " is not a finite number: " + Quoted(value);
        return {};
    }
    // Bool, Date and Text values have no range.
    if (rule.Value != TValue::Int) return {};
    std::int32_t v = 0;
    ParseXmlInt(value, v);
    auto outside = [&](const std::string &range) {
        return Quoted(rule.Name) + " " + std::to_string(v) + " is out of range (" + range + ")";
    };
    // Ranges are chosen by attribute name. Names not listed here (id, parID, IDReg, MBaddr) are
    // checked by ApplyGroup, where the object is known.
    if (name == "rev" && v < 0) return outside("0 or more");
    if (name == "PointValue" && !IsDivisor(v))
        return Quoted(rule.Name) + " " + std::to_string(v) + " is not a decimal divisor (1, 10, 100 ... " +
               std::to_string(kLargestDivisor) + ")";
    // For example, UState="300" gives: "UState" 300 is out of range (0 to 255).
    if (name == "UState" && (v < 0 || v > kMaxChannelState)) return outside("0 to " + std::to_string(kMaxChannelState));
    if (name == "disp" && (v < 0 || v > kMaxDisplayColumn)) return outside("0 to " + std::to_string(kMaxDisplayColumn));
    if (name == "InUnitID") {
        // An input channel links to nothing; an output to no channel (-1, or 0 as the terminal
        // writes "no device") or to an input channel, which the merge looks for.
        if (kind == TKind::InUnit && v != -1) return outside("-1 for an input channel");
        // This only bounds the number. CheckLinkedChannel later checks that a positive value names
        // an input channel that exists.
        if (kind == TKind::OutUnit && (v < -1 || v > kMaxLoadedId))
            return outside("-1, 0 or a channel id of an input channel");
    }
    return {};
}

// Both a missing attribute and one that does not parse give `missing`.
std::int32_t IntOf(const pugi::xml_node &n, const char *name, std::int32_t missing) {
    std::int32_t v = missing;
    const pugi::xml_attribute a = n.attribute(name);
    if (a && !ParseXmlInt(a.value(), v)) return missing;
    return v;
}

// The elements agree on the attribute's integer; -1 and -2 stand in for a missing one.
bool SameInt(const pugi::xml_node &a, const pugi::xml_node &b, const char *name) {
    // With different fallbacks, two elements that both lack the attribute, or whose values do not
    // parse, never count as the same object.
    return IntOf(a, name, -1) == IntOf(b, name, -2);
}

// As IntOf, for booleans: a missing or unreadable value gives `missing`.
bool BoolOf(const pugi::xml_node &n, const char *name, bool missing) {
    bool v = missing;
    const pugi::xml_attribute a = n.attribute(name);
    if (a && !ParseXmlBool(a.value(), v)) return missing;
    return v;
}

// The unit or channel a change names in a document, as the loader would find it.
struct TIndex {
    using ChannelKey = std::tuple<TKind, std::int32_t, std::int32_t>;  // kind, unit id, register id
    // When two units share an id, the later element wins, because each one overwrites the entry.
    std::map<std::int32_t, pugi::xml_node> Units;
    std::map<ChannelKey, pugi::xml_node> Channels;
    // Counted, so that an id held by two channels stays taken until both have moved away from it.
    std::map<std::int32_t, int> ChannelIds;  // id -> how many channels hold it
    // Indexed by TKind. It holds the last element of each kind in document order, after which
    // ApplyGroup inserts new elements of that kind.
    pugi::xml_node LastOf[3];

    // Only the root's direct children are indexed.
    explicit TIndex(const pugi::xml_node &root) {
        for (pugi::xml_node n : root.children())
            if (const TKind kind = KindOf(n); kind != TKind::Other) Add(kind, n);
    }
    void Add(TKind kind, const pugi::xml_node &n) {
        LastOf[static_cast<int>(kind)] = n;
        if (kind == TKind::Unit) {
            Units[IntOf(n, "id", -1)] = n;
        } else {
            Channels[{kind, IntOf(n, "parID", -1), IntOf(n, "IDReg", -1)}] = n;
            // A channel with no id attribute is not counted; one whose id does not parse counts as
            // id 0.
            if (n.attribute("id")) ++ChannelIds[IntOf(n, "id", 0)];
        }
    }
    // For example, id 5 held once and changed to 7: the entry for 5 drops to zero and is erased,
    // and 7 now counts 1.
    void ChangeChannelId(std::int32_t from, std::int32_t to) {
        if (auto it = ChannelIds.find(from); it != ChannelIds.end() && --it->second == 0) ChannelIds.erase(it);
        ++ChannelIds[to];
    }
};

// A live unit other than `except` at the address, or -1.
std::int32_t LiveUnitAt(const pugi::xml_node &root, std::int32_t address, const pugi::xml_node &except) {
    // A unit with a missing or unreadable delFlag counts as removed here, so it does not block the
    // address.
    for (pugi::xml_node n : root.children("Phdev"))
        if (n != except && !BoolOf(n, "delFlag", true) && IntOf(n, "MBaddr", -1) == address) return IntOf(n, "id", -1);
    return -1;
}

// Checks every attribute of a change element; empty when all read and hold values an
// installation can have. A change element holds attributes only.
std::string CheckAttributes(TKind kind, const pugi::xml_node &change) {
    // Whitespace-only text between attributes' elements is allowed, as pretty-printing leaves it.
    // Any other child, an element or non-blank text, refuses the whole change.
    for (pugi::xml_node child : change.children()) {
        if (child.type() == pugi::node_pcdata &&
            std::all_of(child.value(), child.value() + std::strlen(child.value()),
                        [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
            continue;
        return std::string("a ") + change.name() + " change holds attributes only, not " +
               (child.type() == pugi::node_element ? "the element " + Quoted(child.name()) : std::string("content"));
    }
    // Stops at the first attribute that fails, so a change carries one reason.
    for (pugi::xml_attribute a : change.attributes()) {
        const TRule *rule = RuleFor(kind, a.name());
        if (!rule) return "the attribute " + Quoted(a.name()) + " is not one a " + change.name() + " change may carry";
        std::string reason = CheckValue(*rule, a.value());
        // The range is checked only once the value reads.
        if (reason.empty()) reason = CheckRange(kind, *rule, a.value());
        if (!reason.empty()) return reason;
    }
    return {};
}

// Called only after the attribute's presence is confirmed; an empty value that does not parse
// leaves 0.
double NumberOf(const pugi::xml_node &n, const char *name) {
    double v = 0;
    ParseXmlNumber(n.attribute(name).value(), v);
    return v;
}

// A channel whose limits, as the change leaves them, are the wrong way round; empty when not.
std::string CheckLimits(const pugi::xml_node &change, const pugi::xml_node &target) {
    // Each limit comes from the change when the change sets it, and otherwise from the target; for
    // a new channel the target is null, so both come from the change. For example, a change with
    // min=50 on a target with max=20 gives "the minimum 50 is above the maximum 20".
    const pugi::xml_node minFrom = change.attribute("min") || !target ? change : target;
    const pugi::xml_node maxFrom = change.attribute("max") || !target ? change : target;
    // With either limit absent, there is nothing to compare.
    if (!minFrom.attribute("min") || !maxFrom.attribute("max")) return {};
    const double min = NumberOf(minFrom, "min"), max = NumberOf(maxFrom, "max");
    if (min > max)
        return std::string("the minimum ") + minFrom.attribute("min").value() + " is above the maximum " +
               maxFrom.attribute("max").value();
    return {};
}

// An output's linked channel must be an input channel of the document.
std::string CheckLinkedChannel(const pugi::xml_node &root, const pugi::xml_node &change) {
    if (!change.attribute("InUnitID")) return {};
    const std::int32_t linked = IntOf(change, "InUnitID", -1);
    // -1 and 0 both mean no linked channel, so they need no lookup.
    if (linked < 1) return {};
    // A linear scan of the root's direct InUnit children, comparing ids.
    for (pugi::xml_node n : root.children("InUnit"))
        if (IntOf(n, "id", 0) == linked) return {};
    return "\"InUnitID\" " + std::to_string(linked) + " is no input channel";
}

// The element's revision; 0 for an object no change has reached yet.
std::int64_t RevOf(const pugi::xml_node &n) {
    // A missing, unreadable, zero or negative rev all read as 0.
    std::int32_t v = 0;
    return ParseXmlInt(n.attribute("rev").value(), v) && v > 0 ? v : 0;
}

// The attributes but "rev" (the revision a change is based on is not what it sets).
void CopyChange(const pugi::xml_node &from, pugi::xml_node to) {
    // Attributes are added or overwritten as text exactly as given. None is ever removed from the
    // target.
    for (pugi::xml_attribute a : from.attributes()) {
        if (std::strcmp(a.name(), "rev") == 0) continue;
        pugi::xml_attribute t = to.attribute(a.name());
        if (!t) t = to.append_attribute(a.name());
        t.set_value(a.value());
    }
}

// Adds the attribute when it is missing; the long long cast picks pugixml's 64-bit set_value.
void SetRev(pugi::xml_node n, const char *name, std::int64_t rev) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) a = n.append_attribute(name);
    a.set_value(static_cast<long long>(rev));
}

// The element's value of the attribute differs from the target's, read as the loader reads it.
bool Differs(TKind kind, const pugi::xml_node &change, const pugi::xml_node &target, const char *name) {
    // An attribute the target lacks always counts as a change.
    const pugi::xml_attribute t = target.attribute(name);
    if (!t) return true;
    const char *a = change.attribute(name).value(), *b = t.value();
    const TRule *rule = RuleFor(kind, name);
    switch (rule ? rule->Value : TValue::Text) {
    case TValue::Int: {
        std::int32_t x = 0, y = 0;
        // If either side fails to parse, the two values count as different.
        return !(ParseXmlInt(a, x) && ParseXmlInt(b, y) && x == y);
    }
    case TValue::Bool: {
        bool x = false, y = false;
        return !(ParseXmlBool(a, x) && ParseXmlBool(b, y) && x == y);
    }
    case TValue::Number: {
        double x = 0, y = 0;
        return !(ParseXmlNumber(a, x) && ParseXmlNumber(b, y) && x == y);
    }
    case TValue::Date: {
        TDateTime x = 0, y = 0;
        return !(ParseUsDateTime(XmlText(a).trimmed(), x) && ParseUsDateTime(XmlText(b).trimmed(), y) && x == y);
    }
    case TValue::Text: break;
    }
    // Text, and any attribute without a rule, is compared byte for byte.
    return std::strcmp(a, b) != 0;
}

// A channel id must lie in 1 to kMaxLoadedId and be held by no channel in the index.
std::string CheckChannelId(const TIndex &index, std::int32_t id) {
    if (id < 1 || id > kMaxLoadedId) return "channel id " + std::to_string(id) + " is out of range";
    if (index.ChannelIds.count(id)) return "channel id " + std::to_string(id) + " is taken by another channel";
    return {};
}

// The document as UTF-8 text: unchanged when it is UTF-8 already; empty when it cannot be read.
std::string AsUtf8(const std::string &document) {
    // The declaration is read straight from the string's bytes, without a copy.
    const QByteArray encoding =
        DeclaredXmlEncoding(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
    // A UTF-16 byte order mark, in either byte order, sends the text through the re-encoding path
    // even when no declaration names an encoding.
    const bool utf16Mark = document.size() >= 2 && ((static_cast<unsigned char>(document[0]) == 0xFF &&
                                                     static_cast<unsigned char>(document[1]) == 0xFE) ||
                                                    (static_cast<unsigned char>(document[0]) == 0xFE &&
                                                     static_cast<unsigned char>(document[1]) == 0xFF));
    // Text that is already UTF-8, whether declared so or undeclared, is returned byte for byte.
    if ((encoding.isEmpty() || encoding == "utf-8" || encoding == "utf8") && !utf16Mark &&
        ValidUtf8(document.data(), document.size()))
        return document;
    // Otherwise the text is parsed in its declared encoding, its root copied into a fresh document
    // and saved as UTF-8. Any exception gives an empty string, which the constructor treats as
    // unreadable.
    try {
        const TXmlSource source(QByteArray::fromStdString(document));
        pugi::xml_document doc;
        doc.append_copy(source.Root());
        return SavedAsUtf8(doc);
    } catch (const std::exception &) {
        return {};
    }
}

// Writes the whole text to a fresh file beside path, flushes it to disk and renames it over
// path, so the file holds either the old or the new text after any crash.
bool WriteAtomically(const std::string &path, const std::string &text, std::string &errorText) {
    // mkostemp replaces the six X's with a unique name and creates the file; O_CLOEXEC keeps the
    // descriptor out of child processes.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        errorText = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    // Retries after EINTR and continues after partial writes. A result of 0 counts as a failure,
    // so the loop cannot spin.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file as 0600, so the mode is widened before the file replaces path.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    const int writeErrno = errno;
    // close runs even when an earlier step failed, so the descriptor is never leaked.
    ok = close(fd) == 0 && ok;
    // On any failure the temporary file is removed, and path keeps its old text.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        errorText = "cannot write " + path + ": " + std::strerror(ok ? errno : writeErrno);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself is on disk once the directory is.
    const std::size_t slash = path.rfind('/');
    // The directory keeps its trailing slash; a bare file name means the current directory.
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened or synced does not fail the write: the file is already in
    // place under its name.
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace

// The elements that stand or fall together: one change of an existing object, or a new unit
// with all its channels.
struct TServedDefinitions::TGroup {
    // The position is the element's index among the frame's elements, which is how refusals are
    // reported back.
    std::vector<std::pair<std::uint32_t, pugi::xml_node>> Elements;  // position in the frame, element
    // Runs parallel to Elements: Revs[i] belongs to Elements[i].
    std::vector<TElementRev> Revs;                                   // one per element
    // True for a unit the served document lacks, together with its channels.
    bool NewUnit = false;
    std::string Reason;  // why it was not applied
    // Set by Merge only once the loader accepts a document that holds the group.
    bool Applied = false;
};

namespace {

// A unit keys as {0, id, 0}, and a channel as {kind, parID, IDReg}. Because Unit is 0, the first
// field always equals the kind.
TServedDefinitions::TObjectKey KeyOf(const pugi::xml_node &n) {
    const TKind kind = KindOf(n);
    if (kind == TKind::Unit) return {0, IntOf(n, "id", -1), 0};
    return {static_cast<int>(kind), IntOf(n, "parID", -1), IntOf(n, "IDReg", -1)};
}

// The attributes the change gives another value than the target has (its keys never).
std::vector<std::string> ChangedAttributes(TKind kind, const pugi::xml_node &change, const pugi::xml_node &target) {
    // The keys are skipped because they name the object rather than change it.
    std::vector<std::string> changed;
    for (pugi::xml_attribute a : change.attributes()) {
        const std::string name = a.name();
        if (name == "rev" || (kind == TKind::Unit && name == "id") ||
            (kind != TKind::Unit && (name == "parID" || name == "IDReg")))
            continue;
        if (Differs(kind, change, target, a.name())) changed.push_back(name);
    }
    return changed;
}

// Empty when the change is based on what the server has of each attribute it changes;
// otherwise why not.
std::string CheckRevision(const pugi::xml_node &change, const pugi::xml_node &target,
                          const std::vector<std::string> &changed, const TServedDefinitions::TAttributeRevs &revs) {
    // A change without a rev is never checked for conflicts.
    if (!change.attribute("rev")) return {};  // a client without revisions: the last change wins
    const std::int64_t base = RevOf(change), current = RevOf(target);
    // For example, a change based on revision 7 when the target is at 5 claims a revision the
    // server never gave, and it is refused.
    if (base > current)
        return "the change is based on revision " + std::to_string(base) + ", the server has only " +
               std::to_string(current);
    // The check works per attribute. With a base of 5 and "name" last set at revision 6, a change
    // of "name" is refused, while a change that only alters "min" passes.
    const auto object = revs.find(KeyOf(target));
    if (object == revs.end()) return {};
    for (const std::string &name : changed)
        if (const auto at = object->second.find(name); at != object->second.end() && at->second > base)
            return "changed meanwhile on another terminal (" + Quoted(name.c_str()) + " at revision " +
                   std::to_string(at->second) + ", the change is based on revision " + std::to_string(base) + ")";
    return {};
}

// Lays one group onto the document; empty when it went in, otherwise why not (and the
// document is as before). Each element's revision afterwards, and what it changed, go to revs.
std::string ApplyGroup(pugi::xml_node root, TIndex &index, const TTypeListV4 &types,
                       const std::vector<std::pair<std::uint32_t, pugi::xml_node>> &elements, bool newUnit,
                       const TServedDefinitions::TAttributeRevs &attributeRevs,
                       std::vector<TServedDefinitions::TElementRev> &revs) {
    // Every element's attributes are checked before anything in the document is touched.
    for (const auto &[position, change] : elements)
        if (std::string reason = CheckAttributes(KindOf(change), change); !reason.empty()) return reason;

    // A group for an existing object holds exactly one element.
    if (!newUnit) {
        const pugi::xml_node change = elements.front().second;
        TServedDefinitions::TElementRev &rev = revs.front();
        const TKind kind = KindOf(change);
        // Sets what the change sets and raises the object's revision.
        auto take = [&](pugi::xml_node target) -> std::string {
            // Changed is worked out before the revision check, because the check only looks at
            // changed attributes.
            rev.Changed = ChangedAttributes(kind, change, target);
            // A replayed change skips the check and takes its stored revision.
            if (!rev.Replay)
                if (std::string reason = CheckRevision(change, target, rev.Changed, attributeRevs); !reason.empty())
                    return reason;
            // For example, a target at rev 4 moves to rev 5.
            rev.NewRev = rev.Replay ? rev.StoredRev : RevOf(target) + 1;
            CopyChange(change, target);
            SetRev(target, "rev", rev.NewRev);
            return {};
        };
        if (kind == TKind::Unit) {
            const std::int32_t id = IntOf(change, "id", -1);
            const auto found = index.Units.find(id);
            if (found == index.Units.end()) return "there is no unit " + std::to_string(id);
            pugi::xml_node target = found->second;
            // typeID may be repeated with the same value, but it may not be altered.
            if (change.attribute("typeID") && IntOf(change, "typeID", -1) != IntOf(target, "typeID", -1))
                return "the device type of unit " + std::to_string(id) + " cannot change";
            // The address is the one the unit will have after the change. A range is enforced only
            // when the address changes, so an existing address outside the range may stay.
            const std::int32_t address = IntOf(change.attribute("MBaddr") ? change : target, "MBaddr", -1);
            if (address != IntOf(target, "MBaddr", -1) && (address < kFirstAddress || address > kLastAddress))
                return "bus address " + std::to_string(address) + " is out of range";
            // The clash check uses the unit's liveness after the change: removing a unit never
            // clashes. A missing delFlag counts as removed.
            const bool live = !BoolOf(change.attribute("delFlag") ? change : target, "delFlag", true);
            if (const std::int32_t other = live ? LiveUnitAt(root, address, target) : -1; other != -1)
                return "bus address " + std::to_string(address) + " is taken by unit " + std::to_string(other);
            return take(target);
        }
        const std::int32_t unitId = IntOf(change, "parID", -1), regId = IntOf(change, "IDReg", -1);
        const auto found = index.Channels.find({kind, unitId, regId});
        // The message tells a missing unit apart from a unit that lacks this channel.
        if (found == index.Channels.end())
            return index.Units.count(unitId) ? "unit " + std::to_string(unitId) + " has no " + KindName(kind) +
                                                   " channel with register " + std::to_string(regId)
                                             : "there is no unit " + std::to_string(unitId);
        pugi::xml_node target = found->second;
        if (kind == TKind::InUnit)
            if (std::string reason = CheckLimits(change, target); !reason.empty()) return reason;
        if (kind == TKind::OutUnit)
            if (std::string reason = CheckLinkedChannel(root, change); !reason.empty()) return reason;
        // A change of channel id must move to a free id in range. The index is updated only after
        // take succeeds, so a refused change leaves the counts as they were.
        const std::int32_t oldId = IntOf(target, "id", 0);
        const std::int32_t newId = IntOf(change, "id", oldId);
        if (newId != oldId)
            if (std::string reason = CheckChannelId(index, newId); !reason.empty()) return reason;
        if (std::string reason = take(target); !reason.empty()) return reason;
        // Later groups in the same attempt see the new id as taken and the old one as free.
        if (newId != oldId) index.ChangeChannelId(oldId, newId);
        return {};
    }

    // A new unit: its element first, then every channel its type has, nothing else.
    pugi::xml_node unit;
    // If several Unit elements are present, the last one counts.
    for (const auto &[position, e] : elements)
        if (KindOf(e) == TKind::Unit) unit = e;
    if (!unit) return "channels of a unit that is neither in the document nor in the changes";
    for (const char *name : kNewUnitNeeds)
        if (!unit.attribute(name)) return "the new unit lacks the attribute " + Quoted(name);
    const std::int32_t id = IntOf(unit, "id", -1);
    // The unit id must lie in 1 to kMaxLoadedId; the new-unit grouping already guarantees it is
    // not in the document.
    if (id < 1 || id > kMaxLoadedId) return "unit id " + std::to_string(id) + " is out of range";
    // Looked up exactly: an unknown type must not pass for the generic one.
    const TTypeV4 *type = types.FindById(IntOf(unit, "typeID", -1));
    if (!type || type->Id != IntOf(unit, "typeID", -1))
        return "device type " + std::string(unit.attribute("typeID").value()) + " is unknown";
    // A missing or unreadable delFlag counts as removed and is refused.
    if (BoolOf(unit, "delFlag", true)) return "a new unit must not be removed";
    const std::int32_t address = IntOf(unit, "MBaddr", -1);
    if (address < kFirstAddress || address > kLastAddress)
        return "bus address " + std::to_string(address) + " is out of range";
    // A null `except` never matches, so every live unit in the document is compared.
    if (const std::int32_t other = LiveUnitAt(root, address, pugi::xml_node()); other != -1)
        return "bus address " + std::to_string(address) + " is taken by unit " + std::to_string(other);

    // The sets start with every register of the type, and each channel erases its own. For
    // example, with input registers {1, 2} and only register 1 given, the result is "lacks its
    // input channel with register 2".
    std::set<std::int32_t> inRegs, outRegs, ids;
    for (const auto &reg : type->InRegs()) inRegs.insert(reg->RegId);
    for (const auto &reg : type->OutRegs()) outRegs.insert(reg->RegId);
    for (const auto &[position, e] : elements) {
        const TKind kind = KindOf(e);
        if (kind == TKind::Unit) continue;
        for (const char *name : kind == TKind::InUnit ? std::span<const char *const>(kNewInNeeds)
                                                      : std::span<const char *const>(kNewOutNeeds))
            if (!e.attribute(name)) return "a channel of the new unit lacks the attribute " + Quoted(name);
        const std::int32_t regId = IntOf(e, "IDReg", -1);
        std::set<std::int32_t> &left = kind == TKind::InUnit ? inRegs : outRegs;
        // erase returns 0 both for a register the type lacks and for one already used by an
        // earlier channel.
        if (!left.erase(regId))
            return "device type " + std::to_string(type->Id) + " has no " + KindName(kind) + " register " +
                   std::to_string(regId) + " or it is given twice";
        if (kind == TKind::InUnit)
            if (std::string reason = CheckLimits(e, pugi::xml_node()); !reason.empty()) return reason;
        const std::int32_t channelId = IntOf(e, "id", 0);
        if (std::string reason = CheckChannelId(index, channelId); !reason.empty()) return reason;
        // CheckChannelId only sees the document, so ids are also kept unique among the new
        // channels here.
        if (!ids.insert(channelId).second) return "channel id " + std::to_string(channelId) + " is given twice";
    }
    if (!inRegs.empty()) return "the new unit lacks its input channel with register " + std::to_string(*inRegs.begin());
    if (!outRegs.empty()) return "the new unit lacks its output channel with register " + std::to_string(*outRegs.begin());

    // Links are checked against the root before the new channels are inserted, so an output cannot
    // link an input that arrives in this same group.
    for (const auto &[position, e] : elements)
        if (KindOf(e) == TKind::OutUnit)
            if (std::string reason = CheckLinkedChannel(root, e); !reason.empty()) return reason;

    // Each element beside the last of its kind, so the document keeps its order; a new object
    // starts at revision 1.
    for (const TKind kind : {TKind::Unit, TKind::InUnit, TKind::OutUnit})
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const pugi::xml_node e = elements[i].second;
            if (KindOf(e) != kind) continue;
            const pugi::xml_node after = index.LastOf[static_cast<int>(kind)];
            // When the document has no element of this kind yet, the new one is appended at the
            // end of the root.
            pugi::xml_node added = after ? root.insert_child_after(e.name(), after) : root.append_child(e.name());
            CopyChange(e, added);
            // A new object starts at revision 1, unless it is replayed with a stored revision.
            revs[i].NewRev = revs[i].Replay ? revs[i].StoredRev : 1;
            // For a new object no single attribute is recorded as changed; its whole element
            // carries the revision.
            revs[i].Changed.clear();
            SetRev(added, "rev", revs[i].NewRev);
            index.Add(kind, added);
        }
    return {};
}

}  // namespace

TServedDefinitions::TServedDefinitions(const TServerInstallation &installation, LogFunction log)
    : log_(std::move(log)), accepted_(std::make_unique<pugi::xml_document>()) {
    // Starts as an empty Changes list; KeepChangesIn may fill it from a file.
    accepted_->append_child("Changes");
    std::string document = AsUtf8(installation.MainDocument);
    if (document.empty()) {
        // Cannot happen for a document that parsed at start; served as it is, changed never.
        document = installation.MainDocument;
        takesChanges_ = false;
    }
    // Types that do not load still leave the document served; only changes are refused.
    try {
        TtypeXMLstor::Load(QByteArray::fromStdString(installation.TypesDocument), types_);
    } catch (const std::exception &e) {
        Log(std::string("the type definitions do not load in a terminal (") + e.what() +
            "): configuration changes are refused");
        takesChanges_ = false;
    }
    if (takesChanges_) {
        // The document is also run through the terminal's loader, so that changes start only from
        // a loadable base.
        if (const std::string error = LoadError(document); !error.empty()) {
            Log("the main definitions do not load in a terminal (" + error + "): configuration changes are refused");
            takesChanges_ = false;
        }
    }
    // The served document is only ever replaced as a whole new shared string, so a reader holding
    // the old pointer keeps a complete text.
    document_ = std::make_shared<const std::string>(std::move(document));
}

TServedDefinitions::~TServedDefinitions() = default;

void TServedDefinitions::Log(const std::string &text) const {
    if (log_) log_(text);
}

std::shared_ptr<const std::string> TServedDefinitions::Document() const {
    // The lock guards only the copy of the pointer, not the text it points to.
    std::lock_guard lock(documentMutex_);
    return document_;
}

std::string TServedDefinitions::LoadError(const std::string &document) {
    // The size is checked first, before any parsing.
    if (document.size() > kMaxDefinitionsPayload)
        return "the document would be larger than the " + std::to_string(kMaxDefinitionsPayload) +
               " bytes a definitions frame may carry";
    if (!ValidUtf8(document.data(), document.size())) return "the document would not be valid UTF-8";
    try {
        // A root of its own: nothing of it is saved, and it goes with its store's thread.
        TMainDBParamsV4 root(QString(), types_);
        // The bytes are wrapped without a copy; document outlives the call.
        LoadMainDefinitions(root, QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
    } catch (const std::exception &e) {
        return std::string("the main definitions would not load: ") + e.what();
    }
    return {};
}

void TServedDefinitions::Merge(std::string &document, std::vector<TGroup> &groups) {
    // Groups that fail together are tried again in halves, so one bad change does not take
    // the good ones with it; the loader's verdict on a single group is its reason.
    std::vector<TGroup *> all;
    // Only groups without a reason yet are tried.
    for (TGroup &g : groups)
        if (g.Reason.empty()) all.push_back(&g);
    std::function<void(const std::vector<TGroup *> &)> attempt = [&](const std::vector<TGroup *> &part) {
        // Returning on an empty part ends the recursion.
        if (part.empty()) return;
        pugi::xml_document doc;
        // Each attempt parses the current document string, so the second half is tried on top of
        // whatever the first half got accepted.
        if (!doc.load_buffer(document.data(), document.size(), pugi::parse_default | pugi::parse_declaration,
                             pugi::encoding_utf8)) {
            for (TGroup *g : part) g->Reason = "the served document cannot be read";
            return;
        }
        const pugi::xml_node root = doc.document_element();
        TIndex index(root);
        std::vector<TGroup *> applied;
        for (TGroup *g : part) {
            // Every group in the part gets a fresh verdict in each attempt, which may differ from
            // an earlier one because the document may have changed.
            g->Reason = ApplyGroup(root, index, types_, g->Elements, g->NewUnit, attributeRevs_, g->Revs);
            if (g->Reason.empty()) applied.push_back(g);
        }
        if (applied.empty()) return;
        std::string candidate = SavedAsUtf8(doc);
        std::string error = LoadError(candidate);
        // The whole candidate loads, so it becomes the document, and every group in it is applied.
        if (error.empty()) {
            document = std::move(candidate);
            for (TGroup *g : applied) g->Applied = true;
            return;
        }
        // With a single group left, the loader's error becomes its reason.
        if (applied.size() == 1) {
            applied.front()->Reason = error;
            return;
        }
        // Only groups that ApplyGroup accepted are split; those it refused keep their reason. For
        // example, 5 applied groups are retried as 2 and then 3.
        const auto half = applied.begin() + static_cast<std::ptrdiff_t>(applied.size() / 2);
        attempt(std::vector<TGroup *>(applied.begin(), half));
        attempt(std::vector<TGroup *>(half, applied.end()));
    };
    attempt(all);
}

TChangesAnswer TServedDefinitions::Apply(const std::string &changes, const AcceptedFunction &accepted) {
    // A live frame is never replayed, so every change goes through the revision checks.
    return ApplyChanges(changes, nullptr, accepted);
}

TChangesAnswer TServedDefinitions::ApplyChanges(const std::string &changes, const std::vector<TElementRev> *replay,
                                                const AcceptedFunction &accepted) {
    TChangesAnswer answer;
    // HasList stays true unless the frame cannot be read as a Changes document.
    answer.HasList = true;
    std::unique_ptr<TXmlSource> source;
    try {
        // Read in the encoding its declaration names (UTF-16 and others by their marks).
        source = std::make_unique<TXmlSource>(QByteArray::fromStdString(changes));
        source->RequireRoot("Changes");
    } catch (const std::exception &e) {
        Log(std::string("configuration changes not read: ") + e.what());
        // Without a list, no element is counted or refused on its own.
        answer.HasList = false;
        return answer;
    }

    std::vector<pugi::xml_node> elements;
    // Only element children count, and an element's index in this vector is the position reported
    // back.
    for (pugi::xml_node n : source->Root().children())
        if (n.type() == pugi::node_element) elements.push_back(n);
    answer.Received = static_cast<std::uint32_t>(elements.size());
    // A document type refuses every element of the frame.
    if (source->HasDoctype()) {
        // Its entities would reach the document as literal names, or as whatever they expand to.
        for (std::uint32_t i = 0; i < answer.Received; ++i)
            answer.Refused.push_back({i, "the document declares a document type; changes are plain elements"});
        return answer;
    }
    // When not replaying, or past the end of the replay list, the default revision data applies.
    // Replay entries follow the element order of the stored file.
    auto revOf = [&](std::uint32_t i) {
        return replay && i < replay->size() ? (*replay)[i] : TElementRev{};
    };

    // The merge lock covers the whole read, merge, persist and publish, so two frames never merge
    // from the same base.
    std::lock_guard merging(mergeMutex_);
    std::string document = *Document();
    std::vector<TGroup> groups;
    {
        pugi::xml_document served;
        served.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
        // This index only tells existing units from new ones while grouping.
        const TIndex index(served.document_element());
        // Units the document lacks are new: the changes hold them with their channels.
        std::map<std::int32_t, std::size_t> newUnits;
        std::vector<std::pair<std::uint32_t, std::string>> refused;
        auto refuse = [&](std::uint32_t i, std::string reason) { refused.emplace_back(i, std::move(reason)); };
        // First pass: each unit whose id parses and is absent from the document starts a new-unit
        // group.
        for (std::uint32_t i = 0; i < elements.size(); ++i) {
            const pugi::xml_node e = elements[i];
            if (KindOf(e) != TKind::Unit) continue;
            std::int32_t id = 0;
            if (!e.attribute("id") || !ParseXmlInt(e.attribute("id").value(), id)) continue;  // refused below
            if (index.Units.count(id)) continue;
            // For example, a second Phdev with id 9 that also adds unit 9 is refused, and the
            // first one keeps the group.
            if (newUnits.count(id)) {
                refuse(i, "unit " + std::to_string(id) + " is added twice");
                continue;
            }
            newUnits[id] = groups.size();
            TGroup g;
            g.NewUnit = true;
            g.Elements.emplace_back(i, e);
            g.Revs.push_back(revOf(i));
            groups.push_back(std::move(g));
        }
        // Second pass: the remaining elements, in frame order, are refused, added to a new unit's
        // group, or made into a group of their own.
        for (std::uint32_t i = 0; i < elements.size(); ++i) {
            const pugi::xml_node e = elements[i];
            const TKind kind = KindOf(e);
            if (kind == TKind::Other) {
                refuse(i, std::string("a ") + e.name() + " element is not a change of a unit or channel");
                continue;
            }
            const char *key = kind == TKind::Unit ? "id" : "parID";
            std::int32_t id = 0;
            if (!e.attribute(key) || !ParseXmlInt(e.attribute(key).value(), id)) {
                refuse(i, "the element names no unit (" + Quoted(key) + ")");
                continue;
            }
            // id is reused here only to test that IDReg parses.
            if (kind != TKind::Unit && !(e.attribute("IDReg") && ParseXmlInt(e.attribute("IDReg").value(), id))) {
                refuse(i, "the element names no register (\"IDReg\")");
                continue;
            }
            // A unit added twice was refused in the first pass and is skipped here as well, so it
            // carries a single refusal.
            if (kind == TKind::Unit && !index.Units.count(id)) continue;  // grouped above
            if (kind != TKind::Unit) {
                // Channels of a new unit join its group. A channel of a unit that is neither in
                // the document nor new forms its own group, which ApplyGroup refuses as having no
                // unit.
                if (auto it = newUnits.find(IntOf(e, "parID", -1)); it != newUnits.end()) {
                    groups[it->second].Elements.emplace_back(i, e);
                    groups[it->second].Revs.push_back(revOf(i));
                    continue;
                }
            }
            TGroup g;
            g.Elements.emplace_back(i, e);
            g.Revs.push_back(revOf(i));
            groups.push_back(std::move(g));
        }
        for (auto &[i, reason] : refused) answer.Refused.push_back({i, std::move(reason)});
    }

    if (!takesChanges_) {
        for (TGroup &g : groups) g.Reason = "the served installation does not load in a terminal";
    } else {
        Merge(document, groups);
    }

    bool anyApplied = false;
    for (const TGroup &g : groups) anyApplied = anyApplied || g.Applied;
    if (anyApplied) {
        // Kept before served: a change the server confirms survives its restart.
        const auto keep = std::make_unique<pugi::xml_document>();
        keep->reset(*accepted_);
        for (const TGroup &g : groups) {
            if (!g.Applied) continue;
            pugi::xml_node root = accepted_->document_element();
            for (std::size_t i = 0; i < g.Elements.size(); ++i) {
                const pugi::xml_node e = g.Elements[i].second;
                const TElementRev &rev = g.Revs[i];
                // When LastSameObject finds an accepted element for the same object, the change is
                // merged onto it; otherwise a new element is appended.
                pugi::xml_node same = LastSameObject(root, e, SameInt);
                if (!same) same = root.append_child(e.name());
                CopyChange(e, same);
                // The revisions go with it, so that a restart refuses what it refused before.
                SetRev(same, "rev", rev.NewRev);
                // Per-attribute revisions are stored as "rev.<name>", which KeepChangesIn strips
                // and turns back into StoredAttributeRevs.
                for (const std::string &name : rev.Changed) SetRev(same, ("rev." + name).c_str(), rev.NewRev);
                for (const auto &[name, at] : rev.StoredAttributeRevs) SetRev(same, ("rev." + name).c_str(), at);
            }
        }
        std::string error;
        // The file is written before anything is published, so the served document never shows a
        // change that is not kept.
        if (!Persist(error)) {
            Log("configuration changes refused: " + error);
            // The served document and attributeRevs_ are not touched yet, so restoring accepted_
            // undoes all of it.
            accepted_->reset(*keep);
            for (TGroup &g : groups)
                if (g.Applied) {
                    g.Applied = false;
                    g.Reason = "the server cannot keep the change: " + error;
                }
            anyApplied = false;
        }
    }
    if (anyApplied) {
        pugi::xml_document pushed;
        pugi::xml_node pushedRoot = pushed.append_child("Changes");
        for (TGroup &g : groups) {
            if (!g.Applied) continue;
            for (std::size_t i = 0; i < g.Elements.size(); ++i) {
                const pugi::xml_node e = g.Elements[i].second;
                const TElementRev &rev = g.Revs[i];
                // The attribute revisions are updated only after the file is written, and under
                // the merge lock, so CheckRevision in the next frame sees them.
                auto &attributes = attributeRevs_[KeyOf(e)];
                for (const std::string &name : rev.Changed) attributes[name] = rev.NewRev;
                for (const auto &[name, at] : rev.StoredAttributeRevs) attributes[name] = at;
                // The pushed copy carries the new rev but none of the per-attribute "rev."
                // entries.
                pugi::xml_node copy = pushedRoot.append_child(e.name());
                CopyChange(e, copy);
                SetRev(copy, "rev", rev.NewRev);
            }
        }
        auto served = std::make_shared<const std::string>(std::move(document));
        {
            std::lock_guard lock(documentMutex_);
            document_ = std::move(served);
        }
        // The callback runs while the merge lock is still held, and gets only the applied
        // elements.
        if (accepted) accepted(SavedAsUtf8(pushed));
    }

    // Each element of a group shares its group's result: it is counted applied, or refused with
    // the group's reason.
    for (const TGroup &g : groups)
        for (const auto &element : g.Elements) {
            if (g.Applied) ++answer.Applied;
            else answer.Refused.push_back({element.first, g.Reason});
        }
    // Refusals from grouping and from merging are merged into one list in frame order.
    std::sort(answer.Refused.begin(), answer.Refused.end(),
              [](const TChangesAnswer::Refusal &a, const TChangesAnswer::Refusal &b) { return a.Index < b.Index; });
    return answer;
}

bool TServedDefinitions::Persist(std::string &errorText) {
    // With no changes file set, accepted changes live only in memory.
    if (changesFile_.empty()) return true;
    return WriteAtomically(changesFile_, SavedAsUtf8(*accepted_), errorText);
}

bool TServedDefinitions::KeepChangesIn(const std::string &file, std::string &errorText) {
    std::string stored;
    struct stat st {};
    // A file that cannot be stat'ed is taken as not existing.
    const bool exists = stat(file.c_str(), &st) == 0;
    if (exists && !ReadWholeFile(file, stored)) {
        errorText = "cannot read the configuration changes " + file + ": " + std::strerror(errno);
        return false;
    }
    // Cleared so that the replay below does not rewrite the file it is reading.
    changesFile_.clear();  // laying them over must not write the file they come from
    if (!exists || stored.empty()) {
        changesFile_ = file;
        Log("configuration changes: none kept yet, accepted ones go to " + file);
        return true;
    }
    // changesFile_ stays empty, so nothing writes to the kept file while changes are refused.
    if (!takesChanges_) {
        // Nothing can be checked against this installation: the kept changes wait, untouched.
        Log("configuration changes: those in " + file + " are not laid over, the main definitions do not load");
        return true;
    }
    // The revisions kept with each change are taken apart from what it sets.
    std::vector<TElementRev> replay;
    std::string plain = stored;
    pugi::xml_document doc;
    // When the stored text does not parse, plain stays the stored text, and ApplyChanges reports
    // it as unreadable.
    if (doc.load_buffer(stored.data(), stored.size(), pugi::parse_default | pugi::parse_declaration) &&
        doc.document_element()) {
        for (pugi::xml_node e : doc.document_element().children()) {
            if (e.type() != pugi::node_element) continue;
            TElementRev rev;
            // next is saved before removing the attribute, because removal invalidates `a`.
            for (pugi::xml_attribute a = e.first_attribute(); a;) {
                const pugi::xml_attribute next = a.next_attribute();
                const std::string name = a.name();
                std::int32_t v = 0;
                if (name == "rev" || name.rfind("rev.", 0) == 0) {
                    // Revisions that do not parse, or are 0 or below, are dropped along with their
                    // attribute.
                    if (ParseXmlInt(a.value(), v) && v > 0) {
                        if (name == "rev") rev.StoredRev = v;
                        else rev.StoredAttributeRevs[name.substr(4)] = v;
                    }
                    e.remove_attribute(a);
                }
                a = next;
            }
            // Only an element that had a stored rev is replayed at its old revision. The others
            // have no rev left, so CheckRevision passes them.
            rev.Replay = rev.StoredRev > 0;
            replay.push_back(std::move(rev));
        }
        plain = SavedAsUtf8(doc);
    }
    // There is no callback, so nothing is pushed to terminals during the replay.
    const TChangesAnswer laid = ApplyChanges(plain, &replay, {});
    if (!laid.HasList) {
        errorText = "the configuration changes " + file +
                    " cannot be read; move the file away to start without them";
        return false;
    }
    // Set only after the replay, so from now on accepted changes are written to the file.
    changesFile_ = file;
    std::string text = "configuration changes: " + std::to_string(laid.Applied) + " of " +
                       std::to_string(laid.Received) + " from " + file + " laid over the main definitions";
    // Persist rewrites the file from accepted_, which holds only the changes that applied, so the
    // refused ones leave the file.
    if (!laid.Refused.empty()) {
        // Those that no longer fit the installation are dropped from the file.
        text += "; " + std::to_string(laid.Refused.size()) + " dropped (first: " + laid.Refused.front().Reason + ")";
        std::string error;
        // A failure to rewrite the file is only logged; the server still starts with the changes
        // laid over.
        if (!Persist(error)) text += "; " + error;
    }
    Log(text);
    return true;
}

}  // namespace mervalo::server
