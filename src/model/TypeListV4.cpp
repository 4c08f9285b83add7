/*
 * Keeps the types as shared pointers behind one mutex and hands out raw pointers. Replacing or
 * clearing swaps the vector out under the lock and passes the old types to the grace bin, so a
 * pointer taken just before the swap keeps pointing at a live type for the grace period.
 */
#include "model/TypeListV4.h"

#include <utility>

namespace mervalo {

TTypeV4 *TTypeListV4::Add(std::unique_ptr<TTypeV4> type)
{
    std::lock_guard lock(mutex_);
    types_.push_back(std::shared_ptr<TTypeV4>(std::move(type)));
    return types_.back().get();
}

void TTypeListV4::Retire(Types old)
{
    std::vector<Types> expired;  // freed once the lock is released
    std::lock_guard lock(mutex_);
    expired = retired_.Retire(std::move(old));
}

void TTypeListV4::ReplaceAll(TTypeListV4 &fresh)
{
    // The two lists are locked one after the other, never together, so no lock order between lists
    // is needed; fresh is left empty.
    Types incoming;
    {
        std::lock_guard lock(fresh.mutex_);
        incoming.swap(fresh.types_);
    }
    Types old;
    {
        std::lock_guard lock(mutex_);
        old.swap(types_);
        types_ = std::move(incoming);
    }
    // Called after the block so mutex_ is free again: Retire takes it itself and std::mutex is not
    // recursive.
    Retire(std::move(old));
}

void TTypeListV4::Clear()
{
    Types old;
    {
        std::lock_guard lock(mutex_);
        old.swap(types_);
    }
    Retire(std::move(old));
}

int TTypeListV4::Count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(types_.size());
}

TTypeV4 *TTypeListV4::At(int index) const
{
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int>(types_.size()) ? types_[static_cast<std::size_t>(index)].get()
                                                                   : nullptr;
}

TTypeV4 *TTypeListV4::Next(int &cursor) const
{
    std::lock_guard lock(mutex_);
    if (cursor < -1)
        cursor = -1;
    if (cursor + 1 >= static_cast<int>(types_.size()))
        return nullptr;
    ++cursor;
    return types_[static_cast<std::size_t>(cursor)].get();
}

TTypeV4 *TTypeListV4::FindByIdLocked(std::int32_t id) const
{
    // The caller holds mutex_; an exact id returns at once, while the first id-0 type is
    // remembered as the fallback.
    TTypeV4 *zero = nullptr;
    for (const auto &t : types_) {
        if (t->Id == id)
            return t.get();
        if (!zero && t->Id == 0)
            zero = t.get();
    }
    return zero;
}

TTypeV4 *TTypeListV4::FindById(std::int32_t id) const
{
    std::lock_guard lock(mutex_);
    return FindByIdLocked(id);
}

TTypeV4 *TTypeListV4::FindByDevCode(std::int32_t code) const
{
    std::lock_guard lock(mutex_);
    TTypeV4 *found = nullptr;
    for (const auto &t : types_) {
        const std::int32_t mask = t->CodeMask;
        if (mask < 0) {
            if (code == t->DevCode)
                return t.get();
            continue;
        }
        // Only the low word of code counts: mask 0x0001FFF0 with code 0x1234 gives (0xFFF0 &
        // 0x1234) | 0x00010000 = 0x00011230.
        const std::int32_t key = (mask & 0xFFFF & code) | (mask & static_cast<std::int32_t>(0xFFFF0000u));
        if (key == t->DevCode)
            found = t.get();
    }
    return found ? found : FindByIdLocked(0);
}

std::size_t TTypeListV4::RetiredTypes() const
{
    std::lock_guard lock(mutex_);
    return retired_.Held();
}

}  // namespace mervalo
