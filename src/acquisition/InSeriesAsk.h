#pragma once
// The read-cycle sequencer of the operations thread: one step reads one input channel, so the
// other jobs on the bus get their turn between channels. A device that failed a whole request
// (every attempt unanswered) is not asked again in the same cycle: its remaining channels get
// "no answer" at once, and the next cycle asks it again. Requests that arrive while a cycle
// runs collapse into one further cycle; the latest request's log flag decides whether it is
// logged. Request may be called from any thread; everything else runs in the operations thread.

#include "acquisition/Ask.h"
#include "common/DateTime.h"
#include "model/UnitListV4.h"

#include <bitset>
#include <cstdint>
#include <mutex>

namespace mervalo {

class TMBOpThr;
class TMBMasterRTU;
class TInUnitV4;

class TInSeriesAsk {
public:
    TInSeriesAsk(TMBOpThr *thread, TMBMasterRTU *master, TUnitListV4 *units);

    void Request(bool logCycle);
    // Acquisition stopped: requests left over must not start a cycle at the next opening.
    void ForgetRequests();
    // The line failed: the running cycle ends where it is (nothing of it is stored), and every
    // live channel gets "no answer" at once, handed on as any reading.
    void Abandon();
    // 1 a channel was read (or a unit entered), 0 the cycle ended in this call, -1 nothing due.
    int Step();
    // Whether the device at the address failed a whole request in the running (or last) cycle;
    // the other jobs of the cycle (alarm outputs, output copies) leave it alone too.
    bool Unanswered(std::uint8_t address) const { return unanswered_.test(address); }
    // A transaction's status: a request no attempt of which was answered marks its device.
    void NoteStatus(std::uint8_t address, int status);

    TMBOpThr *Thread;
    TMBMasterRTU *Master;
    TUnitListV4 *Units;
    TAsk Ask;
    TDateTime CycleTime = 0;
    bool StartRequested = false;
    bool StartLogFlag = false;
    bool PendingRequest = false;
    bool PendingLogFlag = false;
    bool CycleActive = false;
    bool LogThisCycle = false;
    int UnitIndex = -1;
    // The units of the running cycle, taken when it starts: the list may grow meanwhile (an
    // installation adopting units), and a unit exchanged away is skipped (TUnitListV4::Holds).
    TUnitWalk CycleUnits;
    TInUnitV4 *CurrentChannel = nullptr;
    int ChannelIndex = -1;
    bool CycleStarted = false;
    bool CycleFinished = false;

private:
    TInUnitV4 *NextChannel();
    void ReadChannel(TInUnitV4 &channel);
    void QueueCycle();

    std::mutex pendingMutex_;
    std::bitset<256> unanswered_;
};

}  // namespace mervalo
