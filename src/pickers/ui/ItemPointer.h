#pragma once
// Tree and list items of the configuration pages carry the model object they show as a
// pointer in their item data.

#include <QVariant>

namespace mervalo {

inline QVariant PointerData(const void *object) { return QVariant::fromValue(reinterpret_cast<quintptr>(object)); }

template <class T = void>
T *PointerFrom(const QVariant &data) {
    return reinterpret_cast<T *>(data.value<quintptr>());
}

}  // namespace mervalo
