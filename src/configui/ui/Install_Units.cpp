/*
 * Builds the devices installation dialog as five stacked pages and keeps it in step with an
 * installation logic object that runs on another thread. That thread calls Prepare, SetLogic,
 * Refresh, SetLoggerLine, EndModal and InstallEnded, and each hands its widget work to
 * RunOnGuiThread. RefreshView then reads the logic's phase, found count and line problem and sets
 * pages, labels and buttons from them. The operator's buttons go back to the logic as Request
 * calls, except on the first two pages of a first installation, which the form pages through
 * itself. The chosen port and baud rate are copied into atomics so the other thread can read them
 * without touching widgets.
 */
#include "configui/ui/Install_Units.h"

#include "common/Translate.h"
#include "configui/ui/ComPortComboBox.h"
#include "configui/ui/DevSetFrame.h"
#include "configui/ui/devConfigFrame.h"
#include "model/MainDBParamsV4.h"
#include "ports/GuiThread.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mervalo {

namespace {

// The count is passed both to the plural lookup and as the %d argument of the chosen format, so
// for 2 the plural form is filled with 2.
QString FoundText(int found) {
    return QString::asprintf(
        TranslatePlural("System found:       %d       device.", "System found:       %d       devices.", found)
            .toUtf8()
            .constData(),
        found);
}

// Adds a word-wrapped label to layout and translates the text here, so strings given through
// TranslateLater get their translation at this point.
QLabel *Text(QWidget *parent, QLayout *layout, const char *text) {
    auto *label = new QLabel(Translate(text), parent);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

}  // namespace

TUnitsInstallForm::TUnitsInstallForm(QWidget *parent) : QDialog(parent) {
    setWindowTitle(Translate("Devices installation"));
    // The installation owns the line while it runs: nothing else is started meanwhile.
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    // Pages are added in the order of the Page enum (start 0, port 1, install 2, import 3, end 4).
    // Every setCurrentIndex call uses those values, so a page added out of this order would shift
    // all of them.
    PageControl = new QStackedWidget(this);
    layout->addWidget(PageControl, 1);

    // Start
    auto *start = new QWidget;
    auto *startLayout = new QVBoxLayout(start);
    infoInstLb = Text(start, startLayout, "");
    startLayout->addStretch();
    PageControl->addWidget(start);

    // Port and baud rate
    auto *port = new QWidget;
    auto *portLayout = new QVBoxLayout(port);
    Text(port, portLayout, TranslateLater("Please connect all devices to the net."));
    Text(port, portLayout, TranslateLater("If all devices are connected and port is defined, please click 'Next'."));
    grpSTDInstSett = new QGroupBox(Translate("Standard installation settings"), port);
    auto *std = new QVBoxLayout(grpSTDInstSett);
    Text(grpSTDInstSett, std,
         TranslateLater("Please select port which will be used to communication with devices and baudrate:"));
    ComPortComboBox = new TComPortComboBox(grpSTDInstSett);
    baudRateCB = new TbaudRateCB(grpSTDInstSett);
    // The rate list is usable only while the default baud rate box is unchecked;
    // chkBaudrateDefaultClick keeps the two in step.
    baudRateCB->setEnabled(false);
    chkBaudrateDefault = new QCheckBox(Translate("Default baudrate"), grpSTDInstSett);
    chkBaudrateDefault->setChecked(true);
    std->addWidget(ComPortComboBox);
    std->addWidget(baudRateCB);
    std->addWidget(chkBaudrateDefault);
    // Kept so chkBaudrateDefaultClick can recolour it when a non-default rate may be chosen.
    lblBaudRateWarning =
        Text(grpSTDInstSett, std,
             TranslateLater("Remember, that all units of the ModBus Network must be set to the same baudrate!"));
    portLayout->addWidget(grpSTDInstSett);
    rgSelectInstMode = new QGroupBox(Translate("Select installation mode"), port);
    auto *modes = new QVBoxLayout(rgSelectInstMode);
    modeStandard = new QRadioButton(Translate("Standard installation"), rgSelectInstMode);
    modeImport = new QRadioButton(Translate("Import of old version settings"), rgSelectInstMode);
    // Standard mode starts selected; its toggled signal shows or hides the standard settings
    // group.
    modeStandard->setChecked(true);
    modes->addWidget(modeStandard);
    modes->addWidget(modeImport);
    portLayout->addWidget(rgSelectInstMode);
    portLayout->addStretch();
    PageControl->addWidget(port);

    // Installation
    auto *install = new QWidget;
    auto *installLayout = new QVBoxLayout(install);
    Text(install, installLayout, TranslateLater("Automatic detection proces has begun."));
    Text(install, installLayout, TranslateLater("You should log on next units - see instruction in the Manual."));
    Text(install, installLayout, TranslateLater("Warning!"));
    Text(install, installLayout,
         TranslateLater("Single unit instalation in this software takes about 5 sec, so you mustn't add next unit "
                        "faster than 5 sec after the previous one."));
    Text(install, installLayout, TranslateLater("Define name and value ranges for all measurement channels."));
    auto *state = new QHBoxLayout;
    StatusLabel = new QLabel(Translate("Searching devices..."), install);
    // A long reason (a line that cannot be opened) wraps instead of widening the form.
    StatusLabel->setWordWrap(true);
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ScanLabel = new QLabel(Translate("Scanning of address:  ---"), install);
    // Starts at zero found; RefreshView and Prepare rewrite it through FoundText.
    NoUnitsLabel = new QLabel(FoundText(0), install);
    RegistratorLabel = new QLabel(Translate("Data logger: NONE"), install);
    // The same button also stops a scan: RefreshView relabels it "Break scanning" during the scan
    // phase, and both labels send RequestScan.
    ScanNet = new QPushButton(Translate("Scan network"), install);
    ResetAdrButton = new QPushButton(Translate("Reset the addresses"), install);
    for (QWidget *w : std::initializer_list<QWidget *>{StatusLabel, ScanLabel, NoUnitsLabel, RegistratorLabel, ScanNet,
                                                        ResetAdrButton})
        state->addWidget(w);
    installLayout->addLayout(state);
    // Menus are off inside the installation; the frame lists units once BindParams has bound it to
    // the parameter root.
    devConfigFr = new TdevConfigFr(install);
    devConfigFr->SetMenuAllowed(false);
    installLayout->addWidget(devConfigFr, 1);
    Text(install, installLayout,
         TranslateLater("If number of found devices is equal to number of devices connected to the net, click "
                        "'Next'."));
    Text(install, installLayout,
         TranslateLater("In other case click 'Close' and next go follow the manual (chapter apply with problems and "
                        "failures)."));
    PageControl->addWidget(install);

    // Import
    auto *import = new QWidget;
    auto *importLayout = new QVBoxLayout(import);
    Text(import, importLayout, TranslateLater("Import of old version settings"));
    Text(import, importLayout, TranslateLater("State:"));
    ImportStatusLabel = Text(import, importLayout, TranslateLater("Please wait..."));
    ConvProgressBar = new QProgressBar(import);
    ConvProgressBar->setMaximum(1000);
    importLayout->addWidget(ConvProgressBar);
    importLayout->addStretch();
    PageControl->addWidget(import);

    // End
    auto *end = new QWidget;
    auto *endLayout = new QVBoxLayout(end);
    // Nothing is installed yet: "Close" does it, and the status log tells how it went.
    Text(end, endLayout, TranslateLater("The devices found are confirmed."));
    Text(end, endLayout, TranslateLater("To finish installation click 'Close'."));
    endLayout->addStretch();
    PageControl->addWidget(end);

    auto *bottom = new QHBoxLayout;
    Previous = new QPushButton(Translate("<< Back"), this);
    Next = new QPushButton(Translate("Next >>"), this);
    Finish = new QPushButton(Translate("Close"), this);
    bottom->addStretch();
    bottom->addWidget(Previous);
    bottom->addWidget(Next);
    bottom->addWidget(Finish);
    layout->addLayout(bottom);

    connect(Previous, &QPushButton::clicked, this, [this] { PreviousClick(); });
    connect(Next, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(Finish, &QPushButton::clicked, this, [this] { FinishClick(); });
    connect(ScanNet, &QPushButton::clicked, this, [this] { ScanNetClick(); });
    connect(ResetAdrButton, &QPushButton::clicked, this, [this] { ResetAdrButtonClick(); });
    // clicked, unlike toggled, fires only on the operator's click, so FormCreate calls
    // chkBaudrateDefaultClick itself to apply the initial checked state.
    connect(chkBaudrateDefault, &QCheckBox::clicked, this, [this] { chkBaudrateDefaultClick(); });
    connect(modeStandard, &QRadioButton::toggled, this, [this] { rgSelectInstModeClick(); });
    // Every change of port or rate is copied at once into the atomics that ComPort and BaudRate
    // return.
    connect(ComPortComboBox, &QComboBox::currentIndexChanged, this, [this] { KeepChoices(); });
    connect(baudRateCB, &QComboBox::currentIndexChanged, this, [this] { KeepChoices(); });
    FormCreate();
}

void TUnitsInstallForm::FormCreate() {
    devConfigFr->DevSetFr->InitTexts();
    infoInstLb->setText(Translate("First running of this software needs installation of devices connected to the PC.") +
                        QStringLiteral("\n\n") +
                        Translate("Warning: Software supports devices delivered by your vendor only."));
    // The port list is filled and 9600 baud preselected before the checkbox handler runs, so the
    // copied choices start from real values.
    ComPortComboBox->ScanPorts();
    baudRateCB->FillRates();
    baudRateCB->SelectRate(9600);
    // Names and ranges are set while the devices are found.
    devConfigFr->SetAdvancedMode(true);
    devConfigFr->AdvConfPanel->hide();
    // With the mode group disabled, standard installation stays the selected mode and the settings
    // group stays shown.
    rgSelectInstMode->setEnabled(false);
    chkBaudrateDefaultClick();
    KeepChoices();
}

void TUnitsInstallForm::KeepChoices() {
    // Read on the GUI thread and stored in atomics; the installation thread reads them through
    // ComPort and BaudRate.
    comPort_ = ComPortComboBox->SelectedPort();
    baudRate_ = baudRateCB->SelectedRate();
}

void TUnitsInstallForm::BindParams(TMainDBParamsV4 *root) {
    Root = root;
    // The frame is bound with 1 as its second argument and then reloaded, so it lists the units
    // the root holds now.
    devConfigFr->Bind(root, 1);
    devConfigFr->ReloadUnits();
}

void TUnitsInstallForm::SetFoundUnits(TMainDBParamsV4 *root) {
    // A null root, or the root already bound, keeps the binding and only reloads.
    if (root && root != Root) BindParams(root);
    // Also the properties beside the list: a unit no longer listed is shown no more.
    devConfigFr->ReloadUnits();
}

void TUnitsInstallForm::AttachLogic(TInstallLogic *logic, bool firstInstall) {
    Logic = logic;
    FirstInstall = firstInstall;
    if (firstInstall) {
        // Ports may have come and gone since the program started.
        ComPortComboBox->ScanPorts();
        // The stored port number is looked up by its COM name, e.g. 3 gives "COM3". findText
        // returns -1 when that port is gone, and std::max turns that into the first entry.
        if (Root && Root->Params.Port > 0)
            ComPortComboBox->setCurrentIndex(
                std::max(0, ComPortComboBox->findText(QStringLiteral("COM%1").arg(Root->Params.Port))));
        // Called directly as well: if the index found equals the current one, currentIndexChanged
        // is not emitted and the atomics would keep older values.
        KeepChoices();
    }
    // A first installation starts at the welcome page; any other goes straight to the search page.
    PageControl->setCurrentIndex(firstInstall ? StartPage : InstallPage);
    Previous->setEnabled(false);
    ShowCommand(3);
}

void TUnitsInstallForm::ShowCommand(int command, int page) {
    switch (command) {
    case 3:
        show();
        break;
    case 4:
        hide();
        break;
    case 8:
        // Page numbers outside StartPage..EndPage are ignored.
        if (page >= StartPage && page <= EndPage) PageControl->setCurrentIndex(page);
        break;
    default:
        break;
    }
}

void TUnitsInstallForm::RefreshView() {
    // Without a logic, before SetLogic or after InstallEnded, the view stays as it is.
    if (!Logic) return;
    // Phase, count and problem are read once at the top and used by every case below.
    const std::uint8_t phase = Logic->Phase();
    const int found = Logic->FoundCount();
    const QString foundText = FoundText(found);
    const QString problem = Logic->LineProblem();
    switch (phase) {
    case TInstallLogic::PhFirstPages:
        // Back from the search, or a port that could not be opened: the port page again.
        if (PageControl->currentIndex() != StartPage) PageControl->setCurrentIndex(PortPage);
        Next->setEnabled(true);
        // Back is offered only on the port page, where PreviousClick returns to the welcome page.
        Previous->setEnabled(PageControl->currentIndex() == PortPage);
        break;
    case TInstallLogic::PhAuto:
        // During the search, Back is offered only in a first installation; it goes to the logic as
        // RequestBack.
        Previous->setEnabled(FirstInstall);
        PageControl->setCurrentIndex(InstallPage);
        ResetAdrButton->setEnabled(true);
        ScanNet->setText(Translate("Scan network"));
        // A non-empty problem from the logic replaces the usual status text.
        StatusLabel->setText(problem.isEmpty() ? Translate("Searching devices...") : problem);
        NoUnitsLabel->setText(foundText);
        // The address label is shown only while scanning.
        ScanLabel->hide();
        break;
    case TInstallLogic::PhScan:
        PageControl->setCurrentIndex(InstallPage);
        // Resetting addresses is disabled while a scan runs.
        ResetAdrButton->setEnabled(false);
        ScanNet->setText(Translate("Break scanning"));
        StatusLabel->setText(problem.isEmpty() ? Translate("Network scanning...") : problem);
        ScanLabel->setText(
            QString::asprintf(Translate("Scanning of address: %3d").toUtf8().constData(), Logic->ScanAddress()));
        ScanLabel->show();
        NoUnitsLabel->setText(foundText);
        break;
    case TInstallLogic::PhStopped:
        // Stopped only reloads the device list; pages and buttons stay as the last phase left
        // them.
        devConfigFr->ReloadUnits();
        break;
    case TInstallLogic::PhConfirmed:
        PageControl->setCurrentIndex(EndPage);
        // On the end page only Close stays active.
        Next->setEnabled(false);
        Previous->setEnabled(false);
        break;
    default:
        break;
    }
    // During search or scan, Next follows the found count and is enabled from one device on, so 0
    // found keeps it off.
    if (phase == TInstallLogic::PhAuto || phase == TInstallLogic::PhScan) Next->setEnabled(found > 0);
}

void TUnitsInstallForm::NextClick() {
    // The welcome page of a first installation leads to the port page; the port page starts
    // the search on the chosen line.
    if (FirstInstall && PageControl->currentIndex() == StartPage) {
        PageControl->setCurrentIndex(PortPage);
        Previous->setEnabled(true);
        return;
    }
    // Every other Next goes to the logic, which picks the next phase; a later RefreshView shows
    // it.
    if (Logic) Logic->RequestNext();
}
void TUnitsInstallForm::PreviousClick() {
    const int page = PageControl->currentIndex();
    // Nothing comes before the welcome page.
    if (page == StartPage) return;
    if (FirstInstall && page == PortPage) {
        PageControl->setCurrentIndex(StartPage);
        Previous->setEnabled(false);
        return;
    }
    // Back from later pages is left to the logic.
    if (Logic) Logic->RequestBack();
}
void TUnitsInstallForm::FinishClick() {
    // Close never hides the form itself; the logic answers with EndModal or InstallEnded.
    if (Logic) Logic->RequestFinish();
}
void TUnitsInstallForm::ScanNetClick() {
    if (Logic) Logic->RequestScan();
}
void TUnitsInstallForm::ResetAdrButtonClick() {
    if (Logic) Logic->RequestReset();
}

void TUnitsInstallForm::chkBaudrateDefaultClick() {
    const bool standard = chkBaudrateDefault->isChecked();
    // Checking the box snaps the rate back to 9600 before the list is disabled.
    if (standard) baudRateCB->SelectRate(9600);
    QPalette palette = lblBaudRateWarning->palette();
    // The warning keeps the window's own text colour for the default rate and turns dark red when
    // another rate may be picked.
    palette.setColor(QPalette::WindowText, standard ? this->palette().color(QPalette::WindowText) : QColor(128, 0, 0));
    lblBaudRateWarning->setPalette(palette);
    baudRateCB->setEnabled(!standard);
    KeepChoices();
}

// Import mode hides the port and rate settings.
void TUnitsInstallForm::rgSelectInstModeClick() { grpSTDInstSett->setVisible(modeStandard->isChecked()); }

void TUnitsInstallForm::closeEvent(QCloseEvent *event) {
    // The logic decides when the window goes.
    FinishClick();
    // Ignoring the event keeps the window open; only EndModal or InstallEnded hide it.
    event->ignore();
}

void TUnitsInstallForm::Prepare(bool firstInstall) {
    // Called from the installation thread; the widgets are touched only inside the lambda run
    // through RunOnGuiThread.
    RunOnGuiThread(this, [this, firstInstall] {
        // Nothing of an earlier installation stays on the form.
        NoUnitsLabel->setText(FoundText(0));
        StatusLabel->setText(Translate("Searching devices..."));
        ScanLabel->hide();
        RegistratorLabel->setText(Translate("Data logger: NONE"));
        devConfigFr->ReloadUnits();
        FirstInstall = firstInstall;
        // Address reset is offered only in a first installation, and only there does Next start
        // enabled, for the welcome page.
        ResetAdrButton->setVisible(firstInstall);
        Next->setEnabled(firstInstall);
    });
}

void TUnitsInstallForm::SetLogic(TInstallLogic *logic) {
    // AttachLogic takes FirstInstall as Prepare last stored it, so Prepare is to be called before
    // SetLogic.
    RunOnGuiThread(this, [this, logic] { AttachLogic(logic, FirstInstall); });
}

void TUnitsInstallForm::Refresh() {
    RunOnGuiThread(this, [this] { RefreshView(); });
}

void TUnitsInstallForm::SetLoggerLine(const QString &text) {
    // text is captured by value, so the lambda holds its own copy after the caller returns.
    RunOnGuiThread(this, [this, text] { RegistratorLabel->setText(text); });
}

void TUnitsInstallForm::EndModal(bool ok) {
    RunOnGuiThread(this, [this, ok] {
        // The result is set before hiding, so a caller reading result() afterwards sees whether
        // the installation ended ok.
        setResult(ok ? QDialog::Accepted : QDialog::Rejected);
        hide();
    });
}

void TUnitsInstallForm::InstallEnded() {
    RunOnGuiThread(this, [this] {
        // Cleared first, so buttons and refreshes that come after the end reach no logic, since
        // every Request call and RefreshView check Logic.
        Logic = nullptr;
        hide();
    });
}

}  // namespace mervalo
