/*
 * Supplies the terminal's concrete pieces. A set of factories lets the logic thread build its root
 * data, server link, report, measure log, Modbus and current-values workers, and a routine creates
 * each page frame and hands it to the main window. Workers that report to the window get the
 * process-wide main port as it is when their factory runs. The settings frame reads its high-speed
 * log switch from the same command line the program got.
 */
#include "shell/ui/TerminalComposition.h"

#include "acquisition/MeasureLog.h"
#include "acquisition/ModbusOpHandle.h"
#include "acquisition/SerialPorts.h"
#include "alarms/ui/alarmConfFrame.h"
#include "configui/ui/DevConfFrame.h"
#include "configui/ui/Install_Units.h"
#include "configui/ui/devConfigFrame.h"
#include "configui/ui/groupConfigFrame.h"
#include "configui/ui/settingsFrame.h"
#include "current/CurrThreadHandle.h"
#include "current/ui/currFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "ports/CmdParms.h"
#include "ports/MainWindowPort.h"
#include "reports/ReportThr.h"
#include "reports/ui/repFrame.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/TcpClient.h"
#include "shell/PageThreads.h"
#include "shell/ui/Main_Form.h"
#include "visualisation/ui/Visual_Frame.h"

#include <QPushButton>

namespace mervalo {

TLogicFactories TerminalFactories() {
    TLogicFactories f;
    f.CreateRoot = [](TcmdParms &params) {
        // The root keeps a reference to its type list, so the list lives exactly as long.
        auto types = std::make_shared<TTypeListV4>();
        auto *root = new TMainDBParamsV4(params.BasesDir, *types);
        // The deleter captures the shared type list, so the list is released only after the root
        // is deleted, not when this lambda returns.
        return std::shared_ptr<TMainDBParamsV4>(root, [types](TMainDBParamsV4 *r) { delete r; });
    };
    f.CreateTcpClient = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicTcpClient> {
        return std::make_unique<TtcpClient>(root);
    };
    // Series go to whatever connection is active when a report is asked for.
    f.CreateReportThread = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicReportThread> {
        return std::make_unique<TReportThr>(root, MainPort());
    };
    f.CreateMeasureLog = [](TMainDBParamsV4 *root, const TcmdParms &params) -> std::unique_ptr<ILogicMeasureLog> {
        TMeasureLogEnv env;
        env.Port = MainPort();
        AddPageThreads(env);
        return MakeMeasureLog(root, params, std::move(env));
    };
    f.CreateModbusOpThread = [](TMainDBParamsV4 *root, const TcmdParms &params) -> std::unique_ptr<ILogicModbusOpThread> {
        return std::make_unique<TModbusOpHandle>(root, params, MainPort());
    };
    f.CreateCurrThread = [](TMainDBParamsV4 *root) -> std::unique_ptr<ILogicCurrThread> {
        return std::make_unique<TCurrThreadHandle>(root, MainPort());
    };
    // A null root counts as not installed.
    f.WasInstalled = [](TMainDBParamsV4 *root) { return root && root->Params.Installed; };
    return f;
}

void InstallTerminalFrames(TMainForm &form, const QStringList &params) {
    auto *current = new TCurrentFrame;
    form.SetCurrentFrame(current, current);
    auto *devices = new TDevConfFr;
    form.SetDevConfFrame(devices, devices);
    // The install form is parented to the main form, and the device configuration frame's inner
    // frame is given the same pointer.
    auto *install = new TUnitsInstallForm(&form);
    form.SetInstallForm(install);
    devices->devConfigFr->InstallForm = install;
    auto *visual = new TVisualFrame;
    form.SetVisualFrame(visual, visual);
    auto *reports = new TReportFrame;
    form.SetReportFrame(reports, reports);
    // The pages are built before the main window's port exists; given none, they send through
    // the process-wide port as it is when they send.
    auto *settings = new TsettingsFr(nullptr, SerialDevices());
    TcmdParms cmd;
    // A command line that fails to parse leaves high-speed logging off, whatever flags it carried.
    settings->HiSpeedLog = cmd.Parse(params) == 0 && cmd.HiSpeedLog;
    form.SetSettingsFrame(settings, settings);
    auto *groups = new TgroupConfigFr(nullptr);
    // The group frame is wired to the current-values frame's alarm confirm button, so the current
    // frame has to be built first, as it is here.
    groups->SetAlarmConfirmButton(current->ConfirmAlarmBT);
    form.SetGroupFrame(groups, groups);
    auto *alarms = new TAlarmConfFr;
    form.SetAlarmFrame(alarms, alarms);
}

}  // namespace mervalo
