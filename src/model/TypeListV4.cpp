#include "model/TypeListV4.h"

#include <utility>

namespace mervalo {

TTypeV4 *TTypeListV4::Add(std::unique_ptr<TTypeV4> type)
{
    types_.push_back(std::move(type));
    return types_.back().get();
}

void TTypeListV4::AppendAll(TTypeListV4 &other)
{
    for (auto &t : other.types_)
        types_.push_back(std::move(t));
    other.types_.clear();
}

void TTypeListV4::Clear() { types_.clear(); }

TTypeV4 *TTypeListV4::Next(int &cursor) const
{
    if (cursor < -1)
        cursor = -1;
    if (cursor + 1 >= Count())
        return nullptr;
    ++cursor;
    return At(cursor);
}

TTypeV4 *TTypeListV4::FindById(std::int32_t id) const
{
    TTypeV4 *zero = nullptr;
    for (const auto &t : types_) {
        if (t->Id == id)
            return t.get();
        if (!zero && t->Id == 0)
            zero = t.get();
    }
    return zero;
}

TTypeV4 *TTypeListV4::FindByDevCode(std::int32_t code) const
{
    TTypeV4 *found = nullptr;
    for (const auto &t : types_) {
        const std::int32_t mask = t->CodeMask;
        if (mask < 0) {
            if (code == t->DevCode)
                return t.get();
            continue;
        }
        const std::int32_t key = (mask & 0xFFFF & code) | (mask & static_cast<std::int32_t>(0xFFFF0000u));
        if (key == t->DevCode)
            found = t.get();
    }
    return found ? found : FindById(0);
}

}  // namespace mervalo
