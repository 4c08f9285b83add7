#pragma once
// The main window: the four pages with the configuration sub-pages, the status log along the
// bottom, the advanced-options lock, the tray icon and the handler of the window-message
// table. Worker threads reach it only through MainWindowPort; every handler runs on the GUI
// thread and never waits for a worker. The frames of later subsystems plug in through the
// frame interfaces; until then their pages stay empty.

#include "ports/FrameInterfaces.h"
#include "shell/ui/QtMainWindowPort.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QLabel;

namespace mervalo {

class TstatusLogFr;
class UserDialogs;

class TMainForm : public QMainWindow, public IMainWindowHandler {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    void HandleMessage(TMainMessage msg, TWParam wParam, TLParam lParam) override;

    // Plugging in the frames of later subsystems: the widget fills the page, the interface
    // receives the routed messages. Null interfaces stand for absent frames.
    void SetCurrentFrame(QWidget *frame, ICurrentFrame *iface);
    void SetReportFrame(QWidget *frame, IReportFrame *iface);
    void SetDevConfFrame(QWidget *frame, IDevConfFrame *iface);
    void SetGroupFrame(QWidget *frame, IGroupFrame *iface);
    void SetAlarmFrame(QWidget *frame, IAlarmFrame *iface);
    void SetSettingsFrame(QWidget *frame, ISettingsFrame *iface);
    // Into the current page's visualisation tab (set the current page first).
    void SetVisualFrame(QWidget *frame, IVisualFrame *iface);
    void SetInstallForm(IInstallWindow *form) { installForm_ = form; }
    void SetSplash(QWidget *splash) { splash_ = splash; }
    // Dialogs for the form's own questions (default: the process-wide ones).
    void SetUserDialogs(UserDialogs *dialogs) { dialogs_ = dialogs; }

    // The caption shows these, as typed (default: none).
    void SetCommandLine(const QStringList &params);
    // The screen the saved placement is checked against (default: the primary screen).
    void SetScreenSize(std::function<QSize()> screenSize) { screenSize_ = std::move(screenSize); }
    // Reads the saved placement and pulls it back onto the screen.
    void LoadPlacement();
    // Writes the placement and the "DontShowErrors" box to the user settings.
    void SaveSettings();

    void AdvancedModeClick();
    void SettingsFrApplyBTClick();
    void statusLogFrLogBTClick();
    bool AdvancedModeOn() const { return advancedMode_; }
    int ActivePage() const { return activePage_; }
    TMainDBParamsV4 *Root() const { return root_; }
    bool DontShowErrors() const;

    TstatusLogFr *statusLogFr = nullptr;
    QTabWidget *MainPageControl = nullptr;
    QTabWidget *pgcConfiguration = nullptr;
    QPushButton *AdvancedMode = nullptr;
    QWidget *PreviewSheet = nullptr;
    QWidget *ReportsSheet = nullptr;
    QWidget *Konfiguracja = nullptr;
    QWidget *InfoSheet = nullptr;
    QWidget *Urzadzenia = nullptr;
    QWidget *Grupy = nullptr;
    QWidget *Alarms = nullptr;
    QWidget *settingsTS = nullptr;
    // Above the pages while the server connection is lost: "(no connection since hh:mm:ss)".
    QLabel *ConnectionBanner = nullptr;
    // The "Info" page's list of the folders and files the terminal uses.
    QLabel *InfoBasesDir = nullptr;
    QLabel *InfoConfigDb = nullptr;
    QLabel *InfoUserSettings = nullptr;
    QLabel *InfoSystemSettings = nullptr;
    QLabel *InfoTranslations = nullptr;
    QLabel *InfoServer = nullptr;

signals:
    // Emitted when WM_SHOW_COMMAND 7 ends the application.
    void TerminateRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Asks about unsaved settings before a tab bar switches its page, not after.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildPages();
    void BuildTray();
    void MainPageControlChange();
    bool PageChangeAllowed();
    void CurrentFrameCurrPageControlChange();
    void ApplyAdvancedMode();
    QRect NormalPlacement() const;
    void PlaceAdvancedButton();
    void StoreRoot(TWParam wParam);
    void UnitsReloaded();
    void GroupsChanged();
    void ShowCommand(int command);
    void RegisterObject(int kind, void *object);
    void DataLoggerInfo();
    void ConnectionState(const TConnectionNews &news);
    void RefreshInfoPaths();
    QWidget *BuildInfoPage();
    void CheckClock();
    void Terminate();
    UserDialogs *Dialogs() const;
    static void FillPage(QWidget *sheet, QWidget *frame);

    TMainDBParamsV4 *root_ = nullptr;
    int activePage_ = 0;
    bool advancedMode_ = false;
    bool destroying_ = false;
    bool terminating_ = false;
    bool dontShowErrors_ = false;
    int lastMainPage_ = 0;
    int lastConfigPage_ = 0;
    QStringList params_;
    QString serverPath_;
    std::function<QSize()> screenSize_;

    ICurrentFrame *currentFrame_ = nullptr;
    IReportFrame *reportFrame_ = nullptr;
    IDevConfFrame *devConfFrame_ = nullptr;
    IGroupFrame *groupFrame_ = nullptr;
    IAlarmFrame *alarmFrame_ = nullptr;
    ISettingsFrame *settingsFrame_ = nullptr;
    IVisualFrame *visualFrame_ = nullptr;
    IInstallWindow *installForm_ = nullptr;
    QWidget *splash_ = nullptr;
    UserDialogs *dialogs_ = nullptr;

    QSplitter *splitter_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    QLabel *infoVersion_ = nullptr;
    // Wall clock against a steady clock: a jump means the system time was changed.
    QElapsedTimer steady_;
    qint64 wallAtStart_ = 0;
};

inline constexpr const char *kApplicationTitle = "Mervalo Soft Terminal";

}  // namespace mervalo
