#include "acquisition/InSeriesAsk.h"

#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "monthdb/DBThr.h"
#include "serverlink/NewValueSink.h"

namespace mervalo {

TInSeriesAsk::TInSeriesAsk(TMBOpThr *thread, TMBMasterRTU *master, TUnitListV4 *units)
    : Thread(thread), Master(master), Units(units), Ask(master) {}

void TInSeriesAsk::Request(bool logCycle) {
    std::lock_guard lock(pendingMutex_);
    PendingRequest = true;
    PendingLogFlag = logCycle;
}

void TInSeriesAsk::ForgetRequests() {
    std::lock_guard lock(pendingMutex_);
    PendingRequest = PendingLogFlag = false;
    StartRequested = StartLogFlag = false;
}

void TInSeriesAsk::Abandon() {
    CycleActive = false;
    CurrentChannel = nullptr;
    UnitIndex = ChannelIndex = -1;
    if (!Units) return;
    // Nothing answers any more: every channel says so now, and stays so until the line is back.
    CycleTime = Now();
    unanswered_.set();
    CycleUnits.Take(Units);
    for (int i = CycleUnits.NextLive(-1); i >= 0; i = CycleUnits.NextLive(i)) {
        const TUnitV4 *unit = CycleUnits.Units[static_cast<std::size_t>(i)];
        int cursor = -1;
        while (TInUnitV4 *channel = unit->NextInUnit(cursor, false, false)) ReadChannel(*channel);
    }
}

TInUnitV4 *TInSeriesAsk::NextChannel() {
    if (UnitIndex < 0 || UnitIndex >= static_cast<int>(CycleUnits.Units.size())) return nullptr;
    TUnitV4 *unit = CycleUnits.Units[static_cast<std::size_t>(UnitIndex)];
    if (!CycleUnits.Held(unit)) return nullptr;
    return unit->NextInUnit(ChannelIndex, false, false);
}

int TInSeriesAsk::Step() {
    CycleStarted = false;
    CycleFinished = false;
    int result = 1;
    if (!CurrentChannel) {
        if (CycleActive) {
            UnitIndex = CycleUnits.NextLive(UnitIndex);
            if (UnitIndex < 0) {
                CycleActive = false;
                if (LogThisCycle && Master && Master->Opened()) QueueCycle();
                CycleFinished = true;
                result = 0;
            }
        }
        // No cycle starts once acquisition is stopping: the stop waits for the running one.
        const bool stopping = Thread && Thread->StopRequested;
        if (!CycleActive && StartRequested && !stopping) {
            CycleTime = Now();
            unanswered_.reset();
            StartRequested = false;
            LogThisCycle = StartLogFlag;
            CycleUnits.Take(Units);
            UnitIndex = CycleUnits.NextLive(-1);
            if (UnitIndex >= 0) {
                CycleActive = true;
                CycleStarted = true;
                if (Thread && Thread->Params) Thread->Params->Alarms.BeginPass();
            }
        }
        if (!CycleActive) {
            if (stopping) return result == 0 ? 0 : -1;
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

void TInSeriesAsk::NoteStatus(std::uint8_t address, int status) {
    if (status == TMBMasterRTU::kTimeout) unanswered_.set(address);
}

void TInSeriesAsk::ReadChannel(TInUnitV4 &channel) {
    TInUnitStateV4 *live = channel.FindState(0);
    if (!live || !channel.Unit) return;
    const auto address = static_cast<std::uint8_t>(channel.Unit->MBAddress);
    for (const auto &group : live->ReadPlan) {
        if (group->IsEmpty()) continue;
        if (Unanswered(address)) {
            // Its device did not answer a whole request in this cycle: no answer, unasked.
            for (const auto &r : *group) {
                r->AskStatus = TMBMasterRTU::kTimeout;
                r->MarkAnswered();
                r->Time = CycleTime;
            }
            break;
        }
        if (Ask.Execute(address, group.get()) != 0) continue;
        for (const auto &r : *group) r->Time = CycleTime;
        NoteStatus(address, Ask.Status);
        // A failed group decides the channel's reading (the conversion stops at it): the
        // groups after it are not asked.
        if (Ask.Status != TMBMasterRTU::kDone && Ask.Status != TMBMasterRTU::kException) break;
    }
    channel.ConvertRegisters(0);
    if (Thread && Thread->Params) channel.RaiseAlarms(Thread->Params->Alarms);
    if (Thread && Thread->Hub()) TNewValueHub::Batch(*Thread->Hub()).NewValue(&channel, 0);
}

void TInSeriesAsk::QueueCycle() {
    TDBThr *writer = Thread ? Thread->DbWriter.get() : nullptr;
    if (!writer || !Units) return;
    // Only what this cycle read: a disabled channel (or one of a unit added meanwhile) holds
    // no value of this cycle, and storing its empty state would invent a valid 0.
    for (int i = CycleUnits.NextLive(-1); i >= 0; i = CycleUnits.NextLive(i)) {
        for (const auto &channel : CycleUnits.Units[static_cast<std::size_t>(i)]->InUnits())
            if (!channel->Deleted && !channel->IsDisabled() && channel->GetTime(0) == CycleTime)
                writer->QueueChannel(*channel, 0);
    }
}

}  // namespace mervalo
