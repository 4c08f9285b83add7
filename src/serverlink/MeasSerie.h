#pragma once
// Row buffer of a series file: one cell per column, tying the file's channel ids to the
// channels of the installation. The report generator reads rows through TmeasMemStream and
// builds its series request from GetIds.

#include "common/DateTime.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mervalo {

class TInUnitV4;
class TMainDBParamsV4;

// Finds the input channel with an id among the installed units; null when none has it.
using TChannelFinder = std::function<TInUnitV4 *(std::int32_t id)>;

// The lookup among the installed units of the root (none for a null root).
TChannelFinder InstalledChannelFinder(TMainDBParamsV4 *root);

struct TmeasSerieCell {
    std::int32_t Id = -1;            // -1: no channel carries the file's id
    TInUnitV4 *Channel = nullptr;    // not owned
    std::uint8_t Present = 0;
    TDateTime Time = 0;
    double Value = 0;
    std::int32_t Status = 0;
};

class TmeasSerie {
public:
    explicit TmeasSerie(TChannelFinder finder = {});
    explicit TmeasSerie(TMainDBParamsV4 *root) : TmeasSerie(InstalledChannelFinder(root)) {}

    void SetColumnsFromIds(const std::vector<std::int32_t> &ids);
    // One column per channel with the channel's id; a null channel makes a column with id -1.
    void SetColumnsFromChannels(const std::vector<TInUnitV4 *> &channels);
    // The same with the ids given (ids[i] belongs to channels[i]).
    void SetColumnsFromChannels(const std::vector<TInUnitV4 *> &channels, const std::vector<std::int32_t> &ids);
    // Id of every cell that has a channel, -1 for the others, in column order.
    std::vector<std::int32_t> GetIds() const;

    std::size_t Count() const { return cells_.size(); }
    std::vector<TmeasSerieCell> &Cells() { return cells_; }
    const std::vector<TmeasSerieCell> &Cells() const { return cells_; }

private:
    TChannelFinder finder_;
    std::vector<TmeasSerieCell> cells_;
};

}  // namespace mervalo
