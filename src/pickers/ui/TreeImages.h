#pragma once
// The image list of the channel list and the group tree: index 14 a channel or group, 15 the
// selected group, and 1, 2, ... a member's position mark in the colour its chart line takes.

#include <QIcon>

namespace mervalo {

QIcon TreeImage(int index);

}  // namespace mervalo
