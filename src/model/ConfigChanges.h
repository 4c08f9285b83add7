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
#include <string>
#include <utility>
#include <vector>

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

// The pending change elements, one per object, safe for any thread.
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
    void Put(Key key, std::string element);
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
    // Set by every Put, so the thread that sends the changes need not look for them on a timer.
    // DropWake forgets it only when it is still this one.
    void SetWake(TPollWake *wake);
    void DropWake(TPollWake *wake);

private:
    Batch Collect(std::size_t maxBytes, bool withHeld) const;
    struct Entry {
        std::string Element;
        std::uint64_t Version = 0;
        int Elements = 0;
        bool Held = false;  // refused by the server: kept, not sent again until edited
    };
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    TPollWake *wake_ = nullptr;
    std::uint64_t version_ = 0;
};

}  // namespace mervalo
