/*
 * Builds the terminal's main window and relays the logic thread's messages to the frames that do
 * the work. BuildPages lays out four main pages, the configuration page with its own tabs, and a
 * status log, all in a vertical splitter. The frames arrive later through the Set...Frame calls,
 * replace the empty sheets and are reached only through their interfaces, each checked for null
 * before use. HandleMessage turns messages into root updates, reloads, progress and show commands.
 * Page changes go through PageChangeAllowed first, and closing is handed to the logic thread;
 * Terminate saves the placement and ends the application.
 */
#include "shell/ui/Main_Form.h"
#include "shell/ui/Resources.h"

#include "common/Settings.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "ports/UserDialogs.h"
#include "serverlink/LogicObj.h"
#include "shell/MainWindowPlacement.h"
#include "shell/ui/statusLogFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mervalo {

namespace {

// Indices in MainPageControl, set by the order of addTab in BuildPages; the Info page, added
// fourth, has index 3 and no constant here.
constexpr int kPreviewPage = 0;
constexpr int kReportsPage = 1;
constexpr int kConfigPage = 2;
// Wide enough that no page's tool bar is clipped; a smaller screen gets its available size.
constexpr QSize kDesignSize(1280, 800);
// Starting height in pixels of the splitter's lower pane, the status log; the upper pane gets the
// rest of the design height, 800 - 120 = 680.
constexpr int kStatusLogHeight = 120;
// CheckClock treats a gap of 2000 ms or more between the wall clock and the steady timer as a
// clock change.
constexpr qint64 kClockJumpMs = 2000;

// An empty page with a vertical layout and 2-pixel margins. It is created without a parent, is
// adopted later by addTab or a layout, and FillPage swaps its content for a frame.
QWidget *Sheet(const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(2, 2, 2, 2);
    return w;
}

}  // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent) {
    InitResources();
    // FormCreate, in its order.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Mervalo Soft"));
    setMinimumSize(620, 385);
    resize(kDesignSize);
    BuildPages();

    statusLogFr->Init();
    MainPageControl->setCurrentIndex(kPreviewPage);
    if (currentFrame_) currentFrame_->SelectTablePage();
    if (reportFrame_) reportFrame_->SelectTablePage();
    // Called directly because the first addTab already made index 0 current, so setCurrentIndex(0)
    // emits no currentChanged. activePage_ and the advanced button's visibility still need
    // setting.
    MainPageControlChange();

    const QIcon icon(QStringLiteral(":/mervalo.png"));
    setWindowIcon(icon);
    // An empty parameter list sets the caption to the title and short version only, replacing the
    // plain title set above.
    SetCommandLine({});
    // Only the tab is hidden; the Alarms sheet stays in pgcConfiguration, so indexOf still finds
    // it and SetAlarmFrame can still fill it.
    pgcConfiguration->setTabVisible(pgcConfiguration->indexOf(Alarms), false);

    // The log list starts collapsed; the frame keeps room for it once opened.
    splitter_->setSizes({kDesignSize.height() - kStatusLogHeight, kStatusLogHeight});
    statusLogFr->ShowLog(false);

    // Besides the geometry this loads DontShowErrors, which is passed to the current frame when
    // one is set.
    LoadPlacement();
    RefreshInfoPaths();
    if (devConfFrame_) devConfFrame_->Init();
    if (settingsFrame_) settingsFrame_->Init();
    // Advanced mode starts off on every run; ApplyAdvancedMode sets the button text to match and
    // passes the state to the frames present.
    advancedMode_ = false;
    ApplyAdvancedMode();
    // Runs after setWindowIcon, since the tray icon takes windowIcon().
    BuildTray();

    // steady_ and wallAtStart_ form the reference that CheckClock compares the wall clock against
    // each second.
    steady_.start();
    wallAtStart_ = QDateTime::currentMSecsSinceEpoch();
    // Without a menu, and without a window manager for Alt+F4, Ctrl+Q is the way out; it
    // closes the window as its close button does, so the logic thread stops everything.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("QuitShortcut"));
    // ApplicationShortcut: Ctrl+Q works while any window of the application has focus, not only
    // this one.
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, [this] { close(); });

    auto *clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, [this] { CheckClock(); });
    clock->start();
}

// Marks destruction, so WM_WORKER_PROGRESS messages handled from here on are dropped instead of
// reaching the frames.
TMainForm::~TMainForm() { destroying_ = true; }

void TMainForm::BuildPages() {
    splitter_ = new QSplitter(Qt::Vertical, this);
    // Neither pane can be dragged down to zero height.
    splitter_->setChildrenCollapsible(false);
    MainPageControl = new QTabWidget(splitter_);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    MainPageControl->setDocumentMode(true);

    PreviewSheet = Sheet(QStringLiteral("PreviewSheet"));
    ReportsSheet = Sheet(QStringLiteral("ReportsSheet"));
    Konfiguracja = Sheet(QStringLiteral("Konfiguracja"));
    InfoSheet = Sheet(QStringLiteral("InfoSheet"));
    QStyle *st = style();
    MainPageControl->addTab(PreviewSheet, st->standardIcon(QStyle::SP_ComputerIcon), Translate("Current measurement"));
    MainPageControl->addTab(ReportsSheet, st->standardIcon(QStyle::SP_FileDialogDetailedView), Translate("Reports"));
    MainPageControl->addTab(Konfiguracja, st->standardIcon(QStyle::SP_FileDialogContentsView), Translate("Configuration"));
    MainPageControl->addTab(InfoSheet, st->standardIcon(QStyle::SP_MessageBoxInformation), Translate("Info"));

    pgcConfiguration = new QTabWidget(Konfiguracja);
    pgcConfiguration->setObjectName(QStringLiteral("pgcConfiguration"));
    Urzadzenia = Sheet(QStringLiteral("Urzadzenia"));
    Grupy = Sheet(QStringLiteral("Grupy"));
    Alarms = Sheet(QStringLiteral("Alarms"));
    settingsTS = Sheet(QStringLiteral("settingsTS"));
    pgcConfiguration->addTab(Urzadzenia, Translate("Devices"));
    pgcConfiguration->addTab(Grupy, Translate("Groups"));
    pgcConfiguration->addTab(Alarms, Translate("Alarms"));
    pgcConfiguration->addTab(settingsTS, Translate("Settings"));
    Konfiguracja->layout()->addWidget(pgcConfiguration);

    InfoSheet->layout()->addWidget(BuildInfoPage());

    // A corner widget of the main tabs, hidden until PlaceAdvancedButton shows it.
    AdvancedMode = new QPushButton(Translate("Show advanced options"), MainPageControl);
    AdvancedMode->setObjectName(QStringLiteral("AdvancedMode"));
    MainPageControl->setCornerWidget(AdvancedMode, Qt::TopRightCorner);
    AdvancedMode->hide();
    connect(AdvancedMode, &QPushButton::clicked, this, [this] { AdvancedModeClick(); });

    // The banner sits above the pages, in the splitter's upper pane with them.
    auto *pages = new QWidget(splitter_);
    auto *pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    ConnectionBanner = new QLabel(pages);
    ConnectionBanner->setObjectName(QStringLiteral("ConnectionBanner"));
    ConnectionBanner->setAlignment(Qt::AlignCenter);
    ConnectionBanner->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3b0; color: #a00000; font-weight: bold; padding: 4px; }"));
    ConnectionBanner->hide();
    pagesLayout->addWidget(ConnectionBanner);
    pagesLayout->addWidget(MainPageControl, 1);

    statusLogFr = new TstatusLogFr(splitter_);
    // addWidget moves a widget already in the splitter to the end, so these two calls set the
    // order: pages in pane 0, the log in pane 1. The stretch factors then give any extra height to
    // the pages.
    splitter_->addWidget(pages);
    splitter_->addWidget(statusLogFr);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    setCentralWidget(splitter_);

    connect(MainPageControl, &QTabWidget::currentChanged, this, [this](int index) {
        // An equal index means nothing changed, so no question is asked.
        if (index == lastMainPage_) return;
        if (!PageChangeAllowed()) {
            // Signals are blocked while the old page is restored, so this handler does not run
            // again and MainPageControlChange is skipped.
            const QSignalBlocker block(MainPageControl);
            MainPageControl->setCurrentIndex(lastMainPage_);
            return;
        }
        lastMainPage_ = index;
        MainPageControlChange();
    });
    // A click or a key on a tab bar asks first; the checks on currentChanged stay for the
    // ways that change the page without one (the code, Ctrl+Tab).
    MainPageControl->tabBar()->installEventFilter(this);
    pgcConfiguration->tabBar()->installEventFilter(this);
    // The configuration tabs get the same check, without a page notification.
    connect(pgcConfiguration, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == lastConfigPage_) return;
        if (!PageChangeAllowed()) {
            const QSignalBlocker block(pgcConfiguration);
            pgcConfiguration->setCurrentIndex(lastConfigPage_);
            return;
        }
        lastConfigPage_ = index;
    });
}

QWidget *TMainForm::BuildInfoPage() {
    auto *info = new QWidget(InfoSheet);
    info->setObjectName(QStringLiteral("InfoFr"));
    auto *infoLayout = new QVBoxLayout(info);
    auto *title = new QLabel(Translate("Mervalo Soft Terminal - data acquisition and visualisation system"), info);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 4);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    infoVersion_ = new QLabel(Translate("ver.") + QLatin1Char(' ') + FullVersionText(), info);
    infoVersion_->setAlignment(Qt::AlignCenter);
    auto *logo = new QLabel(info);
    logo->setPixmap(QPixmap(QStringLiteral(":/mervalo.png")).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);

    // Where the terminal keeps and finds its files, so an operator can back them up or send them.
    auto *paths = new QWidget(info);
    auto *form = new QFormLayout(paths);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Each row is a mouse-selectable label, named so it can be found by object name;
    // RefreshInfoPaths fills in the text.
    const auto row = [&](const QString &caption, const char *name) {
        auto *value = new QLabel(paths);
        value->setObjectName(QLatin1String(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, value);
        return value;
    };
    InfoBasesDir = row(Translate("Bases directory:"), "InfoBasesDir");
    InfoConfigDb = row(Translate("Configuration database:"), "InfoConfigDb");
    InfoUserSettings = row(Translate("User settings:"), "InfoUserSettings");
    InfoSystemSettings = row(Translate("System settings:"), "InfoSystemSettings");
    InfoTranslations = row(Translate("Translations:"), "InfoTranslations");
    InfoServer = row(Translate("Server:"), "InfoServer");

    // Stretch 1 above and 2 below puts the content in the upper part of the page rather than
    // centred.
    infoLayout->addStretch(1);
    infoLayout->addWidget(logo);
    infoLayout->addWidget(title);
    infoLayout->addWidget(infoVersion_);
    infoLayout->addSpacing(16);
    infoLayout->addWidget(paths);
    infoLayout->addStretch(2);
    return info;
}

// Called at start, whenever a root is stored and on a connection. Without a root the two database
// rows read "(none)". Paths are made absolute and cleaned.
void TMainForm::RefreshInfoPaths() {
    const QString none = Translate("(none)");
    if (root_) {
        InfoBasesDir->setText(QDir::cleanPath(QDir(root_->DatabaseDir).absolutePath()));
        InfoConfigDb->setText(QDir::cleanPath(QFileInfo(root_->MainDB.DatabasePath()).absoluteFilePath()));
    } else {
        InfoBasesDir->setText(none);
        InfoConfigDb->setText(none);
    }
    InfoUserSettings->setText(QFileInfo(Settings::user().fileName()).absoluteFilePath());
    InfoSystemSettings->setText(QFileInfo(Settings::system().fileName()).absoluteFilePath());
    InfoTranslations->setText(CatalogFolder());
    InfoServer->setText(serverPath_.isEmpty() ? Translate("(not connected)") : serverPath_);
}

// Connected records the server path for the Info page. Lost shows the banner with LostAtMs,
// milliseconds since the epoch, as local hh:mm:ss, and marks the current frame. Restored hides the
// banner and clears the frame's mark.
void TMainForm::ConnectionState(const TConnectionNews &news) {
    switch (news.Event) {
    case TConnectionEvent::Connected:
        serverPath_ = news.ServerPath;
        RefreshInfoPaths();
        break;
    case TConnectionEvent::Lost:
        ConnectionBanner->setText(Translate("(no connection since %1)")
                                      .arg(QDateTime::fromMSecsSinceEpoch(news.LostAtMs).toString(QStringLiteral("hh:mm:ss"))));
        ConnectionBanner->show();
        if (currentFrame_) currentFrame_->SetConnectionLost(true);
        break;
    case TConnectionEvent::Restored:
        ConnectionBanner->hide();
        if (currentFrame_) currentFrame_->SetConnectionLost(false);
        break;
    }
}

void TMainForm::BuildTray() {
    // Without a system tray, tray_ is not created, and changeEvent then leaves a minimised window
    // visible rather than hiding it with no way back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QString::fromLatin1(kApplicationTitle));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click restores the window.
        if (reason != QSystemTrayIcon::DoubleClick) return;
        showNormal();
        raise();
        activateWindow();
    });
    tray_->show();
}

// A null frame leaves the sheet as it is. Otherwise every layout item is removed, its widget is
// deleted later from the event loop and the item itself is deleted now, before the new frame is
// added.
void TMainForm::FillPage(QWidget *sheet, QWidget *frame) {
    if (!frame) return;
    QLayout *layout = sheet->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(frame);
}

void TMainForm::SetCurrentFrame(QWidget *frame, ICurrentFrame *iface) {
    FillPage(PreviewSheet, frame);
    currentFrame_ = iface;
    if (!currentFrame_) return;
    // The frame takes the DontShowErrors value loaded by LoadPlacement, and it reports its own tab
    // changes so the advanced button follows the visualisation tab.
    currentFrame_->SetDontShowErrors(dontShowErrors_);
    currentFrame_->SetPageChangeHandler([this] { CurrentFrameCurrPageControlChange(); });
}
void TMainForm::SetVisualFrame(QWidget *frame, IVisualFrame *iface) {
    // The visual frame has no sheet of its own. It is hosted by the current frame, so it is placed
    // only if SetCurrentFrame ran first; the interface is kept either way.
    visualFrame_ = iface;
    if (currentFrame_) currentFrame_->HostVisualFrame(frame, iface);
}
void TMainForm::SetReportFrame(QWidget *frame, IReportFrame *iface) {
    FillPage(ReportsSheet, frame);
    reportFrame_ = iface;
}
void TMainForm::SetDevConfFrame(QWidget *frame, IDevConfFrame *iface) {
    FillPage(Urzadzenia, frame);
    devConfFrame_ = iface;
}
void TMainForm::SetGroupFrame(QWidget *frame, IGroupFrame *iface) {
    FillPage(Grupy, frame);
    groupFrame_ = iface;
}
void TMainForm::SetAlarmFrame(QWidget *frame, IAlarmFrame *iface) {
    FillPage(Alarms, frame);
    alarmFrame_ = iface;
}
void TMainForm::SetSettingsFrame(QWidget *frame, ISettingsFrame *iface) {
    FillPage(settingsTS, frame);
    settingsFrame_ = iface;
}

void TMainForm::SetCommandLine(const QStringList &params) {
    params_ = params;
    setWindowTitle(MainCaption(QString::fromLatin1(kApplicationTitle), ShortVersionText(), params_));
}

// The screen size comes from the screenSize_ hook when set, else from the primary screen, else
// 1024x768. Saved values are used as stored. On a first start the window takes the design size
// bounded by the available area and is centred in it.
void TMainForm::LoadPlacement() {
    const auto placement = LoadWindowPlacement();
    const QSize screen = screenSize_                        ? screenSize_()
                         : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size()
                                                            : QSize(1024, 768);
    QRect geometry;
    if (placement) {
        geometry = placement->Geometry;
        dontShowErrors_ = placement->DontShowErrors;
    } else {
        dontShowErrors_ = false;
        // First start: the design size, or what the screen offers when that is less.
        const QRect available = screenSize_ ? QRect(QPoint(0, 0), screen)
                                : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                   : QRect(QPoint(0, 0), screen);
        // For example, an available area of 1024x728 bounds 1280x800 to 1024x728, so the window
        // fills that area.
        geometry = QRect(QPoint(0, 0), kDesignSize.boundedTo(available.size()));
        geometry.moveCenter(available.center());
    }
    if (currentFrame_) currentFrame_->SetDontShowErrors(dontShowErrors_);
    // On a 1920x1080 screen a saved left edge of 1900 becomes 1870, so a placement from a larger
    // screen stays reachable.
    geometry = PullBackOntoScreen(geometry, screen);
    move(geometry.topLeft());
    // Never smaller than the minimum size of 620x385.
    resize(geometry.size().expandedTo(minimumSize()));
}

// Once the current frame is set it holds the live value; before that the loaded value applies.
bool TMainForm::DontShowErrors() const { return currentFrame_ ? currentFrame_->DontShowErrors() : dontShowErrors_; }

QRect TMainForm::NormalPlacement() const {
    // Taken from the normal geometry, so a window that is minimised, maximised or hidden in
    // the tray keeps where it comes back to, and is not shown again on the way out. The
    // normal geometry is the client area; the saved corner is the frame's, which is what
    // LoadPlacement moves.
    const QRect client = normalGeometry();
    // For example, a 5-pixel border under a 30-pixel title bar gives an offset of 5,30, so a
    // normal client area at 105,130 is saved as 100,100.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    return QRect(client.topLeft() - frameOffset, client.size());
}

void TMainForm::SaveSettings() {
    TWindowPlacement p;
    p.Geometry = NormalPlacement();
    p.DontShowErrors = DontShowErrors();
    SaveWindowPlacement(p);
}

// The injected dialogs_ when set, otherwise the program-wide Dialogs().
UserDialogs *TMainForm::Dialogs() const { return dialogs_ ? dialogs_ : mervalo::Dialogs(); }

// Without dialogs every change is allowed without asking. For each kind of pending edit, Yes
// applies it, No reverts it and Cancel refuses the change; after Yes or No the changed flag is
// cleared. Settings come before device settings, so a Cancel on the first returns before the
// second question.
bool TMainForm::PageChangeAllowed() {
    UserDialogs *dialogs = Dialogs();
    if (!dialogs) return true;
    if (settingsFrame_ && settingsFrame_->Changed()) {
        const TMsgButton a =
            dialogs->MessageBox(QString(), Translate("Settings have been changed. Do you want to save changes?"),
                                TMsgIcon::Question, MB_YES | MB_NO | MB_CANCEL, MB_YES);
        if (a == MB_YES)
            settingsFrame_->Apply();
        else if (a == MB_NO)
            settingsFrame_->Revert();
        else
            return false;
        settingsFrame_->ClearChanged();
    }
    if (devConfFrame_ && devConfFrame_->ChannelSettingsChanged()) {
        const TMsgButton a =
            dialogs->MessageBox(QString(), Translate("Device settings have been changed. Do you want to save changes?"),
                                TMsgIcon::Question, MB_YES | MB_NO | MB_CANCEL, MB_YES);
        if (a == MB_YES)
            devConfFrame_->ApplyChannelSettings();
        else if (a == MB_NO)
            devConfFrame_->RevertChannelSettings();
        else
            return false;
        devConfFrame_->ClearChannelSettingsChanged();
    }
    return true;
}

void TMainForm::MainPageControlChange() {
    activePage_ = MainPageControl->currentIndex();
    if (activePage_ == kPreviewPage) CurrentFrameCurrPageControlChange();
    PlaceAdvancedButton();
    // The page number sent is the index plus one, so the reports page, index 1, sends 2.
    HandleMessage(WM_PAGE_NOTIFY, static_cast<TWParam>(activePage_ + 1), 0);
}

void TMainForm::CurrentFrameCurrPageControlChange() {
    // Tells the visual frame it became visible when the current frame's visualisation tab is on
    // top, then places the advanced button again.
    if (currentFrame_ && currentFrame_->VisualisationPageActive() && visualFrame_) visualFrame_->BecameVisible();
    PlaceAdvancedButton();
}

void TMainForm::PlaceAdvancedButton() {
    // The button belongs to the configuration page, and to the visualisation tab while it is on top.
    const bool onVisualisation = activePage_ == kPreviewPage && currentFrame_ && currentFrame_->VisualisationPageActive();
    AdvancedMode->setVisible(activePage_ == kConfigPage || onVisualisation);
}

// Switching off needs no question. Switching on needs a matching password and then Yes on the
// warning, whose default is No. A mismatch is reported, and any other Password result changes
// nothing. ApplyAdvancedMode runs in every case.
void TMainForm::AdvancedModeClick() {
    if (advancedMode_) {
        advancedMode_ = false;
    } else if (UserDialogs *dialogs = Dialogs()) {
        const int r = dialogs->Password();
        if (r == kPasswordMatch) {
            const TMsgButton a = dialogs->MessageBox(
                Translate("WARNING"),
                Translate("WARNING !\n\rChange of settings can cause in improper operation of the system. Are you sure "
                          "to continue?"),
                TMsgIcon::Warning, MB_YES | MB_NO, MB_NO);
            if (a == MB_YES) advancedMode_ = true;
        } else if (r == kPasswordMismatch) {
            dialogs->MessageBox(Translate("Authorization error"), Translate("Incorect password"), TMsgIcon::Error, MB_OK,
                                MB_OK);
        }
    }
    ApplyAdvancedMode();
}

void TMainForm::SettingsFrApplyBTClick() {
    if (settingsFrame_) settingsFrame_->Apply();
}

void TMainForm::statusLogFrLogBTClick() { statusLogFr->LogBTClick(); }

void TMainForm::ApplyAdvancedMode() {
    AdvancedMode->setText(advancedMode_ ? Translate("Hide advanced options") : Translate("Show advanced options"));
    if (devConfFrame_) devConfFrame_->SetAdvancedMode(advancedMode_);
    if (settingsFrame_) settingsFrame_->SetAdvancedMode(advancedMode_);
    if (visualFrame_) visualFrame_->SetAdvancedMode(advancedMode_);
}

void TMainForm::StoreRoot(TWParam wParam) {
    // Takes the root pointer out of wParam; the Info page's database rows are refreshed from it.
    root_ = MainWindowPort::FromW<TMainDBParamsV4>(wParam);
    RefreshInfoPaths();
}

void TMainForm::UnitsReloaded() {
    // The logic object's current channels are reloaded before the frames reload their units.
    if (TLogicObj *logic = LogicObj()) logic->ReloadCurrentChannels();
    if (currentFrame_) currentFrame_->ReloadUnits();
    if (reportFrame_) reportFrame_->ReloadUnits();
    if (groupFrame_) groupFrame_->ReloadUnits();
    if (devConfFrame_) devConfFrame_->ReloadUnits();
}

void TMainForm::GroupsChanged() {
    if (currentFrame_) currentFrame_->ReloadGroups();
    if (reportFrame_) reportFrame_->ReloadGroups();
    if (groupFrame_) groupFrame_->ReloadGroups();
}

void TMainForm::HandleMessage(TMainMessage msg, TWParam wParam, TLParam lParam) {
    switch (msg) {
    case WM_UNITS_RELOADED:
        StoreRoot(wParam);
        UnitsReloaded();
        break;
    case WM_INSTALL_LIST_CHANGED:
        StoreRoot(wParam);
        if (installForm_) installForm_->SetFoundUnits(root_);
        break;
    case WM_GROUPS_CHANGED:
        GroupsChanged();
        break;
    case WM_PAGE_NOTIFY:
        break;
    case WM_SHOW_COMMAND:
        ShowCommand(static_cast<int>(wParam));
        break;
    case WM_WORKER_PROGRESS: {
        if (destroying_) break;
        // The upper 16 bits pick the frame and the whole code is passed on; a code of 0x00020005
        // has target 2.
        const auto code = static_cast<std::uint32_t>(wParam);
        const std::uint32_t target = code >> 16;
        if (target == kProgressReportFrame && reportFrame_) reportFrame_->Progress(code);
        if (target == kProgressCurrentFrame && currentFrame_) currentFrame_->Progress(code);
        break;
    }
    case WM_NEW_ERROR_ROW:
        if (currentFrame_) currentFrame_->NewErrorRow();
        break;
    case WM_REGISTER_OBJECT:
        RegisterObject(static_cast<int>(wParam), MainWindowPort::FromL<void>(lParam));
        break;
    case WM_CURRENT_TABLE:
        if (currentFrame_) currentFrame_->CurrentTable(wParam, lParam);
        break;
    case WM_DATA_LOGGER_INFO:
        DataLoggerInfo();
        break;
    case WM_DEFINITIONS_LOADED:
        // Does the work of both WM_UNITS_RELOADED and WM_GROUPS_CHANGED after storing the root.
        StoreRoot(wParam);
        UnitsReloaded();
        GroupsChanged();
        break;
    case WM_SETTINGS_LOADED:
        if (settingsFrame_) settingsFrame_->Reload();
        break;
    case WM_CONNECTION_STATE:
        // A null TConnectionNews pointer is ignored.
        if (const auto *news = MainWindowPort::FromL<const TConnectionNews>(lParam)) ConnectionState(*news);
        break;
    case WM_CHANGES_REFUSED:
        if (const auto *text = MainWindowPort::FromL<const QString>(lParam); text && devConfFrame_)
            devConfFrame_->ShowChangesRefused(*text);
        break;
    }
}

void TMainForm::ShowCommand(int command) {
    // Commands 1 and 2 show and hide this window, 3 and 4 the install form, 5 and 6 the splash, 9
    // and 10 the visual frame, and 7 ends the program; 8 and any other value do nothing.
    switch (command) {
    case 1:
        show();
        break;
    case 2:
        hide();
        break;
    case 3:
        if (installForm_) installForm_->ShowForm();
        break;
    case 4:
        if (installForm_) installForm_->HideForm();
        break;
    case 5:
        if (splash_) {
            splash_->show();
            // repaint draws the splash at once rather than on a later pass of the event loop.
            splash_->repaint();
        }
        break;
    case 6:
        if (splash_) splash_->hide();
        break;
    case 7:
        Terminate();
        break;
    case 9:
        if (visualFrame_) visualFrame_->ShowFrame();
        break;
    case 10:
        if (visualFrame_) visualFrame_->HideFrame();
        break;
    default:
        break;
    }
}

void TMainForm::Terminate() {
    // terminating_ makes a second call do nothing and lets closeEvent accept from here on.
    if (terminating_) return;
    terminating_ = true;
    // The placement is kept on every way out, not only when the acquisition confirms closing,
    // and also while the window sits in the tray.
    SaveSettings();
    // The tray icon is hidden before the application exits.
    if (tray_) tray_->hide();
    emit TerminateRequested();
    // exit() rather than quit(): quit() would first ask every window to close, and this one
    // refuses closing to the logic thread.
    QCoreApplication::exit(0);
}

// kind decides which type object is cast to. A configuration root goes to each of the seven frame
// interfaces that is set, through IRootFrame. The measure log goes to the device and settings
// frames, and each thread goes to the frame that shows it.
void TMainForm::RegisterObject(int kind, void *object) {
    switch (static_cast<TRegisterKind>(kind)) {
    case TRegisterKind::ConfigRoot: {
        root_ = static_cast<TMainDBParamsV4 *>(object);
        RefreshInfoPaths();
        IRootFrame *frames[] = {groupFrame_, devConfFrame_, currentFrame_, reportFrame_,
                                installForm_, alarmFrame_,  settingsFrame_};
        for (IRootFrame *f : frames)
            if (f) f->SetRoot(root_);
        break;
    }
    case TRegisterKind::MeasureLog:
        if (devConfFrame_) devConfFrame_->SetMeasureLog(static_cast<TMeasureLog *>(object));
        if (settingsFrame_) settingsFrame_->SetMeasureLog(static_cast<TMeasureLog *>(object));
        break;
    case TRegisterKind::CurrThread:
        if (currentFrame_) currentFrame_->SetCurrThread(static_cast<TCurrChartThr *>(object));
        break;
    case TRegisterKind::ReportThread:
        if (reportFrame_) reportFrame_->SetReportThread(static_cast<TReportThr *>(object));
        break;
    }
}

// Nothing changes when there is no logic object, device frame or info. MemorySize is divided by
// 1024 for the text, so 131072 reads as (128kB).
void TMainForm::DataLoggerInfo() {
    TLogicObj *logic = LogicObj();
    if (!logic || !devConfFrame_) return;
    const auto info = logic->DataLoggerInfo();
    if (!info) return;
    if (info->Detected)
        devConfFrame_->SetDataLoggerText(QString::asprintf(Translate("Data logger: ver.%d.%d (%dkB)").toUtf8().constData(),
                                                           info->Major, info->Minor,
                                                           static_cast<int>(info->MemorySize / 1024)));
    else
        devConfFrame_->SetDataLoggerText(Translate("Data logger: NONE"));
}

// Compares the wall clock with where steady time says it should be. Started at wall time W, with
// 60000 ms of steady time elapsed, a wall time of W+63500 is 3500 ms off. The reference is then
// reset and the logic object recomputes its time raster.
void TMainForm::CheckClock() {
    const qint64 expected = wallAtStart_ + steady_.elapsed();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (qAbs(now - expected) < kClockJumpMs) return;
    steady_.restart();
    wallAtStart_ = now;
    if (TLogicObj *logic = LogicObj()) logic->RecomputeTimeRaster();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    // Once Terminate has run, the close goes through.
    if (terminating_) {
        event->accept();
        return;
    }
    // The window never closes itself: the logic thread stops the workers and then ends the
    // application.
    event->ignore();
    // Unsaved edits of the visualisation are asked about first; a cancel keeps the program.
    if (visualFrame_ && !visualFrame_->MayClose()) return;
    // Without a logic object the close is ignored and nothing else happens.
    if (TLogicObj *logic = LogicObj()) logic->RequestClose();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
    // Only the two tab bars are filtered. A left click on a tab other than the current one, an
    // arrow, Home or End key, or a wheel turn counts as a page change; count() never equals the
    // current index, so those always reach the question. A click outside any tab gives -1 and
    // passes through.
    auto *bar = qobject_cast<QTabBar *>(watched);
    if (!bar || (bar != MainPageControl->tabBar() && bar != pgcConfiguration->tabBar()))
        return QMainWindow::eventFilter(watched, event);
    int target = -1;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) target = bar->tabAt(e->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End: target = bar->count(); break;  // some other tab
        default: break;
        }
    } else if (event->type() == QEvent::Wheel) {
        target = bar->count();
    }
    if (target < 0 || target == bar->currentIndex()) return false;
    // Refused: the event goes no further and the page stays as it is.
    return !PageChangeAllowed();
}

void TMainForm::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && tray_ && isMinimized())
        QTimer::singleShot(0, this, [this] { hide(); });  // into the tray; a double click brings it back
}

}  // namespace mervalo
