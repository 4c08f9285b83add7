/*
 * Fills the column cells of a series row buffer and reads their ids back. Cells are filled either
 * by looking each file id up through the channel finder or from a given list of channels. A column
 * without a channel always keeps id -1, so GetIds and the cells agree on which columns carry a
 * real id.
 */
#include "serverlink/MeasSerie.h"

#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"

namespace mervalo {

// A null root gives an empty finder, which SetColumnsFromIds treats as finding nothing. The lambda
// keeps the raw root pointer, so the root must outlive the finder.
TChannelFinder InstalledChannelFinder(TMainDBParamsV4 *root) {
    if (!root) return {};
    return [root](std::int32_t id) { return root->Units.FindInUnit(id); };
}

void TmeasSerie::SetColumnsFromChannels(const std::vector<TInUnitV4 *> &channels) {
    std::vector<std::int32_t> ids;
    ids.reserve(channels.size());
    for (TInUnitV4 *c : channels) ids.push_back(c ? c->ChannelId() : -1);
    SetColumnsFromChannels(channels, ids);
}

TmeasSerie::TmeasSerie(TChannelFinder finder) : finder_(std::move(finder)) {}

void TmeasSerie::SetColumnsFromIds(const std::vector<std::int32_t> &ids) {
    // assign resets every cell, so the Present, Time, Value and Status of an earlier row are
    // cleared too.
    cells_.assign(ids.size(), TmeasSerieCell{});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        TInUnitV4 *channel = finder_ ? finder_(ids[i]) : nullptr;
        cells_[i].Channel = channel;
        // For example, ids {5, 9} where only channel 5 is installed give cells with ids {5, -1}.
        cells_[i].Id = channel ? ids[i] : -1;
    }
}

void TmeasSerie::SetColumnsFromChannels(const std::vector<TInUnitV4 *> &channels,
                                        const std::vector<std::int32_t> &ids) {
    cells_.assign(channels.size(), TmeasSerieCell{});
    for (std::size_t i = 0; i < channels.size(); ++i) {
        cells_[i].Channel = channels[i];
        // An id past the end of ids also gives -1.
        cells_[i].Id = channels[i] && i < ids.size() ? ids[i] : -1;
    }
}

std::vector<std::int32_t> TmeasSerie::GetIds() const {
    std::vector<std::int32_t> ids;
    ids.reserve(cells_.size());
    for (const auto &c : cells_) ids.push_back(c.Channel ? c.Id : -1);
    return ids;
}

}  // namespace mervalo
