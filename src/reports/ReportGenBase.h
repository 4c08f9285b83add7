#pragma once
// The worker that produces one result file (a series file) per report job. The report thread
// hands it a job with StartReport, waits on the job's done event and then reads ResultFile.
// A derived generator supplies Generate and calls Start at the end of its constructor (the
// thread calls the derived overrides, so it may run only once the derived object exists), and
// calls Finish in its destructor.

#include "common/DateTime.h"
#include "common/Event.h"
#include "serverlink/MeasSerie.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mervalo {

class TGroup;
class TInUnitV4;
class TMainDBParamsV4;

// Source of a report: kind 0 a group, kind 1 a single channel.
namespace ReportKind {
inline constexpr std::uint8_t Group = 0;
inline constexpr std::uint8_t Channel = 1;
}  // namespace ReportKind

class TReportGenBase {
public:
    explicit TReportGenBase(TMainDBParamsV4 *params);
    virtual ~TReportGenBase();
    TReportGenBase(const TReportGenBase &) = delete;
    TReportGenBase &operator=(const TReportGenBase &) = delete;

    // Hands over one job. False when the previous job has not been taken up yet, or when there
    // is nothing to report (no group for kind 0, no channel for kind 1); a job refused for
    // lack of a source signals doneEvent at once. doneEvent is set when the job ends.
    bool StartReport(std::uint8_t kind, TInUnitV4 *channel, TGroup *group, TDateTime begin, TDateTime end,
                     Event *doneEvent);
    // Terminate mark and wake-up; Join waits for the thread.
    void Stop();
    void Join();

    // The result file of the last finished job; empty when it gave none.
    QString ResultFile() const;
    // Why the last finished job gave no data (shown on the report page); empty otherwise.
    QString Failure() const;
    // -1 while the job initialises; otherwise ProgressTime is the time stamp reached.
    std::int32_t Progress() const { return progress_.load(); }
    TDateTime ProgressTime() const { return progressTime_.load(); }
    // The channel slots of the last job taken (a slot may be null).
    std::vector<TInUnitV4 *> Channels() const;

protected:
    virtual void Generate() = 0;
    virtual void ThreadStarted() = 0;
    virtual void ThreadFinished() = 0;

    void Start();
    // Stop and Join; safe to call twice.
    void Finish();
    bool Terminated() const { return terminated_.load(); }
    void SetResultFile(const QString &name);
    void SetFailure(const QString &reason);

    // The job being generated; written by StartReport before JobEvent, read by the thread
    // after it woke.
    TMainDBParamsV4 *Params;
    Event *CallerDone = nullptr;
    std::vector<TInUnitV4 *> JobChannels;
    TDateTime JobBegin = 0, JobEnd = 0;
    TmeasSerie Series;
    std::atomic<std::int32_t> progress_{-1};
    std::atomic<TDateTime> progressTime_{0};

private:
    void Execute();

    Event jobEvent_{Event::Reset::Auto};
    mutable std::mutex mutex_;  // the job fields between StartReport and the thread
    bool jobPending_ = false;
    QString resultFile_;
    QString failure_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace mervalo
