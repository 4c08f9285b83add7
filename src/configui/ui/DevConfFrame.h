#pragma once
// The devices page of the configuration area: the device tree and channel settings, with the
// data logger line above them. The main window reaches it through IDevConfFrame.

#include "ports/FrameInterfaces.h"

#include <QFrame>

class QLabel;

namespace mervalo {

class TdevConfigFr;
class TPendingChangesFr;

class TDevConfFr : public QFrame, public IDevConfFrame {
    Q_OBJECT
public:
    explicit TDevConfFr(QWidget *parent = nullptr);

    void InitTexts();
    void BindParams(TMainDBParamsV4 *root);
    void UpdateButtons();

    // IDevConfFrame
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }
    void Init() override { InitTexts(); }
    void ReloadUnits() override;
    void SetMeasureLog(TMeasureLog *log) override;
    void SetAdvancedMode(bool on) override;
    void SetDataLoggerText(const QString &text) override;
    bool ChannelSettingsChanged() const override;
    void ApplyChannelSettings() override;
    void RevertChannelSettings() override;
    void ClearChannelSettingsChanged() override;
    void ShowChangesRefused(const QString &text) override;

    TMainDBParamsV4 *Root = nullptr;
    bool AdvancedMode = false;
    QFrame *devPanel = nullptr;
    TdevConfigFr *devConfigFr = nullptr;
    QLabel *RegistratorLabel = nullptr;
    // The page's warning box: why the server refused the last edit; gone with the next Apply.
    QLabel *WarningLB = nullptr;
    TPendingChangesFr *PendingChanges = nullptr;
};

}  // namespace mervalo
