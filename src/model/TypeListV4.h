#pragma once
// The catalogue of device types as the server sent it, in document order.

#include "model/TypeV4.h"

#include <memory>
#include <vector>

namespace mervalo {

class TTypeListV4 {
public:
    TTypeV4 *Add(std::unique_ptr<TTypeV4> type);
    // Moves every type of the other list to the end of this one.
    void AppendAll(TTypeListV4 &other);
    void Clear();
    int Count() const { return static_cast<int>(types_.size()); }
    TTypeV4 *At(int index) const { return types_[static_cast<std::size_t>(index)].get(); }
    TTypeV4 *Next(int &cursor) const;

    // The first type with the id; else type 0; else none.
    TTypeV4 *FindById(std::int32_t id) const;
    // A negative mask asks for an exact code and the first such type wins at once; otherwise
    // (mask low word AND code) OR mask high word must equal the device code, and the last such
    // type wins. No match falls back to type 0.
    TTypeV4 *FindByDevCode(std::int32_t code) const;

private:
    std::vector<std::unique_ptr<TTypeV4>> types_;
};

}  // namespace mervalo
