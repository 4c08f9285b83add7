#pragma once
// Executes one register group of a channel: reads the group's whole span in requests of at
// most five registers and hands every register request its words, status and time. One per
// sequencer, used from the operations thread only.

#include "common/DateTime.h"
#include "model/RegGroups.h"

#include <cstdint>

namespace mervalo {

class TMBMasterRTU;

class TAsk {
public:
    static constexpr int kBufferWords = 128;
    static constexpr int kWordsPerRequest = 5;

    explicit TAsk(TMBMasterRTU *master = nullptr) : Master(master) {}

    // 0 after the read; -1 for no group, a group without requests, or a span the buffer
    // cannot hold (then nothing is read and the requests are left as they were).
    int Execute(std::uint8_t slave, TRegGroup *group);

    std::uint8_t Slave = 0;
    std::uint16_t Buffer[kBufferWords] = {};
    std::uint16_t FirstRegister = 0;
    std::uint16_t LastRegister = 0;
    std::uint16_t SpanStart = 0;
    std::uint16_t SpanCount = 0;
    TRegGroup *Group = nullptr;
    std::int16_t Status = 0;
    TDateTime ReadTime = 0;
    TMBMasterRTU *Master = nullptr;
};

}  // namespace mervalo
