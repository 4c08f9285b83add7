#pragma once
// What the channel list and the group tree show, as plain data: captions, tints and image
// indexes from the model, and the plan that merges the tree's group nodes with the groups
// without dropping the nodes that stay (their expanded state goes with them). The widgets in
// ui/ only apply these.

#include <QString>
#include <cstdint>
#include <vector>

namespace mervalo {

class TGroup;
class TDevGroup;
class TInUnitV4;
class TUnitListV4;

// Image indexes of the list frames' image list.
inline constexpr int kImageChannel = 14;        // a channel item, a group node
inline constexpr int kImageSelectedGroup = 15;  // the selected group node
// A member node shows its position in the group plus 1.
inline int MemberImage(int position) { return position + 1; }

enum class TItemTint { Default, Disabled, Deleted };

struct TChannelListItem {
    TInUnitV4 *Channel = nullptr;
    QString Caption;
    TItemTint Tint = TItemTint::Default;
};

// Deleted channels and channels of deleted units only with showDeleted; disabled channels
// only with showDisabled.
std::vector<TChannelListItem> ChannelListItems(const TUnitListV4 &units, bool showDeleted, bool showDisabled);
// A deleted channel (or one of a deleted unit) is drawn lighter than a disabled one.
TItemTint ChannelTint(const TInUnitV4 &channel);

struct TMemberItem {
    TDevGroup *Member = nullptr;
    QString Caption;
    int Image = 0;
    bool Grey = false;  // the member's channel is disabled
};

// Members in member order; members of disabled channels only with showDisabled.
std::vector<TMemberItem> GroupMemberItems(const TGroup &group, bool showDisabled);

// One step of merging the tree's top-level nodes with the groups, walked together.
struct TGroupMergeStep {
    enum Kind { Keep, Add, Remove } What = Keep;
    int Node = -1;   // index into the nodes as they were before the merge (Keep, Remove)
    int Group = -1;  // index into the groups (Keep, Add)
};

// A node that carries the current group stays; with no node left, a node is added for each
// group left; any other node goes.
std::vector<TGroupMergeStep> PlanGroupMerge(const std::vector<const TGroup *> &nodes,
                                            const std::vector<const TGroup *> &groups);
// The same by group id: a reloaded installation brings new group objects, and a node of a group
// id that is still there stays (with its selection) and takes the new object.
std::vector<TGroupMergeStep> PlanGroupMergeById(const std::vector<std::int32_t> &nodes,
                                                const std::vector<std::int32_t> &groups);

}  // namespace mervalo
