#pragma once
// The refresh thread as the logic thread holds it: created after the server connection came
// up, told to rebuild its rows when the installation changes, stopped and freed by the logic
// thread's stop sequence.

#include "current/CurrChartThr.h"
#include "serverlink/LogicInterfaces.h"

#include <memory>

namespace mervalo {

class TCurrThreadHandle : public ILogicCurrThread {
public:
    TCurrThreadHandle(TMainDBParamsV4 *root, MainWindowPort *port, TNewValueHub *hub = &CurrentValuesHub())
        : thread_(std::make_unique<TCurrChartThr>(root, port, hub)) {}

    void ReloadChannels() override { thread_->RequestTable(); }
    void ConnectionLost() override { thread_->RequestBreak(); }
    TCurrChartThr &Thread() { return *thread_; }

private:
    std::unique_ptr<TCurrChartThr> thread_;
};

}  // namespace mervalo
