/*
 * Keeps each group's members in an ordered list whose Position fields equal their indexes. The
 * group list is guarded by a mutex and read from other threads through Count, NextGroup and
 * FindGroup. Changes are persisted through the owner's TConfigStore: Save writes the group and
 * then each member still marked New, while removing a channel or a group deletes its rows at once.
 * Cleared or replaced groups lose their Owner and go to a TGraceBin. Batches whose grace period
 * has run out come back from it and are freed only after the lock is released.
 */
#include "model/Groups.h"

#include "model/InUnitV4.h"
#include "model/ModelPorts.h"

#include <algorithm>
#include <utility>

namespace mervalo {

TGroup::TGroup(TGroups *owner, std::int32_t id, const QString &name) : Owner(owner), Id(id), Name(name) {}

TDevGroup *TGroup::AddChannel(TInUnitV4 *channel)
{
    if (!channel)
        return nullptr;
    auto m = std::make_unique<TDevGroup>();
    // The member goes last, so its position is the count before the push: a group with three
    // members gives the new one position 3.
    m->Position = MemberCount();
    m->Group = this;
    m->ChannelId = channel->ChannelId();
    m->Channel = channel;
    members_.push_back(std::move(m));
    return members_.back().get();
}

void TGroup::RemoveChannel(const TInUnitV4 *channel)
{
    if (!channel)
        return;
    // A retired group has no owner, so its members are dropped in memory only.
    TConfigStore *store = Owner ? Owner->Store : nullptr;
    for (auto it = members_.begin(); it != members_.end();) {
        if ((*it)->Channel == channel) {
            if (store)
                store->DeleteGroupMember(Id, (*it)->ChannelId);
            it = members_.erase(it);
        } else {
            ++it;
        }
    }
    // Erasing leaves gaps such as 0, 2; renumbering restores 0 to n-1.
    Renumber();
}

void TGroup::Renumber()
{
    std::int32_t pos = 0;
    for (auto &m : members_)
        m->Position = pos++;
}

TDevGroup *TGroup::FindMember(const TInUnitV4 *channel) const
{
    if (!channel)
        return nullptr;
    for (const auto &m : members_)
        if (m->ChannelId == channel->ChannelId())
            return m.get();
    return nullptr;
}

TInUnitV4 *TGroup::NextChannel(int &cursor, bool withDeleted, bool withDisabled) const
{
    // A cursor of -1 starts the walk. Each call moves past one member and returns the next channel
    // that passes both filters, or null at the end. Members without a channel are skipped.
    if (cursor < -1)
        cursor = -1;
    const int n = MemberCount();
    while (cursor + 1 < n) {
        ++cursor;
        TInUnitV4 *ch = members_[static_cast<std::size_t>(cursor)]->Channel;
        if (!ch)
            continue;
        if ((withDeleted || !ch->Deleted) && (withDisabled || !ch->IsDisabled()))
            return ch;
    }
    return nullptr;
}

int TGroup::Save()
{
    TConfigStore *store = Owner ? Owner->Store : nullptr;
    if (!store)
        return -1;
    // The result stays 0 only if the group and every new member were stored. A member that fails
    // keeps New, so a later Save tries it again.
    int result = store->SaveGroup(*this);
    if (result == 0)
        New = false;
    for (auto &m : members_) {
        if (!m->New)
            continue;
        if (store->AddGroupMember(Id, m->ChannelId) == 0)
            m->New = false;
        else
            result = -1;
    }
    return result;
}

void TGroup::PurgeDeleted()
{
    const auto before = members_.size();
    members_.erase(std::remove_if(members_.begin(), members_.end(),
                                  [](const auto &m) { return m->Channel && m->Channel->Deleted; }),
                   members_.end());
    if (members_.size() != before)
        Renumber();
}

TGroups::TGroups(TConfigStore *store, TUnitListV4 *units) : Store(store), Units(units) {}

int TGroups::Count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(groups_.size());
}

TGroup *TGroups::NextGroup(int &cursor) const
{
    std::lock_guard lock(mutex_);
    // Same cursor rule as NextChannel: -1 starts the walk, and null means the end of the list.
    if (cursor < -1)
        cursor = -1;
    if (cursor + 1 >= static_cast<int>(groups_.size()))
        return nullptr;
    ++cursor;
    return groups_[static_cast<std::size_t>(cursor)].get();
}

TGroup *TGroups::FindGroup(std::int32_t id) const
{
    std::lock_guard lock(mutex_);
    for (const auto &g : groups_)
        if (g->Id == id)
            return g.get();
    return nullptr;
}

TGroup *TGroups::AddGroup(const QString &name)
{
    std::lock_guard lock(mutex_);
    // With counter 5 and a loaded group 9, the new group gets 10 and the counter becomes 10.
    std::int32_t highest = LastGroupId;
    for (const auto &g : groups_)
        highest = std::max(highest, g->Id);
    LastGroupId = highest + 1;
    groups_.push_back(std::make_unique<TGroup>(this, LastGroupId, name));
    return groups_.back().get();
}

TGroup *TGroups::AddGroup(std::int32_t id, const QString &name)
{
    std::lock_guard lock(mutex_);
    groups_.push_back(std::make_unique<TGroup>(this, id, name));
    return groups_.back().get();
}

void TGroups::DeleteGroup(TGroup *group)
{
    std::unique_ptr<TGroup> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(groups_.begin(), groups_.end(), [group](const auto &g) { return g.get() == group; });
        if (it == groups_.end())
            return;
        // The group leaves the list under the lock. Its store rows are deleted after the lock is
        // released, and the group itself is freed when removed goes out of scope.
        removed = std::move(*it);
        groups_.erase(it);
    }
    if (Store) {
        for (const auto &m : removed->Members())
            Store->DeleteGroupMember(removed->Id, m->ChannelId);
        Store->DeleteGroup(removed->Id);
    }
}

void TGroups::PurgeDeletedChannels()
{
    std::lock_guard lock(mutex_);
    for (auto &g : groups_)
        g->PurgeDeleted();
}

std::vector<std::vector<std::unique_ptr<TGroup>>> TGroups::RetireAll()
{
    // Clearing Owner means a retired group that a reader still holds can no longer reach the store
    // through RemoveChannel or Save.
    std::vector<std::unique_ptr<TGroup>> old = std::move(groups_);
    groups_.clear();
    for (auto &g : old)
        g->Owner = nullptr;
    return retired_.Retire(std::move(old));
}

void TGroups::Clear()
{
    // Declared before the lock, so it is destroyed after the lock_guard releases, because locals
    // are destroyed in reverse order.
    std::vector<std::vector<std::unique_ptr<TGroup>>> expired;  // freed once the lock is released
    std::lock_guard lock(mutex_);
    expired = RetireAll();
    LastGroupId = 0;
}

void TGroups::ReplaceContents(TGroups &fresh)
{
    std::vector<std::vector<std::unique_ptr<TGroup>>> expired;  // freed once the lock is released
    // scoped_lock takes both mutexes together, so two lists replacing each other cannot deadlock.
    std::scoped_lock lock(mutex_, fresh.mutex_);
    expired = RetireAll();
    groups_ = std::move(fresh.groups_);
    fresh.groups_.clear();
    LastGroupId = fresh.LastGroupId;
    // The moved groups still point at fresh; they must be re-owned so Save and RemoveChannel reach
    // this list's store.
    for (auto &g : groups_)
        g->Owner = this;
}

std::size_t TGroups::RetiredGroups() const
{
    std::lock_guard lock(mutex_);
    return retired_.Held();
}

}  // namespace mervalo
