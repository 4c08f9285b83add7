#pragma once
// The installation as the terminal has it once connected: a main window with the devices page
// and the installation form, its Qt port, the measurement log with its operations thread, and
// the demo installation in a folder of its own. The line is whatever "SerialPort1" names;
// message boxes and the password dialog are scripted. Helpers click the way an operator does.

#include "acquisition/InstallLogic.h"
#include "acquisition/MBMaster.h"
#include "acquisition/MeasureLog.h"
#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "common/StatusLog.h"
#include "configui/ui/ComPortComboBox.h"
#include "configui/ui/DevConfFrame.h"
#include "configui/ui/Install_Units.h"
#include "configui/ui/devConfigFrame.h"
#include "configui/ui/instDevFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitV4.h"
#include "ports/UserDialogs.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"
#include "acquisition/DevsimLine.h"
#include "support/GuiClicks.h"
#include "support/GuiWait.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace mervalo::test {

// The first column of each row the sqlite3 program gives for the statement.
inline QStringList SqliteRows(const QString &database, const QString &sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {database, sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Status-log lines of the level that hold the text.
inline int LoggedLines(const QString &text, bool errors) {
    int n = 0;
    for (const auto &e : TStatusLog::Instance().Entries())
        if (e.Text.contains(text) && (e.Level == TLogLevel::Error) == errors) n += e.Repeats;
    return n;
}

class InstallRig : public DemoRoot {
public:
    // The demo installation; prepare may change the root before the window sees it.
    explicit InstallRig(const QString &name, const std::function<void(TMainDBParamsV4 &)> &prepare = {})
        : DemoRoot(name) {
        root.Params.Timeout = 150;
        if (prepare) prepare(root);
        root.MainDB.Open();
        page = new TDevConfFr;
        window.SetDevConfFrame(page, page);
        form = new TUnitsInstallForm(&window);
        window.SetInstallForm(form);
        window.SetUserDialogs(&dialogs);
        page->devConfigFr->InstallForm = form;
        page->devConfigFr->SetPorts(&port, &dialogs);
        window.HandleMessage(WM_REGISTER_OBJECT, static_cast<TWParam>(TRegisterKind::ConfigRoot),
                             reinterpret_cast<TLParam>(&root));
        window.HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(&root), 0);
        TMeasureLogEnv env;
        env.Port = &port;
        env.Dialogs = &dialogs;
        env.Line.Attempts = 1;
        log = std::make_unique<TMeasureLog>(&root, env);
        window.resize(1100, 700);
        window.show();
    }
    ~InstallRig() { FreeOffGuiThread(log); }

    // Configuration → Devices, advanced options on (password and warning answered), then
    // "Install devices".
    void PressInstallDevices() {
        ClickTab(window.MainPageControl, window.Konfiguracja);
        ClickTab(window.pgcConfiguration, window.Urzadzenia);
        if (!window.AdvancedModeOn()) {
            dialogs.QueuePassword(kPasswordMatch);
            dialogs.QueueAnswer(MB_YES);
            Click(window.AdvancedMode);
        }
        boxesBefore_ = dialogs.Boxes().size();
        Click(page->devConfigFr->NewButton);
    }
    // The message boxes shown since "Install devices".
    std::vector<ShownBox> InstallBoxes() const {
        const std::vector<ShownBox> all = dialogs.Boxes();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(boxesBefore_, all.size())), all.end()};
    }
    TInstallLogic *Logic() const { return log->Installer(); }
    bool WaitPhase(std::uint8_t phase, int timeoutMs = 20000) {
        return PumpUntil([&] { return Logic() && Logic()->Phase() == phase; }, timeoutMs);
    }
    // Waits until the form has gone (the installation ended).
    bool WaitClosed(int timeoutMs = 30000) {
        return PumpUntil([&] { return !form->isVisible() && Logic() && !Logic()->Running(); }, timeoutMs);
    }
    QString Database() const { return root.MainDB.DatabasePath(); }
    // Units whose rows the configuration database holds, and pending change elements.
    int StoredUnits() const { return SqliteRows(Database(), QStringLiteral("select count(*) from PhDevs")).value(0).toInt(); }
    int PendingChanges() const {
        return SqliteRows(Database(), QStringLiteral("select count(*) from other where name like 'change:%'")).value(0).toInt();
    }
    // The installation's line can be opened by someone else: nothing of the terminal holds it.
    static bool LineFree(const QString &path) {
        TMBMasterRTU other;
        const bool opened = other.Open(path);
        if (opened) other.Close();
        return opened;
    }

    TMainForm window;
    TDevConfFr *page = nullptr;
    TUnitsInstallForm *form = nullptr;
    QtMainWindowPort port{window};
    ScriptedUserDialogs dialogs;
    std::unique_ptr<TMeasureLog> log;

private:
    std::size_t boxesBefore_ = 0;
};

}  // namespace mervalo::test
