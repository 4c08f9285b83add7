// The settings page on a real configuration root: read-only without advanced mode, Apply and
// Revert, and what Apply leaves in config.sqlite and tells the main window.

#include "PropEditKeys.h"
#include "configui/PropTreeModel.h"
#include "configui/ui/propEditFrame.h"
#include "configui/ui/settingsFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "ports/MainWindowPort.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"
#include "support/GuiWait.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"
#include "support/GuiClicks.h"

#include <QApplication>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// A stored parameter, read on a connection of the test's own.
std::int32_t StoredParam(const QString &dbPath, const char *name) {
    // This value is returned when the database does not open, the query fails or the parameter has
    // no row.
    std::int32_t value = -12345;
    {
        // A separate connection name keeps the page's own connection untouched. The inner scope
        // ends the handle before removeDatabase, which Qt warns about while a connection is still
        // in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("settings_check"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT Val FROM Params WHERE Name = ?"));
            q.addBindValue(QString::fromLatin1(name));
            if (q.exec() && q.next()) value = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("settings_check"));
    return value;
}

class SettingsFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The parameters are set before Init and SetRoot, so the page loads these values when it
        // is first filled.
        root.Params.Port = 1;
        root.Params.BaudRate = 9600;
        root.Params.Timeout = 500;
        root.Params.MeasTime = 900;
        frame.Init();
        frame.SetRoot(&root);
        frame.show();
        QApplication::processEvents();
    }
    QString Value(TsettingsRow r) const {
        return frame.propEditFr->Categories[std::size_t(r.Category)].Settings[std::size_t(r.Row)].Value;
    }
    QWidget *Open(TsettingsRow r) {
        // Row 0 of the category is selected first, so the target row is reached by a change of
        // selection before the editor is read.
        frame.propEditFr->SelectSetting(r.Category, 0);
        frame.propEditFr->SelectSetting(r.Category, r.Row);
        QApplication::processEvents();
        return frame.propEditFr->ActiveEditor();
    }

    TTypeListV4 types;
    // Each run gets a fresh directory, so the stored Params rows come only from this test.
    TMainDBParamsV4 root{FreshDir(QStringLiteral("settings")), types};
    RecordingMainWindowPort port;
    // The page is given a single device path, so port 1 is shown as "COM1 (/dev/ttyS0)".
    TsettingsFr frame{&port, {QStringLiteral("/dev/ttyS0")}};
};

}  // namespace

TEST_F(SettingsFrame, WithoutAdvancedModeNothingCanBeEditedOrApplied) {
    EXPECT_EQ(Value(kPortRow), QStringLiteral("COM1 (/dev/ttyS0)"));
    EXPECT_FALSE(frame.ButtonPanel->isVisible());
    // Without advanced mode the button panel is hidden and no row opens. With it, the buttons
    // appear but stay disabled until something changes.
    EXPECT_EQ(Open(kTimeoutRow), nullptr);
    frame.SetAdvancedMode(true);
    EXPECT_TRUE(frame.ButtonPanel->isVisible());
    EXPECT_FALSE(frame.ApplyBT->isEnabled());
    EXPECT_FALSE(frame.revertBT->isEnabled());
    EXPECT_FALSE(frame.btnTestGSM->isEnabled());
    ASSERT_NE(Open(kTimeoutRow), nullptr);
}

TEST_F(SettingsFrame, ApplyStoresTheEditsAndReloadsThroughTheMainWindow) {
    frame.SetAdvancedMode(true);
    // The recording port has no window behind it. This handler calls Reload on WM_SETTINGS_LOADED,
    // so Apply's reload completes inside the test.
    port.OnMessage([this](const SentMessage &m) {
        if (m.Msg == WM_SETTINGS_LOADED) frame.Reload();
    });
    auto *time = qobject_cast<QTimeEdit *>(Open(kMeasureRow));
    ASSERT_NE(time, nullptr);
    // The time is set in the open editor, which has not been committed yet.
    time->setTime(QTime(0, 0, 30));
    EXPECT_TRUE(frame.Changed());
    EXPECT_TRUE(frame.ApplyBT->isEnabled());
    // 30 s, without high-speed logging, is stored as 60 and shown after the reload as "00:01:00".
    // Apply is then disabled again.
    frame.ApplyBTClick();  // the open edit is taken first

    EXPECT_EQ(root.Params.MeasTime, 60);
    EXPECT_EQ(port.Count(WM_SETTINGS_LOADED), 1u);
    // The message's WParam carries the root, converted by MainWindowPort::ToW.
    EXPECT_EQ(port.Messages().back().WParam, MainWindowPort::ToW(&root));
    EXPECT_EQ(Value(kMeasureRow), QStringLiteral("00:01:00"));
    EXPECT_FALSE(frame.Changed());
    EXPECT_FALSE(frame.ApplyBT->isEnabled());
    const QString db = root.MainDB.DatabasePath();
    // Untouched parameters are written too: the port and the time-out read back with their preset
    // values.
    EXPECT_EQ(StoredParam(db, "MesureTime"), 60);
    EXPECT_EQ(StoredParam(db, "COMPort"), 1);
    EXPECT_EQ(StoredParam(db, "TimeOut"), 500);
}

TEST_F(SettingsFrame, RevertBringsBackTheParameters) {
    frame.SetAdvancedMode(true);
    // The value is set through the model, with no editor open. The change alone enables Revert.
    frame.propEditFr->Model()->setData(frame.propEditFr->Model()->ValueIndex(kPortRow.Category, kPortRow.Row),
                                       QStringLiteral("none"));
    EXPECT_TRUE(frame.revertBT->isEnabled());
    // Revert restores the row from root.Params without a reload message, and Revert is disabled
    // again.
    frame.revertBTClick();
    EXPECT_EQ(Value(kPortRow), QStringLiteral("COM1 (/dev/ttyS0)"));
    EXPECT_EQ(root.Params.Port, 1);
    EXPECT_FALSE(frame.revertBT->isEnabled());
    EXPECT_EQ(port.Count(WM_SETTINGS_LOADED), 0u);
}

namespace {

void TypeSetting(TsettingsFr &page, TsettingsRow r, const QString &text) {
    // This forwards to the shared helper, using the page's editor and the row's category and
    // index.
    TypeIntoSetting(page.propEditFr, r.Category, r.Row, text);
}

}  // namespace

// The page as the terminal builds it: before the main window's port exists.
TEST(SettingsPageInTheMainWindow, ApplyShowsWhatWasStoredAndSaysWhyAValueWasRefused) {
    TTypeListV4 types;
    // The root is built before the form, so it outlives the form's inner scope.
    TMainDBParamsV4 root{FreshDir(QStringLiteral("settings_main")), types};
    root.Params.Port = 1;
    root.Params.BaudRate = 9600;
    root.Params.Timeout = 500;
    root.Params.MeasTime = 900;
    ScriptedUserDialogs dialogs;
    // The scripted dialogs record message boxes, so the warning can be checked instead of blocking
    // the test.
    SetDialogs(&dialogs);
    {
        TMainForm form;
        // The page is built with no port. SetMainPort installs the global one after the form
        // exists.
        auto *page = new TsettingsFr(nullptr, {QStringLiteral("/dev/ttyS0")});
        form.SetSettingsFrame(page, page);
        QtMainWindowPort port(form);
        SetMainPort(&port);
        page->SetRoot(&root);
        page->SetAdvancedMode(true);
        form.resize(1000, 700);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The configuration tab and then the page's own tab are clicked, and the test waits up to
        // 10000 ms for the page to be visible.
        ClickTab(form.MainPageControl, form.Konfiguracja);
        ClickTab(form.pgcConfiguration, page->parentWidget());
        ASSERT_TRUE(PumpUntil([&] { return page->isVisible(); }, 10000));

        // 50 ms is below the 100 ms minimum, so Timeout keeps 500. The 30 s measure time is raised
        // to 60.
        TypeSetting(*page, kTimeoutRow, QStringLiteral("50"));
        TypeSetting(*page, kMeasureRow, QStringLiteral("00:00:30"));
        ASSERT_EQ(page->propEditFr->Categories[1].Settings[0].Value, QStringLiteral("00:00:30"));
        ASSERT_TRUE(page->ApplyBT->isEnabled());
        QTest::mouseClick(page->ApplyBT, Qt::LeftButton);

        EXPECT_EQ(root.Params.Timeout, 500);
        EXPECT_EQ(root.Params.MeasTime, 60);
        // The tree shows what is stored, and Apply waits for the next edit.
        EXPECT_EQ(page->propEditFr->Categories[0].Settings[2].Value, QStringLiteral("500"));
        EXPECT_EQ(page->propEditFr->Categories[1].Settings[0].Value, QStringLiteral("00:01:00"));
        const QModelIndex shown = page->propEditFr->Model()->ValueIndex(kTimeoutRow.Category, kTimeoutRow.Row);
        EXPECT_EQ(shown.data().toString(), QStringLiteral("500"));
        EXPECT_FALSE(page->ApplyBT->isEnabled());
        const auto boxes = dialogs.Boxes();
        // A single warning box reports both the refused time-out and the changed measure time.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Icon, TMsgIcon::Warning);
        EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("Timeout 50 ms is refused")));
        EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("at least 100 ms")));
        EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("00:00:30 is stored as 00:01:00")));
        // The port refers to the form, so it is removed before the form leaves this scope. The
        // dialogs are removed after the scope.
        SetMainPort(nullptr);
    }
    SetDialogs(nullptr);
}
