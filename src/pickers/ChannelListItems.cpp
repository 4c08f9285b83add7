/*
 * Turns the unit and group model into plain rows for the channel list and the group tree, and
 * plans how tree nodes line up with groups. Captions are channel names, with a translated mark
 * added for deleted or disabled channels. Tints rank deleted above disabled, and a member's image
 * comes from its position in its group. One template walks nodes and groups in step, for both
 * pointer keys and id keys.
 */
#include "pickers/ChannelListItems.h"

#include "common/Translate.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"

namespace mervalo {

namespace {

// Gives the name followed by the translated mark in brackets, for example "Pump 3 (disabled)".
QString Marked(const QString &name, const char *mark) {
    return QStringLiteral("%1 (%2)").arg(name, Translate(mark));
}

}  // namespace

TItemTint ChannelTint(const TInUnitV4 &channel) {
    // A channel of a deleted unit counts as deleted even when the channel itself is not. Deleted
    // is checked first, so a channel that is both deleted and disabled gets the Deleted tint.
    if (channel.Deleted || (channel.Unit && channel.Unit->Deleted())) return TItemTint::Deleted;
    if (channel.IsDisabled()) return TItemTint::Disabled;
    return TItemTint::Default;
}

std::vector<TChannelListItem> ChannelListItems(const TUnitListV4 &units, bool showDeleted, bool showDisabled) {
    std::vector<TChannelListItem> items;
    int unitCursor = -1;
    while (TUnitV4 *unit = units.NextUnit(unitCursor, showDeleted)) {
        int chanCursor = -1;
        while (TInUnitV4 *ch = unit->NextInUnit(chanCursor, showDeleted, showDisabled)) {
            TChannelListItem item;
            item.Channel = ch;
            item.Tint = ChannelTint(*ch);
            // Only one mark is added: a deleted channel that is also disabled is captioned only as
            // deleted.
            if (showDeleted && item.Tint == TItemTint::Deleted)
                item.Caption = Marked(ch->Name, TranslateLater("deleted"));
            else if (showDisabled && ch->IsDisabled())
                item.Caption = Marked(ch->Name, TranslateLater("disabled"));
            else
                item.Caption = ch->Name;
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::vector<TMemberItem> GroupMemberItems(const TGroup &group, bool showDisabled) {
    std::vector<TMemberItem> items;
    const auto &members = group.Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        TDevGroup *m = members[i].get();
        TInUnitV4 *ch = m->Channel;
        const bool disabled = ch && ch->IsDisabled();
        if (disabled && !showDisabled) continue;
        TMemberItem item;
        item.Member = m;
        // A member whose channel is gone still shows where it sits.
        item.Caption = ch ? ch->Name : QStringLiteral("#%1").arg(m->ChannelId);
        if (disabled) item.Caption = Marked(item.Caption, TranslateLater("disabled"));
        // The position counts hidden members too, so a member keeps its image and colour whether
        // or not the disabled members before it are shown.
        item.Image = MemberImage(static_cast<int>(i));
        item.Grey = disabled;
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

template <typename Key>
std::vector<TGroupMergeStep> PlanMerge(const std::vector<Key> &nodes, const std::vector<Key> &groups) {
    std::vector<TGroupMergeStep> steps;
    std::size_t n = 0, g = 0;
    while (n < nodes.size() || g < groups.size()) {
        // Only equal keys at the same step pair up; any other node is removed, and groups are
        // added only after the nodes run out. For nodes [1,2,3] and groups [1,3,4] this gives
        // Keep(0,0), Remove(1), Keep(2,1), Add(2). A reordered list, nodes [2,1] against groups
        // [1,2], gives Remove(0), Keep(1,0), Add(1).
        if (n < nodes.size() && g < groups.size() && nodes[n] == groups[g]) {
            steps.push_back({TGroupMergeStep::Keep, static_cast<int>(n), static_cast<int>(g)});
            ++n;
            ++g;
        } else if (n >= nodes.size()) {
            steps.push_back({TGroupMergeStep::Add, -1, static_cast<int>(g)});
            ++g;
        } else {
            steps.push_back({TGroupMergeStep::Remove, static_cast<int>(n), -1});
            ++n;
        }
    }
    return steps;
}

}  // namespace

std::vector<TGroupMergeStep> PlanGroupMerge(const std::vector<const TGroup *> &nodes,
                                            const std::vector<const TGroup *> &groups) {
    return PlanMerge(nodes, groups);
}

std::vector<TGroupMergeStep> PlanGroupMergeById(const std::vector<std::int32_t> &nodes,
                                                const std::vector<std::int32_t> &groups) {
    return PlanMerge(nodes, groups);
}

}  // namespace mervalo
