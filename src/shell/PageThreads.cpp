/*
 * Fills the measurement log's two factories. Each call makes a new chart or report thread from the
 * root and port (the chart thread also takes the value hub), owned by the caller through a
 * unique_ptr.
 */
#include "shell/PageThreads.h"

#include "current/CurrChartThr.h"
#include "reports/ReportThr.h"

namespace mervalo {

void AddPageThreads(TMeasureLogEnv &env) {
    env.CreateChartThread = [](TMainDBParamsV4 *root, MainWindowPort *port,
                               TNewValueHub *hub) -> std::unique_ptr<ILogicChartThread> {
        return std::make_unique<TCurrChartThr>(root, port, hub);
    };
    env.CreateReportThread = [](TMainDBParamsV4 *root, MainWindowPort *port) -> std::unique_ptr<ILogicReportThread> {
        return std::make_unique<TReportThr>(root, port);
    };
}

}  // namespace mervalo
