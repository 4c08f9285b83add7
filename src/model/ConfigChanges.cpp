/*
 * Merges Phdev, InUnit and OutUnit change elements into the main configuration document, and
 * implements TConfigOutbox, the queue of operator edits waiting to be sent to a server. The outbox
 * keeps one entry per key, with a version, a held flag and a reason. It also keeps a server view:
 * for each object, the attributes and rev last known from the server's main document, from
 * accepted batches and from pushes. Put reduces each edit against that view; Take and Settle send
 * and retire entries; Accepted and TakePushed advance the view. All outbox state is guarded by
 * mutex_.
 */
#include "model/ConfigChanges.h"

#include "model/XmlSupport.h"

#include "common/DateTime.h"

#include <QByteArray>
#include <algorithm>
#include <QStringDecoder>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <set>

namespace mervalo {

namespace {

bool SameAttr(const pugi::xml_node &a, const pugi::xml_node &b, const char *name) {
    const pugi::xml_attribute x = a.attribute(name), y = b.attribute(name);
    // Both attributes must be present, and their values compare as 64-bit integers rather than as
    // text.
    return x && y && x.as_llong(-1) == y.as_llong(-2);
}

bool IsChangeKind(const char *name) {
    const std::string n(name);
    return n == "Phdev" || n == "InUnit" || n == "OutUnit";
}

// The document as UTF-8, whatever its declaration names; false when it cannot be decoded.
bool ToUtf8(std::string &document) {
    const QByteArray bytes = QByteArray::fromStdString(document);
    const QByteArray enc = DeclaredXmlEncoding(bytes);
    // With no declared encoding, or a UTF-8 one, the bytes are used as they are.
    if (enc.isEmpty() || enc == "utf-8" || enc == "utf8") return true;
    QStringDecoder decoder(enc.constData());
    if (!decoder.isValid()) return false;
    const QString text = decoder.decode(bytes);
    // Bytes the decoder cannot decode fail the whole document rather than passing on replacement
    // characters.
    if (decoder.hasError()) return false;
    document = text.toStdString();
    return true;
}

// A copy of the element after the last of its kind (at the end when there is none).
void AppendLikeKind(pugi::xml_node root, const pugi::xml_node &element) {
    pugi::xml_node last;
    // With children Phdev, Phdev, InUnit, a new Phdev goes after the second Phdev and before the
    // InUnit.
    for (pugi::xml_node n : root.children(element.name())) last = n;
    if (last)
        root.insert_copy_after(element, last);
    else
        root.append_copy(element);
}

enum class TAttrKind { Int, Bool, Number, Date, Text };

TAttrKind KindOfAttribute(const char *name) {
    static const std::map<std::string, TAttrKind> kinds{
        {"id", TAttrKind::Int},         {"typeID", TAttrKind::Int},     {"MBaddr", TAttrKind::Int},
        {"parID", TAttrKind::Int},      {"IDReg", TAttrKind::Int},      {"UState", TAttrKind::Int},
        {"InUnitID", TAttrKind::Int},   {"PointValue", TAttrKind::Int}, {"SemValue", TAttrKind::Int},
        {"disp", TAttrKind::Int},       {"rev", TAttrKind::Int},        {"delFlag", TAttrKind::Bool},
        {"Deleted", TAttrKind::Bool},   {"STDpoint", TAttrKind::Bool},  {"min", TAttrKind::Number},
        {"max", TAttrKind::Number},     {"AddDate", TAttrKind::Date},   {"DelDate", TAttrKind::Date}};
    const auto it = kinds.find(name);
    // Names not in the table, such as PhUnit, compare as text.
    return it == kinds.end() ? TAttrKind::Text : it->second;
}

// The attributes that name the object; they go with every element.
bool IsKeyAttribute(const char *element, const char *name) {
    // A Phdev is named by its id alone; InUnit and OutUnit elements are named by parID, IDReg and
    // id together.
    if (std::strcmp(element, "Phdev") == 0) return std::strcmp(name, "id") == 0;
    return std::strcmp(name, "parID") == 0 || std::strcmp(name, "IDReg") == 0 || std::strcmp(name, "id") == 0;
}

// What the loader takes for an attribute a server's element lacks: null when that is nothing
// an element can say (a change of it is one), "" when the loader does not read it for that kind.
const char *LoaderDefault(const char *element, const char *name) {
    const std::string e = element, n = name;
    if (e == "OutUnit") {
        // For an OutUnit that lacks SemValue, an edit of "0" matches the default and Reduced drops
        // it. Any PhUnit value is dropped. An attribute not listed returns null, and a new value
        // for it counts as a change.
        if (n == "PhUnit" || n == "min" || n == "max" || n == "disp" || n == "UState" || n == "PointValue") return "";
        if (n == "InUnitID") return "-1";
        if (n == "SemValue") return "0";
        if (n == "STDpoint") return "True";
    }
    if (e == "InUnit") {
        if (n == "InUnitID" || n == "STDpoint" || n == "SemValue") return "";
        if (n == "UState" || n == "disp") return "0";
    }
    return nullptr;
}

std::int64_t RevOf(const pugi::xml_node &n) {
    const long long v = n.attribute("rev").as_llong(0);
    // A missing, unparsable or non-positive rev gives 0.
    return v > 0 ? v : 0;
}

// The object an element names in the server view; kind -1 for elements of other kinds.
std::tuple<int, std::int32_t, std::int32_t> ViewKeyOf(const pugi::xml_node &n) {
    const std::string name = n.name();
    // Kind 0 is a Phdev keyed by its id; kinds 1 (InUnit) and 2 (OutUnit) are keyed by parID and
    // IDReg. A missing attribute gives -1.
    if (name == "Phdev") return {0, n.attribute("id").as_int(-1), 0};
    const int kind = name == "InUnit" ? 1 : name == "OutUnit" ? 2 : -1;
    return {kind, n.attribute("parID").as_int(-1), n.attribute("IDReg").as_int(-1)};
}

struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void *data, std::size_t size) override { Text.append(static_cast<const char *>(data), size); }
};

std::string ElementText(const pugi::xml_node &node) {
    TStringWriter out;
    // format_raw prints the element on one line without indentation; the added newline puts each
    // element of a batch on a line of its own.
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    out.Text += '\n';
    return std::move(out.Text);
}

}  // namespace

bool SameChangeValue(const char *attribute, const char *a, const char *b) {
    // Values compare by the attribute's kind, so min="1.50" equals min="1.5". When either side
    // fails to parse, the raw texts must match byte for byte.
    switch (KindOfAttribute(attribute)) {
    case TAttrKind::Int: {
        std::int32_t x = 0, y = 0;
        if (ParseXmlInt(a, x) && ParseXmlInt(b, y)) return x == y;
        break;
    }
    case TAttrKind::Bool: {
        bool x = false, y = false;
        if (ParseXmlBool(a, x) && ParseXmlBool(b, y)) return x == y;
        break;
    }
    case TAttrKind::Number: {
        double x = 0, y = 0;
        if (ParseXmlNumber(a, x) && ParseXmlNumber(b, y)) return x == y;
        break;
    }
    case TAttrKind::Date: {
        TDateTime x = 0, y = 0;
        if (ParseUsDateTime(XmlText(a).trimmed(), x) && ParseUsDateTime(XmlText(b).trimmed(), y)) return x == y;
        break;
    }
    case TAttrKind::Text: break;
    }
    return std::strcmp(a, b) == 0;
}

bool MergeConfigChanges(std::string &mainDocument, const std::string &changes, TMergeResult *result,
                        bool addNewUnits) {
    pugi::xml_document main, delta;
    // The merged document is written as UTF-8 and says so.
    std::string utf8 = mainDocument;
    // The conversion works on a copy, so mainDocument is left unchanged when decoding or parsing
    // fails.
    if (!ToUtf8(utf8)) return false;
    // parse_declaration keeps the main document's declaration as a node. The change document is
    // read as UTF-8 without conversion.
    if (!main.load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_declaration,
                          pugi::encoding_utf8) ||
        !delta.load_buffer(changes.data(), changes.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    TMergeResult r;
    const pugi::xml_node root = main.document_element();
    std::set<long long> added;  // units this merge added
    for (pugi::xml_node change : delta.document_element().children()) {
        if (change.type() != pugi::node_element || !IsChangeKind(change.name())) continue;
        ++r.Received;
        pugi::xml_node target = LastSameObject(root, change, SameAttr);
        // A new Phdev needs a non-negative id. A new InUnit or OutUnit is added only when its
        // parID names a Phdev added earlier in this same merge, so a unit must come before its
        // children in the change document. Other new elements are skipped without counting as
        // applied.
        if (!target && addNewUnits) {
            const bool unit = std::string(change.name()) == "Phdev";
            const long long id = change.attribute(unit ? "id" : "parID").as_llong(-1);
            if (unit ? id >= 0 : added.count(id) > 0) {
                if (unit) added.insert(id);
                AppendLikeKind(root, change);
                ++r.Applied;
            }
            continue;
        }
        // When addNewUnits is false, changes for objects not in the document are only counted as
        // received.
        if (!target) continue;
        ++r.Applied;
        CopyXmlAttributes(change, target);
    }
    if (result) *result = r;
    // The document is rewritten only when something was applied. A run that parses but applies
    // nothing still returns true. result is filled only when the caller passes one.
    if (r.Applied > 0) mainDocument = SavedAsUtf8(main);
    return true;
}

std::string TConfigOutbox::Put(Key key, std::string element) {
    std::lock_guard lock(mutex_);
    // Edits of existing objects are reduced to what differs from the server view, plus what the
    // earlier pending edit under the same key changed. When nothing remains, any earlier entry is
    // left as it was and an empty string is returned.
    if (key.first != NewUnit) {
        const auto earlier = entries_.find(key);
        element = Reduced(element, earlier == entries_.end() ? nullptr : &earlier->second.Element);
        if (element.empty()) return {};
    }
    pugi::xml_document fragment;
    int elements = 0;
    // Top-level elements are counted because a new-unit entry may carry several and refusals are
    // numbered per element; an unparsable fragment counts as 0.
    if (fragment.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_fragment,
                             pugi::encoding_utf8))
        for (pugi::xml_node n : fragment.children())
            if (n.type() == pugi::node_element) ++elements;
    Entry &e = entries_[key];
    e.Element = element;
    // A new version means a batch taken before this Put cannot settle the entry, so the reply to
    // an earlier send does not drop a later edit.
    e.Version = ++version_;
    e.Elements = elements;
    // Replacing an entry clears its hold and reason, so Take sends it again.
    e.Held = false;
    e.Reason.clear();
    if (wake_) wake_->Set();
    return element;
}

void TConfigOutbox::SetWake(TPollWake *wake) {
    std::lock_guard lock(mutex_);
    wake_ = wake;
}

void TConfigOutbox::DropWake(TPollWake *wake) {
    std::lock_guard lock(mutex_);
    // Only the waker that is still registered is cleared, so dropping an old one leaves a newer
    // registration in place.
    if (wake_ == wake) wake_ = nullptr;
}

TConfigOutbox::Batch TConfigOutbox::Take(std::size_t maxBytes) const { return Collect(maxBytes, false); }

TConfigOutbox::Batch TConfigOutbox::Collect(std::size_t maxBytes, bool withHeld) const {
    static const std::string open = std::string("<") + kChangesRoot + ">\n";
    static const std::string close = std::string("</") + kChangesRoot + ">\n";
    std::lock_guard lock(mutex_);
    Batch b;
    if (entries_.empty()) return b;  // the sender asks at every pass: nothing built for nothing
    b.Document = open;
    bool full = false;
    const auto add = [&](const Key &key, const Entry &e) {
        if (full || (e.Held && !withHeld)) return;
        const std::string &element = e.Element;
        // The first element is taken even when it alone exceeds maxBytes, so one oversized entry
        // cannot block the queue. Example: with 60 bytes collected, a 35-byte element and a
        // 10-byte closing tag against maxBytes 100, the total of 105 stops the batch.
        if (!b.Sent.empty() && b.Document.size() + element.size() + close.size() > maxBytes) {
            full = true;  // in order: nothing after an element that did not fit
            return;
        }
        b.Document += element;
        if (!element.empty())
            for (int i = 0; i < e.Elements; ++i) b.Owners.push_back(b.Sent.size());
        b.Sent.emplace_back(key, e.Version);
    };
    // New units go first, and each group follows key order.
    for (const auto &[key, e] : entries_)
        if (key.first == NewUnit) add(key, e);
    for (const auto &[key, e] : entries_)
        if (key.first != NewUnit) add(key, e);
    // When every entry is held, nothing is returned rather than an empty root.
    if (b.Sent.empty()) return {};
    b.Document += close;
    return b;
}

std::vector<TConfigOutbox::Key> TConfigOutbox::Settle(const Batch &batch, const std::vector<std::size_t> &refused) {
    // Refusals name elements; an entry (a new unit carries several) is held when any of its
    // elements was refused.
    std::vector<bool> entryRefused(batch.Sent.size(), false);
    // Refused indices beyond the batch's elements are ignored.
    for (const std::size_t element : refused)
        if (element < batch.Owners.size()) entryRefused[batch.Owners[element]] = true;
    std::lock_guard lock(mutex_);
    std::vector<Key> dropped;
    for (std::size_t i = 0; i < batch.Sent.size(); ++i) {
        const auto &[key, version] = batch.Sent[i];
        auto it = entries_.find(key);
        // Entries discarded, or replaced by Put since the batch was taken, are left untouched.
        if (it == entries_.end() || it->second.Version != version) continue;
        if (entryRefused[i]) {
            // A held entry keeps its element, and Take skips it until Put replaces it.
            it->second.Held = true;
        } else {
            entries_.erase(it);
            dropped.push_back(key);
        }
    }
    return dropped;
}

std::size_t TConfigOutbox::HeldCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto &[key, e] : entries_) n += e.Held ? 1 : 0;
    return n;
}

std::vector<TConfigOutbox::Key> TConfigOutbox::Confirm(const Batch &batch) { return Settle(batch, {}); }

std::string TConfigOutbox::Document() const {
    // Includes held entries and has no size limit.
    return Collect(std::numeric_limits<std::size_t>::max(), true).Document;
}

bool TConfigOutbox::Empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

std::size_t TConfigOutbox::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool TConfigOutbox::Hold(const Key &key, std::string reason, std::uint64_t version) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    // Version 0 holds whatever version is current. Any other version must still match, so a hold
    // aimed at an edit that has since been replaced does nothing.
    if (it == entries_.end() || (version != 0 && it->second.Version != version)) return false;
    it->second.Held = true;
    it->second.Reason = std::move(reason);
    return true;
}

std::vector<TConfigOutbox::Pending> TConfigOutbox::List() const {
    std::lock_guard lock(mutex_);
    std::vector<Pending> list;
    // New units are listed first, in the same order as batches.
    for (const bool newUnits : {true, false})
        for (const auto &[key, e] : entries_)
            if ((key.first == NewUnit) == newUnits) list.push_back({key, e.Element, e.Reason, e.Held});
    return list;
}

void TConfigOutbox::AddNotice(std::string text) {
    constexpr std::size_t kKeptNotices = 20;
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(text));
    // Only the last 20 notices are kept; the oldest is removed first.
    if (notices_.size() > kKeptNotices) notices_.erase(notices_.begin());
}

std::vector<std::string> TConfigOutbox::Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

void TConfigOutbox::ClearNotices() {
    std::lock_guard lock(mutex_);
    notices_.clear();
}

bool TConfigOutbox::Discard(const Key &key) {
    std::lock_guard lock(mutex_);
    return entries_.erase(key) > 0;
}

void TConfigOutbox::TakeIntoView(const pugi::xml_node &element, std::int64_t rev) const {
    // Callers hold mutex_. The element's attributes overwrite or extend those kept for the object,
    // except rev, which goes to entry.Rev; child elements are not copied. For example, a view
    // <InUnit ... min="0"/> that takes <InUnit ... max="9" rev="4"/> ends up with both min and max
    // and Rev 4.
    ReadView();
    const ViewKey key = ViewKeyOf(element);
    if (std::get<0>(key) < 0) return;
    ViewEntry &entry = view_[key];
    pugi::xml_document doc;
    pugi::xml_node kept;
    if (!entry.Element.empty() && doc.load_buffer(entry.Element.data(), entry.Element.size(),
                                                  pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8))
        kept = doc.first_child();
    if (!kept) kept = doc.append_child(element.name());
    for (pugi::xml_attribute a : element.attributes()) {
        if (std::strcmp(a.name(), "rev") == 0) continue;
        pugi::xml_attribute t = kept.attribute(a.name());
        if (!t) t = kept.append_attribute(a.name());
        t.set_value(a.value());
    }
    entry.Element = ElementText(kept);
    entry.Rev = rev;
}

void TConfigOutbox::SetServerView(std::string mainDocument) {
    std::lock_guard lock(mutex_);
    view_.clear();
    // Read when first needed: a log-on without edits or pushes does not wait for it.
    viewDocument_ = std::move(mainDocument);
    viewStale_ = true;
    // Edits made before any server was known (whole elements) are taken as based on this.
    for (auto &[key, e] : entries_) {
        // Entries that already carry rev were reduced against a view; new units are sent whole.
        if (key.first == NewUnit || e.Element.find(" rev=\"") != std::string::npos) continue;
        // An entry with nothing left against this view keeps its whole element. Reduced reads the
        // new view, so the first such entry makes the document parse here.
        if (std::string reduced = Reduced(e.Element, nullptr); !reduced.empty()) e.Element = std::move(reduced);
    }
}

void TConfigOutbox::ReadView() const {
    // The flag is cleared first, so a document that fails to decode or parse leaves an empty view
    // and is not retried.
    if (!viewStale_) return;
    viewStale_ = false;
    // Moving the text out releases it once it has been parsed.
    std::string utf8 = std::move(viewDocument_);
    viewDocument_.clear();
    pugi::xml_document doc;
    if (!ToUtf8(utf8) || !doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    // The loader takes the last element of an object; so does the view. An element without
    // children is kept as it is written, without a document of its own (a log-on may bring
    // hundreds of thousands).
    for (pugi::xml_node n : doc.document_element().children()) {
        if (n.type() != pugi::node_element || !IsChangeKind(n.name())) continue;
        const ViewKey key = ViewKeyOf(n);
        if (n.first_child()) {
            // Erasing first makes TakeIntoView start from this element's attributes alone, so the
            // last element of an object replaces earlier ones.
            view_.erase(key);
            TakeIntoView(n, RevOf(n));
        } else {
            view_[key] = {ElementText(n), RevOf(n)};
        }
    }
}

void TConfigOutbox::Accepted(const Batch &batch, const std::vector<std::size_t> &refused) {
    pugi::xml_document doc;
    // Refused indices count the element children of this document, in the same order that Owners
    // numbers them.
    if (!doc.load_buffer(batch.Document.data(), batch.Document.size(), pugi::parse_default, pugi::encoding_utf8))
        return;
    const std::set<std::size_t> out(refused.begin(), refused.end());
    std::lock_guard lock(mutex_);
    ReadView();
    std::size_t index = 0;
    for (pugi::xml_node n : doc.document_element().children()) {
        if (n.type() != pugi::node_element) continue;
        if (!out.count(index++)) {
            const auto known = view_.find(ViewKeyOf(n));
            // Each accepted element raises the object's rev by one, for example from 4 to 5; an
            // object new to the view starts at 1.
            TakeIntoView(n, known == view_.end() ? 1 : known->second.Rev + 1);
        }
    }
}

bool TConfigOutbox::TakePushed(const pugi::xml_node &element, std::set<std::string> &local) {
    local.clear();
    const ViewKey key = ViewKeyOf(element);
    if (std::get<0>(key) < 0) return false;
    std::lock_guard lock(mutex_);
    ReadView();
    const auto known = view_.find(key);
    // A push that is no newer than the view, for example rev 5 against a view at rev 5, is
    // ignored.
    if (known != view_.end() && RevOf(element) <= known->second.Rev) return false;
    if (known != view_.end()) {
        // The pending edit of this object, by the key the store gave it.
        const int kind = std::get<0>(key);
        pugi::xml_document viewed;
        viewed.load_buffer(known->second.Element.data(), known->second.Element.size(),
                           pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
        // Outbox keys use the object's id. A Phdev's id is in the view key. An InUnit or OutUnit
        // id is read from the viewed element, because the view keys those by parID and IDReg.
        const std::int32_t id = kind == 0 ? std::get<1>(key) : viewed.first_child().attribute("id").as_int(-1);
        const auto pending = entries_.find({kind, id});
        pugi::xml_document fragment;
        // The pending element holds what the operator changed (and the keys).
        if (pending != entries_.end() &&
            fragment.load_buffer(pending->second.Element.data(), pending->second.Element.size(),
                                 pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8))
            for (pugi::xml_attribute a : fragment.first_child().attributes())
                if (!IsKeyAttribute(fragment.first_child().name(), a.name()) && std::strcmp(a.name(), "rev") != 0)
                    local.insert(a.name());
    }
    // local now names the attributes the pending edit changes, which this push may overwrite in
    // the view. It stays empty when the object was not in the view or has no pending edit.
    TakeIntoView(element, RevOf(element));
    return true;
}

std::string TConfigOutbox::ServerElement(const pugi::xml_node &element) const {
    std::lock_guard lock(mutex_);
    ReadView();
    const auto known = view_.find(ViewKeyOf(element));
    // An object the view does not know gives an empty string.
    if (known == view_.end()) return {};
    return known->second.Element;
}

std::string TConfigOutbox::Reduced(const std::string &element, const std::string *earlier) const {
    pugi::xml_document fragment, before;
    if (!fragment.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_fragment,
                              pugi::encoding_utf8))
        return element;
    const pugi::xml_node full = fragment.first_child();
    ReadView();
    const auto known = view_.find(ViewKeyOf(full));
    // Unparsable elements and objects unknown to the view are kept whole.
    if (known == view_.end()) return element;
    pugi::xml_node previous;
    if (earlier && before.load_buffer(earlier->data(), earlier->size(), pugi::parse_default | pugi::parse_fragment,
                                      pugi::encoding_utf8))
        previous = before.first_child();
    pugi::xml_document viewed;
    viewed.load_buffer(known->second.Element.data(), known->second.Element.size(),
                       pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    const pugi::xml_node server = viewed.first_child();
    pugi::xml_document out;
    pugi::xml_node reduced = out.append_child(full.name());
    bool changes = false;
    for (pugi::xml_attribute a : full.attributes()) {
        if (std::strcmp(a.name(), "rev") == 0) continue;
        const pugi::xml_attribute was = server.attribute(a.name());
        const char *fallback = LoaderDefault(full.name(), a.name());
        // An attribute the server element lacks matches only when the loader would read the same
        // value: when the loader does not read it for this kind, or when it equals the loader's
        // default.
        const bool same = was
                              ? SameChangeValue(a.name(), a.value(), was.value())
                              : fallback && (!*fallback || SameChangeValue(a.name(), a.value(), fallback));
        const bool key = IsKeyAttribute(full.name(), a.name());
        // What the earlier edit changed goes on with this edit's value.
        const bool touched = !same || (previous && previous.attribute(a.name()) && !key);
        // Key attributes go with every element, but on their own they do not make a change.
        if (!touched && !key) continue;
        changes = changes || touched;
        reduced.append_attribute(a.name()).set_value(a.value());
    }
    // Nothing differs from the server and nothing continues an earlier edit.
    if (!changes) return {};
    // Based on what the operator saw when the first of these edits was made.
    const std::int64_t base = previous && previous.attribute("rev") ? RevOf(previous) : known->second.Rev;
    reduced.append_attribute("rev").set_value(static_cast<long long>(base));
    return ElementText(reduced);
}

}  // namespace mervalo
