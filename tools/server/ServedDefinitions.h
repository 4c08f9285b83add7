#pragma once
// The main definitions the server hands to every log-on, and the configuration changes
// terminals send into them (frame type 7).
//
// A change replaces attributes of a unit or channel the document holds; the only thing it may
// add is a unit a terminal installed: a new unit id with every channel of its type, at a bus
// address no other live unit has. Each attribute is read with the terminal's own parsers, and
// the merged document must load with the terminal's own loader before it replaces the served
// one; what fails is refused and named, and leaves the served document as it was. Merging
// works on a copy, so log-ons never wait for it.
//
// With a file, the accepted changes are kept there (written to a temporary file, flushed to
// disk and renamed over it) and laid over the installation's document at the next start.
//
// Every unit and channel element carries its revision ("rev", none for 0), raised at each
// accepted change of it. A change names the revision it was based on; it is refused when an
// attribute it changes was changed at a later revision, so two terminals never overwrite each
// other's edits unseen.

#include "Installation.h"

#include "model/TypeListV4.h"
#include "serverlink/ChangesAnswer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace pugi {
class xml_document;
}

namespace mervalo::server {

// The file in the bases directory that keeps the accepted changes.
inline constexpr const char *kChangesFileName = "configuration-changes.xml";

class TServedDefinitions {
public:
    using LogFunction = std::function<void(const std::string &)>;
    // Gets the accepted elements as a "Changes" document, each with its new "rev".
    using AcceptedFunction = std::function<void(const std::string &)>;
    // A unit (0, id, 0) or a channel (1 input or 2 output, unit id, register id).
    using TObjectKey = std::tuple<int, std::int32_t, std::int32_t>;
    // Per object, the revision at which each attribute last changed.
    using TAttributeRevs = std::map<TObjectKey, std::map<std::string, std::int64_t>>;
    struct TElementRev {
        // A kept change laid over at start: the revisions it had.
        bool Replay = false;
        std::int64_t StoredRev = 0;
        std::map<std::string, std::int64_t> StoredAttributeRevs;
        // After the merge: the object's revision and the attributes the element changed.
        std::int64_t NewRev = 0;
        std::vector<std::string> Changed;
    };

    // The installation's main definitions, served as UTF-8 whatever encoding the file has.
    TServedDefinitions(const TServerInstallation &installation, LogFunction log);
    ~TServedDefinitions();
    TServedDefinitions(const TServedDefinitions &) = delete;
    TServedDefinitions &operator=(const TServedDefinitions &) = delete;

    // From now on accepted changes are kept in file; those it holds already are laid over the
    // document (one log line says how many). False with errorText when the file exists but
    // cannot be read as a document of changes.
    bool KeepChangesIn(const std::string &file, std::string &errorText);

    // The document as a log-on gets it now.
    std::shared_ptr<const std::string> Document() const;

    // Merges a "Changes" document (any encoding its declaration names). Received counts every
    // element below the root; the refused ones come with their position and reason. accepted,
    // when any element went in, is called before the next merge can start, so what it hands on
    // keeps the order of the merges.
    TChangesAnswer Apply(const std::string &changes, const AcceptedFunction &accepted = {});

private:
    struct TGroup;
    TChangesAnswer ApplyChanges(const std::string &changes, const std::vector<TElementRev> *replay,
                         const AcceptedFunction &accepted);
    // Merges the groups into document (the text of the served document); keeps persisting out.
    void Merge(std::string &document, std::vector<TGroup> &groups);
    bool Persist(std::string &errorText);
    // Empty when the text would load in a terminal; otherwise why not.
    std::string LoadError(const std::string &document);
    void Log(const std::string &text) const;

    LogFunction log_;
    TTypeListV4 types_;
    // False when the installation's own document does not load in a terminal: nothing could be
    // checked against it, so every change is refused.
    bool takesChanges_ = true;
    std::string changesFile_;
    std::unique_ptr<pugi::xml_document> accepted_;  // the changes kept in changesFile_
    TAttributeRevs attributeRevs_;                  // under mergeMutex_
    std::mutex mergeMutex_;                         // one merge at a time
    mutable std::mutex documentMutex_;              // held only to hand out or swap the document
    std::shared_ptr<const std::string> document_;
};

}  // namespace mervalo::server
