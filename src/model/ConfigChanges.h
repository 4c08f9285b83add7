#pragma once
// Configuration changes on their way to the server. An edit of a unit or a channel is kept as a
// change element in the main-definitions layout ("Phdev", "InUnit", "OutUnit", the elements the
// configuration store writes for an update that found no row). The terminal keeps one element
// per object until the server confirmed it, lays the pending ones over every main-definitions
// document it loads, and sends them in a frame of its own; the reference server merges them into
// the document it serves.

#include "common/PollWake.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace mervalo {

// Root element of a document of change elements.
inline constexpr const char *kChangesRoot = "Changes";

struct TMergeResult {
    int Received = 0;  // change elements in the document
    int Applied = 0;   // of them, those that found their unit or channel
};

// Copies the attributes of every change element of `changes` onto the element of `mainDocument`
// that describes the same object: a "Phdev" by "id", an "InUnit" or "OutUnit" by "parID" and
// "IDReg". Attributes the change does not carry stay. With addNewUnits, a "Phdev" whose id the
// document does not hold is added, and so are the channels of the units added (the terminal's
// own new units, laid over what a server sent). False (and the document untouched) when either
// document does not parse.
bool MergeConfigChanges(std::string &mainDocument, const std::string &changes, TMergeResult *result = nullptr,
                        bool addNewUnits = false);

// The text of a change attribute says the same as another, read as the loader reads it
// (numbers, booleans, integers and date-times by value, texts exactly).
bool SameChangeValue(const char *attribute, const char *a, const char *b);

// The pending change elements, one per object, safe for any thread.
//
// It also holds what the server has of each unit and channel (its attributes and revision "rev"):
// the main definitions as loaded, with every accepted change since laid over. An element goes
// out with only the attributes that differ from that, and with the revision it is based on.
class TConfigOutbox {
public:
    // NewUnit: a unit an installation added, one "Phdev" followed by all its channels' elements.
    enum Kind : int { Unit = 0, InUnit = 1, OutUnit = 2, NewUnit = 3 };
    using Key = std::pair<int, std::int32_t>;  // kind, unit id or channel id

    struct Batch {
        std::string Document;                          // a "Changes" document
        std::vector<std::pair<Key, std::uint64_t>> Sent;  // what it carries, by version
        std::vector<std::size_t> Owners;               // per element, its entry's index in Sent
        bool Empty() const { return Sent.empty(); }
        // Change elements in the document.
        int Elements() const { return static_cast<int>(Owners.size()); }
    };

    // Replaces the object's earlier pending element (one the server refused goes out again).
    // An element of an object the server view holds keeps only what differs from it, and what
    // the earlier pending element changed, with the revision the first of them was based on.
    // Returns the element kept; empty when it changes nothing and none was pending.
    std::string Put(Key key, std::string element);
    // Pending elements, new units first (a later edit of a new unit's channel needs the unit),
    // then in order of kind and id, as many as fit into maxBytes (at least one); a new unit is
    // never split from its channels. An empty batch without a document when none is pending.
    // Elements the server refused are not taken again until the object is edited again.
    Batch Take(std::size_t maxBytes) const;
    // Drops what the batch carried, unless the object changed again since; returns the keys dropped.
    std::vector<Key> Confirm(const Batch &batch);
    // The server answered the batch: the entries of the elements at the refused positions (element
    // indexes in the document) stay pending but are held back from sending, the others are dropped (each unless its object changed since).
    // Returns the keys dropped.
    std::vector<Key> Settle(const Batch &batch, const std::vector<std::size_t> &refused);
    // Pending elements held back after a refusal.
    std::size_t HeldCount() const;
    // Every pending element, held ones too, as one "Changes" document (empty text when none).
    std::string Document() const;
    bool Empty() const;
    std::size_t Count() const;
    // Forgets the object's pending element; false when there was none.
    bool Discard(const Key &key);
    // Holds the object's pending element back with the server's reason, as a refusal does;
    // with a version, only when the element is still that one. False when nothing was held.
    bool Hold(const Key &key, std::string reason, std::uint64_t version = 0);

    struct Pending {
        Key Object;
        std::string Element;  // what it holds
        std::string Reason;   // why the server refused it; empty while not refused
        bool Held = false;
    };
    // Every pending element, in the order they go out.
    std::vector<Pending> List() const;

    // What the operator must know about edits that were dropped (the newest few), until read.
    void AddNotice(std::string text);
    std::vector<std::string> Notices() const;
    void ClearNotices();

    // What the server has: the main definitions it sent (nothing of them is pending).
    void SetServerView(std::string mainDocument);
    // The server took the batch's elements but those at the refused positions: each raises
    // its object's revision by one.
    void Accepted(const Batch &batch, const std::vector<std::size_t> &refused);
    // A change of another terminal, pushed by the server. False when the server view has it
    // already (its "rev" is not above the one known); otherwise it is taken into the view and
    // `local` gets the attributes a pending edit of this object changes, which must stay as the
    // operator set them.
    bool TakePushed(const pugi::xml_node &element, std::set<std::string> &local);
    // The object of a change element as the server has it, as an element of the same kind;
    // empty when the view does not hold it.
    std::string ServerElement(const pugi::xml_node &element) const;
    // Set by every Put, so the thread that sends the changes need not look for them on a timer.
    // DropWake forgets it only when it is still this one.
    void SetWake(TPollWake *wake);
    void DropWake(TPollWake *wake);

private:
    using ViewKey = std::tuple<int, std::int32_t, std::int32_t>;  // kind, unit or channel's unit, register
    struct ViewEntry {
        // The element's attributes as one element's text: an installation holds many objects.
        std::string Element;
        std::int64_t Rev = 0;
    };
    // The element reduced to what differs from the view (and what earlier changed), based on
    // the view's revision (or earlier's); empty when nothing differs. Elements of objects the
    // view lacks stay whole.
    std::string Reduced(const std::string &element, const std::string *earlier) const;
    void TakeIntoView(const pugi::xml_node &element, std::int64_t rev) const;
    // Builds the view from the document SetServerView was given, once (mutex_ held).
    void ReadView() const;
    mutable std::map<ViewKey, ViewEntry> view_;
    mutable std::string viewDocument_;
    mutable bool viewStale_ = false;

    Batch Collect(std::size_t maxBytes, bool withHeld) const;
    struct Entry {
        std::string Element;
        std::uint64_t Version = 0;
        int Elements = 0;
        bool Held = false;  // refused by the server: kept, not sent again until edited
        std::string Reason;
    };
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::vector<std::string> notices_;
    TPollWake *wake_ = nullptr;
    std::uint64_t version_ = 0;
};

}  // namespace mervalo
