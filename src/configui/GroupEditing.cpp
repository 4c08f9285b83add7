/*
 * Decides which group-editing buttons may act and appends picked channels to a group, capped at
 * kMaxGroupMembers.
 */
#include "configui/GroupEditing.h"

#include "model/Groups.h"

namespace mervalo {

TgroupButtons GroupButtonStates(bool groupSelected, bool memberSelected, int selectedChannels) {
    TgroupButtons b;
    b.AddToGroup = groupSelected && selectedChannels > 0;
    b.RemFromGroup = groupSelected && memberSelected;
    b.DelGroup = groupSelected && !memberSelected;
    return b;
}

int AddChannelsToGroup(TGroup &group, const std::vector<TInUnitV4 *> &channels) {
    int added = 0;
    for (TInUnitV4 *c : channels) {
        // The size check runs per channel, so once the group is full every later channel is
        // skipped; nulls and current members are skipped too.
        if (!c || group.MemberCount() >= kMaxGroupMembers || group.FindMember(c)) continue;
        group.AddChannel(c);
        ++added;
    }
    return added;
}

}  // namespace mervalo
