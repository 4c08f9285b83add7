/*
 * Runs report jobs on one worker thread. StartReport stores a job's range, channels and done event
 * under the mutex and wakes the thread. Execute takes the job, clears the previous result and
 * failure, calls Generate and then sets the done event, whether Generate finished or threw. Stop
 * followed by Join ends the loop, and Finish does both.
 */
#include "reports/ReportGenBase.h"

#include "common/CaughtError.h"
#include "common/Translate.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"

namespace mervalo {

TReportGenBase::TReportGenBase(TMainDBParamsV4 *params) : Params(params), Series(params) {}

TReportGenBase::~TReportGenBase() = default;

void TReportGenBase::Start() {
    // Only one thread is started; a second Start while it runs does nothing.
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TReportGenBase::Finish() {
    Stop();
    Join();
}

void TReportGenBase::Stop() {
    terminated_ = true;
    jobEvent_.Set();
}

void TReportGenBase::Join() {
    // Joining from the worker itself is skipped, since a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TReportGenBase::StartReport(std::uint8_t kind, TInUnitV4 *channel, TGroup *group, TDateTime begin,
                                 TDateTime end, Event *doneEvent) {
    std::unique_lock lock(mutex_);
    // A job handed over and not yet taken: the thread reads the fields only after it wakes.
    if (jobPending_) return false;
    JobBegin = begin;
    JobEnd = end;
    CallerDone = doneEvent;
    JobChannels.clear();
    if (kind == ReportKind::Group && group) {
        // One slot per member; the members that are not deleted fill it from the first slot.
        JobChannels.assign(static_cast<std::size_t>(group->MemberCount()), nullptr);
        int cursor = -1;
        std::size_t slot = 0;
        while (TInUnitV4 *ch = group->NextChannel(cursor, false, true)) JobChannels[slot++] = ch;
    } else if (kind == ReportKind::Channel && channel) {
        JobChannels.push_back(channel);
    } else {
        // For an unusable kind, or a missing channel or group, the caller's done event is still
        // set, outside the lock, so a waiter is not left hanging.
        lock.unlock();
        if (doneEvent) doneEvent->Set();
        return false;
    }
    jobPending_ = true;
    lock.unlock();
    jobEvent_.Set();
    return true;
}

QString TReportGenBase::ResultFile() const {
    std::lock_guard lock(mutex_);
    return resultFile_;
}

void TReportGenBase::SetResultFile(const QString &name) {
    std::lock_guard lock(mutex_);
    resultFile_ = name;
}

QString TReportGenBase::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void TReportGenBase::SetFailure(const QString &reason) {
    std::lock_guard lock(mutex_);
    failure_ = reason;
}

std::vector<TInUnitV4 *> TReportGenBase::Channels() const {
    std::lock_guard lock(mutex_);
    return JobChannels;
}

void TReportGenBase::Execute() {
    try {
        // Exceptions from the start and finish hooks are logged, so the job loop still runs and
        // the thread ends normally.
        ThreadStarted();
    } catch (...) {
        LogCaughtError(Translate("Report generator"));
    }
    for (;;) {
        bool ran = false;
        try {
            Event *done = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (jobPending_) {
                    jobPending_ = false;
                    ran = true;
                    done = CallerDone;
                    resultFile_.clear();
                    failure_.clear();
                }
            }
            if (ran) {
                progress_ = -1;
                try {
                    Generate();
                } catch (...) {
                    LogCaughtError(Translate("Report generator"));
                }
                if (done) done->Set();
            }
        } catch (...) {
            LogCaughtError(Translate("Report generator"));
        }
        // After a job the loop checks again without waiting, so a job handed over meanwhile is
        // taken; it waits only when nothing ran, and a stop is seen only after the pass, so a
        // pending job still runs first.
        if (terminated_) break;
        if (!ran) jobEvent_.Wait();
    }
    try {
        ThreadFinished();
    } catch (...) {
        LogCaughtError(Translate("Report generator"));
    }
}

}  // namespace mervalo
