#include "acquisition/InSeriesAsk.h"

#include "acquisition/DBThr.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "serverlink/NewValueSink.h"

namespace mervalo {

TInSeriesAsk::TInSeriesAsk(TMBOpThr *thread, TMBMasterRTU *master, TUnitListV4 *units)
    : Thread(thread), Master(master), Units(units), Ask(master) {}

void TInSeriesAsk::Request(bool logCycle) {
    std::lock_guard lock(pendingMutex_);
    PendingRequest = true;
    PendingLogFlag = logCycle;
}

int TInSeriesAsk::NextLiveUnit(int from) const {
    return Units && Units->NextUnit(from, false) ? from : -1;
}

TInUnitV4 *TInSeriesAsk::NextChannel() {
    if (!Units || UnitIndex < 0 || UnitIndex >= Units->Count()) return nullptr;
    return Units->At(UnitIndex)->NextInUnit(ChannelIndex, false, false);
}

int TInSeriesAsk::Step() {
    CycleStarted = false;
    CycleFinished = false;
    int result = 1;
    if (!CurrentChannel) {
        if (CycleActive) {
            UnitIndex = NextLiveUnit(UnitIndex);
            if (UnitIndex < 0) {
                CycleActive = false;
                if (LogThisCycle && Master && Master->Opened()) QueueCycle();
                CycleFinished = true;
                result = 0;
            }
        }
        if (!CycleActive && StartRequested) {
            CycleTime = Now();
            StartRequested = false;
            LogThisCycle = StartLogFlag;
            UnitIndex = NextLiveUnit(-1);
            if (UnitIndex >= 0) {
                CycleActive = true;
                CycleStarted = true;
                if (Thread && Thread->Params) Thread->Params->Alarms.BeginPass();
            }
        }
        if (!CycleActive) {
            std::lock_guard lock(pendingMutex_);
            StartRequested = PendingRequest;
            StartLogFlag = PendingLogFlag;
            PendingRequest = false;
            PendingLogFlag = false;
            // A cycle that just ended reports its end; a request taken over now starts at the
            // next call, which must come in this wake-up.
            if (result == 0) return 0;
            return StartRequested ? 1 : -1;
        }
        ChannelIndex = -1;
        CurrentChannel = NextChannel();
    }
    if (CurrentChannel) {
        ReadChannel(*CurrentChannel);
        CurrentChannel = NextChannel();
        return 1;
    }
    return result;
}

void TInSeriesAsk::ReadChannel(TInUnitV4 &channel) {
    TInUnitStateV4 *live = channel.FindState(0);
    if (!live || !channel.Unit) return;
    const auto address = static_cast<std::uint8_t>(channel.Unit->MBAddress);
    for (const auto &group : live->ReadPlan) {
        Ask.Execute(address, group.get());
        for (const auto &r : *group) r->Time = CycleTime;
    }
    channel.ConvertRegisters(0);
    if (Thread && Thread->Params) channel.RaiseAlarms(Thread->Params->Alarms);
    if (Thread && Thread->Hub()) TNewValueHub::Batch(*Thread->Hub()).NewValue(&channel, 0);
}

void TInSeriesAsk::QueueCycle() {
    TDBThr *writer = Thread ? Thread->DbWriter.get() : nullptr;
    if (!writer || !Units) return;
    for (int i = 0; i < Units->Count(); ++i) {
        TUnitV4 *unit = Units->At(i);
        if (unit->Deleted()) continue;
        for (const auto &channel : unit->InUnits())
            if (!channel->Deleted) writer->QueueChannel(*channel, 0);
    }
}

}  // namespace mervalo
