#pragma once
// The devices installation window: asks a first installation for port and baud rate, shows the
// devices the installation logic finds (named and set in the embedded device frame) and ends
// with a confirmation page. The logic decides the phase and tells the form to refresh; the form
// only shows that state and hands the operator's buttons to the logic.

#include "acquisition/InstallLogic.h"
#include "ports/FrameInterfaces.h"

#include <QDialog>
#include <atomic>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace mervalo {

class TComPortComboBox;
class TbaudRateCB;
class TdevConfigFr;

class TUnitsInstallForm : public QDialog, public IInstallWindow, public IInstallForm {
    Q_OBJECT
public:
    enum Page { StartPage = 0, PortPage = 1, InstallPage = 2, ImportPage = 3, EndPage = 4 };

    explicit TUnitsInstallForm(QWidget *parent = nullptr);

    void FormCreate();
    void BindParams(TMainDBParamsV4 *root);
    void AttachLogic(TInstallLogic *logic, bool firstInstall);
    // WM_SHOW_COMMAND of the form: 3 show, 4 hide, 8 the page numbered by page.
    void ShowCommand(int command, int page = 0);
    // The refresh message: shows the logic's phase.
    void RefreshView();

    void NextClick();
    void PreviousClick();
    void FinishClick();
    void ScanNetClick();
    void ResetAdrButtonClick();
    void chkBaudrateDefaultClick();
    void rgSelectInstModeClick();

    // IInstallWindow (main window, GUI thread)
    void SetRoot(TMainDBParamsV4 *root) override { BindParams(root); }
    void SetFoundUnits(TMainDBParamsV4 *root) override;
    void ShowForm() override { ShowCommand(3); }
    void HideForm() override { ShowCommand(4); }

    // IInstallForm (installation thread)
    void Prepare(bool firstInstall) override;
    void SetLogic(TInstallLogic *logic) override;
    void Refresh() override;
    void SetLoggerLine(const QString &text) override;
    void EndModal(bool ok) override;
    void InstallEnded() override;
    int ComPort() const override { return comPort_; }
    int BaudRate() const override { return baudRate_; }

    TMainDBParamsV4 *Root = nullptr;
    TInstallLogic *Logic = nullptr;
    bool FirstInstall = false;

    QStackedWidget *PageControl = nullptr;
    QLabel *infoInstLb = nullptr;
    QGroupBox *grpSTDInstSett = nullptr;
    TComPortComboBox *ComPortComboBox = nullptr;
    TbaudRateCB *baudRateCB = nullptr;
    QCheckBox *chkBaudrateDefault = nullptr;
    QLabel *lblBaudRateWarning = nullptr;
    QGroupBox *rgSelectInstMode = nullptr;
    QRadioButton *modeStandard = nullptr;
    QRadioButton *modeImport = nullptr;
    QLabel *StatusLabel = nullptr;
    QLabel *ScanLabel = nullptr;
    QLabel *NoUnitsLabel = nullptr;
    QLabel *RegistratorLabel = nullptr;
    QPushButton *ScanNet = nullptr;
    QPushButton *ResetAdrButton = nullptr;
    TdevConfigFr *devConfigFr = nullptr;
    QLabel *ImportStatusLabel = nullptr;
    QProgressBar *ConvProgressBar = nullptr;
    QPushButton *Previous = nullptr;
    QPushButton *Next = nullptr;
    QPushButton *Finish = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void KeepChoices();

    std::atomic<int> comPort_{-1};
    std::atomic<int> baudRate_{9600};
};

}  // namespace mervalo
