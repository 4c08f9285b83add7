#pragma once
// The read-cycle sequencer of the operations thread: one step reads one input channel, so the
// other jobs on the bus get their turn between channels. Requests that arrive while a cycle
// runs collapse into one further cycle; the latest request's log flag decides whether it is
// logged. Request may be called from any thread; everything else runs in the operations thread.

#include "acquisition/Ask.h"
#include "common/DateTime.h"
#include "model/UnitListV4.h"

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
    // 1 a channel was read (or a unit entered), 0 the cycle ended in this call, -1 nothing due.
    int Step();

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
};

}  // namespace mervalo
