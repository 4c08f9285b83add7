#pragma once
// The "Settings" page: serial line, measurement interval and base time, report export options,
// shown in the property tree and editable only in advanced mode. Apply writes them into the
// installation parameters and the configuration store and tells the main window.

#include "configui/SettingsTree.h"
#include "ports/FrameInterfaces.h"

#include <QFrame>

class QPushButton;

namespace mervalo {

class TpropEditFr;
class MainWindowPort;

class TsettingsFr : public QFrame, public ISettingsFrame {
    Q_OBJECT
public:
    // port: where WM_SETTINGS_LOADED goes; null for the process-wide one as it is when Apply is
    // pressed (the main program sets it after building the pages). devices: the serial devices
    // to list.
    explicit TsettingsFr(MainWindowPort *port, const QStringList &devices, QWidget *parent = nullptr);

    void InitTexts();
    void BindParams(TMainDBParamsV4 *root);
    void LoadValues();
    void ApplyBTClick();
    void revertBTClick();
    void btnTestGSMClick() {}
    void btnTestEmailClick() {}

    // ISettingsFrame
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }
    void Init() override { InitTexts(); }
    void Reload() override { LoadValues(); }
    bool Changed() const override;
    void Apply() override { ApplyBTClick(); }
    void Revert() override { revertBTClick(); }
    void ClearChanged() override;
    void SetAdvancedMode(bool on) override;
    void SetMeasureLog(TMeasureLog *log) override { measureLog_ = log; }

    TMainDBParamsV4 *Root = nullptr;
    bool HiSpeedLog = false;  // the command line's -HSL

    TpropEditFr *propEditFr = nullptr;
    QWidget *ButtonPanel = nullptr;
    QPushButton *ApplyBT = nullptr;
    QPushButton *revertBT = nullptr;
    QPushButton *btnTestGSM = nullptr;
    QPushButton *btnTestEmail = nullptr;

private:
    void OnModified(bool modified);
    MainWindowPort *Port() const;

    MainWindowPort *port_;
    TsettingsTree tree_;  // the port choices with "none" first
    TMeasureLog *measureLog_ = nullptr;
};

}  // namespace mervalo
