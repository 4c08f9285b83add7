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

int TSeriesRequestBlock::RequestSeries(const std::vector<std::int32_t> &ids, std::uint8_t kind, TDateTime start,
                                       TDateTime end, Event *done) {
    if (ids.size() > kMaxSeriesIds) {
        LogError(Translate("Series request of %1 channels refused: at most %2 channels per request.")
                     .arg(ids.size())
                     .arg(kMaxSeriesIds));
        return -1;
    }
    std::lock_guard lock(mutex_);
    if (closed_) return -1;
    pending_ = TSeriesRequest{ids, kind, start, end};
    pendingDone_ = done;
    requestEvent_.Set();
    return 0;
}

QString TSeriesRequestBlock::SeriesFileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

bool TSeriesRequestBlock::SeriesComplete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}

void TSeriesRequestBlock::Withdraw(Event *done) {
    std::lock_guard lock(mutex_);
    if (pendingDone_ == done) pendingDone_ = nullptr;
    if (activeDone_ == done) activeDone_ = nullptr;
}

std::optional<TSeriesRequest> TSeriesRequestBlock::Take() {
    if (!requestEvent_.IsSet()) return std::nullopt;
    std::lock_guard lock(mutex_);
    requestEvent_.ResetEvent();
    // A request made while another is still answered replaces it; that requester is released.
    if (activeDone_ && activeDone_ != pendingDone_) activeDone_->Set();
    activeDone_ = pendingDone_;
    pendingDone_ = nullptr;
    complete_ = false;
    return std::move(pending_);
}

void TSeriesRequestBlock::Started(const QString &fileName) {
    std::lock_guard lock(mutex_);
    fileName_ = fileName;
}

void TSeriesRequestBlock::Finished(bool complete) {
    std::lock_guard lock(mutex_);
    complete_ = complete;
    if (activeDone_) activeDone_->Set();
    activeDone_ = nullptr;
}

void TSeriesRequestBlock::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    requestEvent_.ResetEvent();
    if (activeDone_) activeDone_->Set();
    if (pendingDone_ && pendingDone_ != activeDone_) pendingDone_->Set();
    activeDone_ = pendingDone_ = nullptr;
}

}  // namespace mervalo
