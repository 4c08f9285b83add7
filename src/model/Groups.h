#pragma once
// Named, ordered sets of input channels used by reports, the channel tree and the visualisation.

#include "model/GraceBin.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mervalo {

class TConfigStore;
class TUnitListV4;
class TInUnitV4;
class TGroups;
class TGroup;

class TDevGroup {
public:
    std::int32_t Position = 0;
    TGroup *Group = nullptr;
    bool New = true;
    std::int32_t ChannelId = 0;
    TInUnitV4 *Channel = nullptr;
};

class TGroup {
public:
    TGroup(TGroups *owner, std::int32_t id, const QString &name);

    TGroups *Owner = nullptr;
    bool New = true;
    std::int32_t Id = 0;
    QString Name;
    bool Active = false;

    int MemberCount() const { return static_cast<int>(members_.size()); }
    const std::vector<std::unique_ptr<TDevGroup>> &Members() const { return members_; }
    TDevGroup *AddChannel(TInUnitV4 *channel);
    void RemoveChannel(const TInUnitV4 *channel);
    TDevGroup *FindMember(const TInUnitV4 *channel) const;
    TInUnitV4 *NextChannel(int &cursor, bool withDeleted, bool withDisabled) const;
    // Inserts or updates the group, then inserts the members not yet stored.
    int Save();
    void PurgeDeleted();

private:
    void Renumber();

    std::vector<std::unique_ptr<TDevGroup>> members_;
};

// The group list is walked from other threads (reports, the channel tree) while a reload
// replaces it: the list itself is guarded, and replaced groups are kept for a grace period so a
// group found just before the exchange stays readable.
class TGroups {
public:
    TGroups(TConfigStore *store, TUnitListV4 *units);
    TGroups(const TGroups &) = delete;
    TGroups &operator=(const TGroups &) = delete;

    TConfigStore *Store = nullptr;
    TUnitListV4 *Units = nullptr;
    std::int32_t LastGroupId = 0;

    int Count() const;
    // The list as it is now, for the thread that changes it.
    const std::vector<std::unique_ptr<TGroup>> &Items() const { return groups_; }
    TGroup *NextGroup(int &cursor) const;
    TGroup *FindGroup(std::int32_t id) const;

    // A new group gets an id above the counter and above every group in the list, so a new
    // group never takes the id of a loaded one.
    TGroup *AddGroup(const QString &name);
    // Loading: keeps the given id and leaves the counter alone.
    TGroup *AddGroup(std::int32_t id, const QString &name);
    void DeleteGroup(TGroup *group);
    void PurgeDeletedChannels();
    void Clear();
    // Takes the groups and counter of a freshly loaded list; the groups it held are retired.
    void ReplaceContents(TGroups &fresh);
    // Groups replaced or cleared and not freed yet.
    std::size_t RetiredGroups() const;

private:
    // Retires the groups held now; the caller holds mutex_ and frees the result after it.
    std::vector<std::vector<std::unique_ptr<TGroup>>> RetireAll();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<TGroup>> groups_;
    TGraceBin<std::unique_ptr<TGroup>> retired_;
};

}  // namespace mervalo
