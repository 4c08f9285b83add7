#pragma once
// The output-series sequencer of the operations thread: after each read cycle it copies the
// measured value of every linked input channel into the registers of its output channel, with
// the source's state in the output's status register. Request may be called from any thread.

#include "acquisition/Ask.h"
#include "model/UnitListV4.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace mervalo {

class TMBOpThr;
class TMBMasterRTU;
class TOutUnitV4;

class TOutSeriesWrite {
public:
    TOutSeriesWrite(TMBOpThr *thread, TMBMasterRTU *master, TUnitListV4 *units);

    void Request();
    // 1 a unit's outputs were copied, -1 nothing to do.
    int Step();

    // The words written to T target registers from N source words: zeros in front when the
    // source is shorter, else its last T words.
    static std::vector<std::uint16_t> TargetWords(const std::vector<std::uint16_t> &source, int targetCount);
    // Status bits of a source error code for a device type code.
    static std::uint16_t StatusBits(std::int32_t error, std::int32_t devCode);
    // The new status word: the old one without the masked bits (only its low byte kept) with
    // the status bits; a negative mask clears it. The decimals count is or-ed in by the caller.
    static std::uint16_t StatusWord(std::uint16_t old, std::int32_t mask, std::uint16_t bits);

    TMBOpThr *Thread;
    TMBMasterRTU *Master;
    TUnitListV4 *Units;
    std::atomic<bool> StartRequested{false};
    bool SeriesActive = false;
    int UnitIndex = -1;
    // The units of the running series, taken when it starts.
    TUnitWalk SeriesUnits;

private:
    // False when nothing was written (no source, or a source that cannot be copied).
    bool CopyOutput(const TOutUnitV4 &output);
};

}  // namespace mervalo
