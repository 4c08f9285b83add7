#include "reports/ReportGenTCP.h"

#include "common/StatusLog.h"
#include "common/Translate.h"

namespace mervalo {

TReportGenTCP::TReportGenTCP(TMainDBParamsV4 *params, TSeriesRequesterSource requesters)
    : TReportGenBase(params), requesters_(requesters ? std::move(requesters) : TSeriesRequesterSource(ActiveSeriesRequester)) {
    Start();
}

TReportGenTCP::~TReportGenTCP() { Finish(); }

void TReportGenTCP::Generate() {
    Series.SetColumnsFromChannels(JobChannels);
    const std::vector<std::int32_t> ids = Series.GetIds();
    answerEvent_.ResetEvent();

    const std::shared_ptr<TSeriesRequester> requester = requesters_();
    if (!requester || requester->RequestSeries(ids, 0, JobBegin, JobEnd, &answerEvent_) != 0) {
        LogError(Translate("No connection to the server: the report has no data."));
        return;
    }
    for (;;) {
        if (Terminated()) {
            // The receive thread drops the file of an answer nobody waits for.
            requester->Withdraw(&answerEvent_);
            return;
        }
        if (answerEvent_.WaitFor(kWaitStepMs) == Event::WaitResult::Signaled) break;
    }
    const TSeriesResult result = requester->Result(&answerEvent_);
    requester->Withdraw(&answerEvent_);
    if (!result.Complete) {
        LogError(Translate("The server's answer to the report request failed: the report has no data."));
        return;
    }
    SetResultFile(result.FileName);
}

}  // namespace mervalo
