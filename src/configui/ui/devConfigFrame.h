#pragma once
// The device tree with the settings of the selected object beside it, and in advanced mode the
// buttons to install devices, remove a unit and enable or disable a channel. Used by the devices
// page and, on the list of found units, by the installation form.

#include <QFrame>
#include <cstdint>
#include <functional>

class QMenu;
class QAction;
class QPushButton;
class QSplitter;

namespace mervalo {

class TMainDBParamsV4;
class TMeasureLog;
class IInstallForm;
class MainWindowPort;
class UserDialogs;
class TDevSetFr;
class TinstDevFr;
class TUnitListV4;

class TdevConfigFr : public QFrame {
    Q_OBJECT
public:
    explicit TdevConfigFr(QWidget *parent = nullptr);

    void Bind(TMainDBParamsV4 *root, std::uint8_t useInstallList);
    void ReloadUnits();
    void FillTree();
    void UpdateButtons();
    void SetAdvancedMode(bool on);
    // Whether the popup menu may open at all (the installation form never shows it).
    void SetMenuAllowed(bool on) { menuAllowed_ = on; }
    // Null: the process-wide ones.
    void SetPorts(MainWindowPort *port, UserDialogs *dialogs) { port_ = port, dialogs_ = dialogs; }

    void instDevFrTreeViewChange();
    void NewButtonClick();
    void DelButtonClick();
    void btnEnableClick();

    TMainDBParamsV4 *Root = nullptr;
    std::uint8_t UseInstallList = 0;
    TMeasureLog *MeasureLog = nullptr;
    bool AdvancedMode = false;
    // The form an installation started here reports to.
    IInstallForm *InstallForm = nullptr;
    // Starts an installation; by default through the measurement log.
    std::function<void()> StartInstallation;

    QSplitter *Splitter = nullptr;
    TDevSetFr *DevSetFr = nullptr;
    QFrame *Panel1 = nullptr;
    TinstDevFr *instDevFr = nullptr;
    QFrame *AdvConfPanel = nullptr;
    QPushButton *DelButton = nullptr;
    QPushButton *NewButton = nullptr;
    QPushButton *btnEnable = nullptr;
    QMenu *pmDevices = nullptr;
    QAction *mniAdd = nullptr;
    QAction *mniRemove = nullptr;
    QAction *mniEnable = nullptr;

private:
    TUnitListV4 *List() const;
    MainWindowPort *Port() const;
    UserDialogs *Ask() const;
    void AfterChange();

    bool menuAllowed_ = true;
    MainWindowPort *port_ = nullptr;
    UserDialogs *dialogs_ = nullptr;
};

}  // namespace mervalo
