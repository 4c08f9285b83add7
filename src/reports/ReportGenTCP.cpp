/*
 * Fetches the job's stored series from the server on the base class's worker thread. Generate sets
 * the series columns from the job's channels, then hands their ids and the job's range to
 * FetchSeries with a wait that polls every kWaitStepMs and gives up once this generator is
 * terminated. The outcome becomes either the result file or a logged failure text.
 */
#include "reports/ReportGenTCP.h"

#include "common/StatusLog.h"
#include "common/Translate.h"

namespace mervalo {

// An empty requester source falls back to ActiveSeriesRequester, so Generate can call requesters_
// without checking it.
TReportGenTCP::TReportGenTCP(TMainDBParamsV4 *params, TSeriesRequesterSource requesters)
    : TReportGenBase(params), requesters_(requesters ? std::move(requesters) : TSeriesRequesterSource(ActiveSeriesRequester)) {
    Start();
}

TReportGenTCP::~TReportGenTCP() { Finish(); }

void TReportGenTCP::Generate() {
    Series.SetColumnsFromChannels(JobChannels);
    TSeriesFetchWait wait;
    wait.StepMs = kWaitStepMs;
    wait.Stop = [this] { return Terminated(); };
    QString file;
    // A Stopped outcome sets neither a result file nor a failure here, and logs nothing.
    switch (FetchSeries(requesters_(), Series.GetIds(), JobBegin, JobEnd, wait, file)) {
    case TSeriesFetchResult::Complete: SetResultFile(file); break;
    case TSeriesFetchResult::NoConnection:
        SetFailure(Translate("No connection to the server: the report has no data."));
        LogError(Failure());
        break;
    case TSeriesFetchResult::Failed:
        SetFailure(Translate("The server's answer to the report request failed: the report has no data."));
        LogError(Failure());
        break;
    case TSeriesFetchResult::Stopped: break;
    }
}

}  // namespace mervalo
