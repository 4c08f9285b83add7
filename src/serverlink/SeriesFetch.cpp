/*
 * Makes callers take turns for stored-series fetches through one process-wide timed mutex. The
 * holder sends the request and polls its completion event in steps, running the caller's stop
 * check and step work between waits. The turn is held until the result is read and the event
 * withdrawn, so a second caller cannot replace the request in progress.
 */
#include "serverlink/SeriesFetch.h"

#include <chrono>
#include <mutex>

namespace mervalo {

namespace {

std::timed_mutex &Turn() {
    static std::timed_mutex turn;
    return turn;
}

}  // namespace

TSeriesFetchResult FetchSeries(const std::shared_ptr<TSeriesRequester> &requester,
                               const std::vector<std::int32_t> &ids, TDateTime start, TDateTime end,
                               const TSeriesFetchWait &wait, QString &file) {
    file.clear();
    if (!requester) return TSeriesFetchResult::NoConnection;
    const auto step = std::chrono::milliseconds(wait.StepMs);
    const auto stopped = [&] { return wait.Stop && wait.Stop(); };
    const auto work = [&] {
        if (wait.EachStep) wait.EachStep();
    };

    std::unique_lock turn(Turn(), std::defer_lock);
    // Waits in steps, so a caller queued behind another can still stop and do its own work.
    while (!turn.try_lock_for(step)) {
        if (stopped()) return TSeriesFetchResult::Stopped;
        work();
    }
    // The event lives on this stack frame, so every path after a stored request withdraws it
    // before returning.
    Event answer{Event::Reset::Manual};
    if (requester->RequestSeries(ids, 0, start, end, &answer) != 0) return TSeriesFetchResult::NoConnection;
    for (;;) {
        if (stopped()) {
            // The receive thread drops the file of an answer nobody waits for.
            requester->Withdraw(&answer);
            return TSeriesFetchResult::Stopped;
        }
        if (answer.WaitFor(wait.StepMs) == Event::WaitResult::Signaled) break;
        work();
    }
    const TSeriesResult result = requester->Result(&answer);
    requester->Withdraw(&answer);
    // On failure, file stays empty, as it was cleared at the start.
    if (!result.Complete) return TSeriesFetchResult::Failed;
    file = result.FileName;
    return TSeriesFetchResult::Complete;
}

}  // namespace mervalo
