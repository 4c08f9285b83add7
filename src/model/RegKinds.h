#pragma once
// Which register type codes carry a channel's value (the status and decimal-point registers
// of a read plan do not).

#include "model/TypeV4.h"

namespace mervalo {

inline bool IsValueRegCode(int code) {
    switch (code) {
    case RegCode::SInt16:
    case RegCode::UInt16:
    case RegCode::SInt32:
    case RegCode::UInt32:
    case RegCode::SInt48:
    case RegCode::UInt48:
    case RegCode::SInt64:
    case RegCode::UInt64: return true;
    default: return false;
    }
}

}  // namespace mervalo
