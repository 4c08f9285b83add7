#pragma once
// The catalogue of device types as the server sent it, in document order. The receive thread
// replaces it on every log-on while other threads look types up, so the list is guarded and a
// replaced type lives on for a grace period, and beyond it for as long as a unit is built on it.

#include "model/GraceBin.h"
#include "model/TypeV4.h"

#include <memory>
#include <mutex>
#include <vector>

namespace mervalo {

class TTypeListV4 {
public:
    TTypeListV4() = default;
    TTypeListV4(const TTypeListV4 &) = delete;
    TTypeListV4 &operator=(const TTypeListV4 &) = delete;

    TTypeV4 *Add(std::unique_ptr<TTypeV4> type);
    // Takes every type of the other list in place of the ones held now.
    void ReplaceAll(TTypeListV4 &fresh);
    void Clear();
    int Count() const;
    // None for an index out of range (the list may have been replaced since Count).
    TTypeV4 *At(int index) const;
    TTypeV4 *Next(int &cursor) const;

    // The first type with the id; else type 0; else none.
    TTypeV4 *FindById(std::int32_t id) const;
    // A negative mask asks for an exact code and the first such type wins at once; otherwise
    // (mask low word AND code) OR mask high word must equal the device code, and the last such
    // type wins. No match falls back to type 0.
    TTypeV4 *FindByDevCode(std::int32_t code) const;

    // Types replaced and still kept for their grace period.
    std::size_t RetiredTypes() const;

private:
    using Types = std::vector<std::shared_ptr<TTypeV4>>;
    TTypeV4 *FindByIdLocked(std::int32_t id) const;
    void Retire(Types old);

    mutable std::mutex mutex_;
    Types types_;
    TGraceBin<std::shared_ptr<TTypeV4>> retired_;
};

}  // namespace mervalo
