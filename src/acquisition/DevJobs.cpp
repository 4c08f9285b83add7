/*
 * Runs the two single-device jobs (reading a device's code register and moving a device to a new
 * address) and hands them between the caller and the operations thread. Start fills the job's
 * fields and calls Begin, which marks it pending and wakes the operations thread. That thread's
 * Step does the bus work and ends with Finish, which publishes the status and signals DoneEvent
 * for the waiting caller.
 */
#include "acquisition/DevJobs.h"

#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"

namespace mervalo {

void TDevJob::Begin() {
    // The event is reset before Pending is set, so a waiter cannot be released by the signal of an
    // earlier job.
    DoneEvent.ResetEvent();
    Status = 1;
    Busy = true;
    Pending = true;
    if (Thread) Thread->Wake();
}

void TDevJob::Finish(int status) {
    // Status is written before Busy is cleared, so a caller that sees Busy false reads the final
    // status.
    Status = status;
    Pending = false;
    Busy = false;
    DoneEvent.Set();
}

int TDevDetect::Start(std::uint8_t address) {
    if (Busy) return -1;
    Address = address;
    Answer = 0;
    Begin();
    return 0;
}

int TDevDetect::Reset() {
    if (Busy) return -1;
    Status = 0;
    return 0;
}

int TDevDetect::Step() {
    if (!Pending) return -1;
    std::uint16_t answer = 0;
    // Without a master the result is 0 and the answer stays 0.
    const int status = Master ? Master->ReadRegisters(Address, kDeviceCodeRegister, &answer, 1) : 0;
    Answer = answer;
    Finish(status);
    return 1;
}

int TDevReAddress::Start(std::uint8_t oldAddress, std::uint8_t newAddress, bool skipChecks) {
    if (Busy) return -1;
    OldAddress = oldAddress;
    NewAddress = newAddress;
    SkipChecks = skipChecks;
    Begin();
    return 0;
}

int TDevReAddress::Step() {
    if (!Pending) return -1;
    if (Thread) Thread->Wake();
    Status = 0;
    const std::uint8_t from = OldAddress, to = NewAddress;
    std::uint16_t word = 0;
    auto probe = [&](std::uint8_t address) { return Master ? Master->ReadRegisters(address, kDeviceCodeRegister, &word, 1) : 0; };
    if (!SkipChecks) {
        const int old = probe(from);
        if (old == TMBMasterRTU::kTimeout) {
            Finish(-1);
            return 1;
        }
        if (old != TMBMasterRTU::kDone) {
            Finish(-2);
            return 1;
        }
        // Any result other than a timeout, even a faulty answer, counts as the new address being
        // taken.
        if (probe(to) != TMBMasterRTU::kTimeout) {
            Finish(-3);
            return 1;
        }
    }
    if (from != 0) {
        if (Master) Master->WriteSingleWait(from, kDeviceAddressRegister, to);
        const int moved = probe(to);
        Finish(moved == TMBMasterRTU::kDone ? 0 : moved == TMBMasterRTU::kTimeout ? 2 : 3);
        return 1;
    }
    // A broadcast gets no answer: give the devices time to take the address.
    if (Master) Master->WriteSingle(0, kDeviceAddressRegister, to);
    // Nothing sets the event before Finish, so this wait normally lasts the full kBroadcastWaitMs.
    DoneEvent.WaitFor(kBroadcastWaitMs);
    Finish(3);
    return 1;
}

}  // namespace mervalo
