#include "model/ConfigChanges.h"

#include "model/XmlSupport.h"

#include <QByteArray>
#include <algorithm>
#include <QStringDecoder>
#include <limits>
#include <pugixml.hpp>
#include <set>

namespace mervalo {

namespace {

bool SameAttr(const pugi::xml_node &a, const pugi::xml_node &b, const char *name) {
    const pugi::xml_attribute x = a.attribute(name), y = b.attribute(name);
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
    if (enc.isEmpty() || enc == "utf-8" || enc == "utf8") return true;
    QStringDecoder decoder(enc.constData());
    if (!decoder.isValid()) return false;
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return false;
    document = text.toStdString();
    return true;
}

// A copy of the element after the last of its kind (at the end when there is none).
void AppendLikeKind(pugi::xml_node root, const pugi::xml_node &element) {
    pugi::xml_node last;
    for (pugi::xml_node n : root.children(element.name())) last = n;
    if (last)
        root.insert_copy_after(element, last);
    else
        root.append_copy(element);
}

}  // namespace

bool MergeConfigChanges(std::string &mainDocument, const std::string &changes, TMergeResult *result,
                        bool addNewUnits) {
    pugi::xml_document main, delta;
    // The merged document is written as UTF-8 and says so.
    std::string utf8 = mainDocument;
    if (!ToUtf8(utf8)) return false;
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
        if (!target) continue;
        ++r.Applied;
        CopyXmlAttributes(change, target);
    }
    if (result) *result = r;
    if (r.Applied > 0) mainDocument = SavedAsUtf8(main);
    return true;
}

void TConfigOutbox::Put(Key key, std::string element) {
    pugi::xml_document fragment;
    int elements = 0;
    if (fragment.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_fragment,
                             pugi::encoding_utf8))
        for (pugi::xml_node n : fragment.children())
            if (n.type() == pugi::node_element) ++elements;
    std::lock_guard lock(mutex_);
    Entry &e = entries_[key];
    e.Element = std::move(element);
    e.Version = ++version_;
    e.Elements = elements;
    e.Held = false;
    if (wake_) wake_->Set();
}

void TConfigOutbox::SetWake(TPollWake *wake) {
    std::lock_guard lock(mutex_);
    wake_ = wake;
}

void TConfigOutbox::DropWake(TPollWake *wake) {
    std::lock_guard lock(mutex_);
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
        if (!b.Sent.empty() && b.Document.size() + e.Element.size() + close.size() > maxBytes) {
            full = true;  // in order: nothing after an element that did not fit
            return;
        }
        b.Document += e.Element;
        for (int i = 0; i < e.Elements; ++i) b.Owners.push_back(b.Sent.size());
        b.Sent.emplace_back(key, e.Version);
    };
    for (const auto &[key, e] : entries_)
        if (key.first == NewUnit) add(key, e);
    for (const auto &[key, e] : entries_)
        if (key.first != NewUnit) add(key, e);
    if (b.Sent.empty()) return {};
    b.Document += close;
    return b;
}

std::vector<TConfigOutbox::Key> TConfigOutbox::Settle(const Batch &batch, const std::vector<std::size_t> &refused) {
    // Refusals name elements; an entry (a new unit carries several) is held when any of its
    // elements was refused.
    std::vector<bool> entryRefused(batch.Sent.size(), false);
    for (const std::size_t element : refused)
        if (element < batch.Owners.size()) entryRefused[batch.Owners[element]] = true;
    std::lock_guard lock(mutex_);
    std::vector<Key> dropped;
    for (std::size_t i = 0; i < batch.Sent.size(); ++i) {
        const auto &[key, version] = batch.Sent[i];
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.Version != version) continue;
        if (entryRefused[i]) {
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

}  // namespace mervalo
