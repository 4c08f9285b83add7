#pragma once
// One stored-series request from its sending to its answer, for a worker that waits for it
// (the report generator, the live chart's history). The server link holds one request at a
// time and a newer request replaces one not yet sent, so the callers take turns here rather
// than cancel each other.

#include "common/DateTime.h"
#include "serverlink/SeriesRequester.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mervalo {

// The requester of the running connection, or null without one.
using TSeriesRequesterSource = std::function<std::shared_ptr<TSeriesRequester>()>;

enum class TSeriesFetchResult {
    Complete,      // file holds the whole answer; the caller removes it when done
    NoConnection,  // no requester, or it refused the request
    Failed,        // the answer broke off, was replaced or the connection ended
    Stopped,       // stop() said so while waiting
};

struct TSeriesFetchWait {
    int StepMs = 200;
    std::function<bool()> Stop;       // asked every step: true gives up
    std::function<void()> EachStep;   // other work of the waiting thread, every step
};

// ids: the columns of the answer (-1 for an empty slot).
TSeriesFetchResult FetchSeries(const std::shared_ptr<TSeriesRequester> &requester,
                               const std::vector<std::int32_t> &ids, TDateTime start, TDateTime end,
                               const TSeriesFetchWait &wait, QString &file);

}  // namespace mervalo
