/*
 * Keeps the one pending series request, the event of the request being answered and a few
 * completed results, all under one mutex. A process-wide pointer holds the active requester.
 * Requesters call RequestSeries, Result and Withdraw. For each answer the receive thread calls
 * Take, Started and Finished in that order, and Close when the connection ends. Events are set
 * through Release when their request is answered, replaced or dropped, and results are found by
 * event pointer.
 */
#include "serverlink/SeriesRequester.h"

#include "common/StatusLog.h"
#include "common/Translate.h"

namespace mervalo {

namespace {
std::mutex g_activeMutex;
std::shared_ptr<TSeriesRequester> g_active;
}  // namespace

std::shared_ptr<TSeriesRequester> ActiveSeriesRequester() {
    std::lock_guard lock(g_activeMutex);
    return g_active;
}

void SetActiveSeriesRequester(std::shared_ptr<TSeriesRequester> requester) {
    std::lock_guard lock(g_activeMutex);
    g_active = std::move(requester);
}

namespace {
// Results kept for requesters that have not read theirs yet.
constexpr std::size_t kKeptResults = 8;
}  // namespace

int TSeriesRequestBlock::RequestSeries(const std::vector<std::int32_t> &ids, std::uint8_t kind, TDateTime start,
                                       TDateTime end, Event *done) {
    // Checked before locking; a refused request leaves done and the stored request untouched.
    if (ids.size() > kMaxSeriesIds) {
        LogError(TranslatePlural("Series request of %1 channel refused: at most %2 channels per request.",
                                 "Series request of %1 channels refused: at most %2 channels per request.",
                                 static_cast<long>(ids.size()))
                     .arg(ids.size())
                     .arg(kMaxSeriesIds));
        return -1;
    }
    std::lock_guard lock(mutex_);
    if (closed_) return -1;
    // A request overwritten before it went out never gets an answer.
    if (requestEvent_.IsSet() && pendingDone_ != done) Release(pendingDone_);
    // The event now waits for this request: an answer still arriving for its earlier one must
    // not set it.
    if (activeDone_ == done) activeDone_ = nullptr;
    // An older result of the same event is dropped, so Result cannot report an earlier answer.
    std::erase_if(results_, [done](const auto &r) { return r.first == done; });
    pending_ = TSeriesRequest{ids, kind, start, end};
    pendingDone_ = done;
    requestEvent_.Set();
    // Wakes the receive thread so the request need not wait for its next due tick.
    if (wake_) wake_->Set();
    return 0;
}

TSeriesResult TSeriesRequestBlock::Result(Event *done) const {
    std::lock_guard lock(mutex_);
    for (const auto &r : results_)
        if (r.first == done) return r.second;
    // An unknown event gives an empty file name and Complete false.
    return {};
}

void TSeriesRequestBlock::Withdraw(Event *done) {
    std::lock_guard lock(mutex_);
    if (pendingDone_ == done) pendingDone_ = nullptr;
    if (activeDone_ == done) activeDone_ = nullptr;
    std::erase_if(results_, [done](const auto &r) { return r.first == done; });
}

std::optional<TSeriesRequest> TSeriesRequestBlock::Take() {
    if (!requestEvent_.IsSet()) return std::nullopt;
    std::lock_guard lock(mutex_);
    requestEvent_.ResetEvent();
    // The receive thread has finished the previous answer before it takes the next request.
    Release(activeDone_);
    activeDone_ = pendingDone_;
    pendingDone_ = nullptr;
    answering_ = true;
    activeFile_.clear();
    return std::move(pending_);
}

void TSeriesRequestBlock::Started(const QString &fileName) {
    std::lock_guard lock(mutex_);
    activeFile_ = fileName;
}

bool TSeriesRequestBlock::Finished(bool complete) {
    std::lock_guard lock(mutex_);
    const bool waited = activeDone_ != nullptr;
    if (complete && activeDone_) {
        results_.emplace_back(activeDone_, TSeriesResult{activeFile_, true});
        // Keeps at most 8 results, oldest out first: a ninth complete answer pushes out the first.
        if (results_.size() > kKeptResults) results_.erase(results_.begin());
    }
    Release(activeDone_);
    activeDone_ = nullptr;
    answering_ = false;
    activeFile_.clear();
    // False when activeDone_ was already null, that is, when the requester withdrew or asked again
    // with the same event.
    return waited;
}

void TSeriesRequestBlock::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    requestEvent_.ResetEvent();
    Release(activeDone_);
    // The pending and active events can be the same one, which is then set only once.
    if (pendingDone_ != activeDone_) Release(pendingDone_);
    activeDone_ = pendingDone_ = nullptr;
    answering_ = false;
    wake_ = nullptr;
}

void TSeriesRequestBlock::SetWake(TPollWake *wake) {
    std::lock_guard lock(mutex_);
    // A closed block takes no wake, so the receive thread is not signalled after Close.
    wake_ = closed_ ? nullptr : wake;
}

bool TSeriesRequestBlock::Answering() const {
    std::lock_guard lock(mutex_);
    return answering_;
}

void TSeriesRequestBlock::Release(Event *done) {
    if (done) done->Set();
}

}  // namespace mervalo
