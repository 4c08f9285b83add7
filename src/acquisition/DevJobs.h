#pragma once
// Single-device jobs the installation logic hands to the operations thread: detection (does a
// device answer at an address, and with which code) and re-addressing. The caller starts a job,
// waits on its DoneEvent and then reads Status (and Answer). Start and Reset come from the
// caller's thread; Step runs in the operations thread.
//
// Device conventions: holding register 33 is read to see whether a device answers; register 32
// holds its Modbus address and is written to move it.

#include "common/Event.h"

#include <atomic>
#include <cstdint>

namespace mervalo {

class TMBOpThr;
class TMBMasterRTU;

inline constexpr std::uint16_t kDeviceCodeRegister = 33;
inline constexpr std::uint16_t kDeviceAddressRegister = 32;

// What both jobs share: the hand-over between the caller and the operations thread.
class TDevJob {
public:
    TDevJob(TMBOpThr *thread, TMBMasterRTU *master) : Master(master), Thread(thread) {}

    TMBMasterRTU *Master;
    TMBOpThr *Thread;
    std::atomic<int> Status{0};
    std::atomic<bool> Pending{false};
    std::atomic<bool> Busy{false};
    Event DoneEvent{Event::Reset::Auto, false};

protected:
    // The job's fields are set: marks it pending and wakes the operations thread.
    void Begin();
    void Finish(int status);
};

class TDevDetect : public TDevJob {
public:
    using TDevJob::TDevJob;

    // -1 while busy, else 0.
    int Start(std::uint8_t address);
    int Reset();
    // 1 when it ran, -1 when nothing was pending.
    int Step();

    std::atomic<std::uint8_t> Address{0};
    std::atomic<std::uint16_t> Answer{0};
};

class TDevReAddress : public TDevJob {
public:
    using TDevJob::TDevJob;

    // Status after the job: 0 moved; -1 no device at the old address; -2 a faulty answer
    // there; -3 the new address is taken; 2 the device does not answer at the new address;
    // 3 anything else, and always after a broadcast (old address 0), which gets no answer.
    int Start(std::uint8_t oldAddress, std::uint8_t newAddress, bool skipChecks);
    int Step();

    static constexpr int kBroadcastWaitMs = 500;

    std::atomic<std::uint8_t> OldAddress{0};
    std::atomic<std::uint8_t> NewAddress{0};
    std::atomic<bool> SkipChecks{false};
};

}  // namespace mervalo
