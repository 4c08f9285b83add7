#pragma once
// The groups page's rules without widgets: which of its editing buttons may act, and adding
// the picked channels to a group within its size limit.

#include <cstdint>
#include <vector>

namespace mervalo {

class TGroup;
class TInUnitV4;

constexpr int kMaxGroupMembers = 12;

struct TgroupButtons {
    bool AddToGroup = false;
    bool RemFromGroup = false;
    bool DelGroup = false;
};

// groupSelected: a group or one of its members is selected; memberSelected: a member node.
TgroupButtons GroupButtonStates(bool groupSelected, bool memberSelected, int selectedChannels);

// Appends the channels in order, skipping those already in the group and all beyond the
// twelfth member; returns how many were added.
int AddChannelsToGroup(TGroup &group, const std::vector<TInUnitV4 *> &channels);

}  // namespace mervalo
