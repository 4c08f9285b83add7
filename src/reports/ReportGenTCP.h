#pragma once
// The report generator of the terminal: asks the server for the stored series of the job's
// channels through the receive thread's series requests and waits for the answer file.
// Without a connection (the local acquisition path, or while disconnected) the job fails at
// once with no result file and a line in the status log, so the report shows an empty result
// instead of waiting for ever.

#include "reports/ReportGenBase.h"
#include "serverlink/SeriesFetch.h"

#include <functional>
#include <memory>

namespace mervalo {

class TReportGenTCP : public TReportGenBase {
public:
    // requesters: where the series requests go (the active connection when empty).
    explicit TReportGenTCP(TMainDBParamsV4 *params, TSeriesRequesterSource requesters = {});
    ~TReportGenTCP() override;

    static constexpr int kWaitStepMs = 200;

protected:
    void Generate() override;
    void ThreadStarted() override {}
    void ThreadFinished() override {}

private:
    TSeriesRequesterSource requesters_;
};

}  // namespace mervalo
