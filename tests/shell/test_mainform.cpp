/*
 * Drives TMainForm, the main window, without a server. ScriptedUserDialogs answers each password
 * prompt and message box from a queue and records what was shown. Classes implementing the frame
 * interfaces record, as strings, what the window asked of them. MainFormTest clears the stored
 * settings before each test, so placement and flags start from nothing. Messages reach the window
 * through HandleMessage directly or through QtMainWindowPort, which also carries them from worker
 * threads onto the GUI thread. Tests that need the close path install a TLogicObj with SetLogicObj
 * and reset it to null before that object goes out of scope.
 */
#include "shell/ui/Main_Form.h"

#include "common/Settings.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "shell/ui/QtMainWindowPort.h"
#include "shell/ui/QtUserDialogs.h"
#include "serverlink/LogicObj.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace mervalo {
namespace {

using test::ScriptedUserDialogs;

// Stands in for the frames of later subsystems and notes what the main window asked of them.
class FakeFrames : public ICurrentFrame, public IReportFrame, public IGroupFrame, public ISettingsFrame {
public:
    // Each recorded interface call appends a short tag here in order, so a test can compare the
    // whole sequence.
    std::vector<std::string> calls;
    // Returned by Changed, so a test decides whether the settings page reports unsaved edits;
    // ClearChanged sets it back to false.
    bool settingsChanged = false;
    bool dontShowErrors = false;

    void SetRoot(TMainDBParamsV4 *) override { calls.push_back("root"); }
    void ReloadUnits() override { calls.push_back("units"); }
    void ReloadGroups() override { calls.push_back("groups"); }
    void SetCurrThread(TCurrChartThr *) override { calls.push_back("currthread"); }
    // Records only the high 16 bits of the code, the part that selects the frame; the low bits are
    // dropped.
    void Progress(std::uint32_t code) override { calls.push_back("progress " + std::to_string(code >> 16)); }
    void NewErrorRow() override { calls.push_back("errorrow"); }
    void CurrentTable(TWParam, TLParam) override { calls.push_back("table"); }
    void SetDontShowErrors(bool on) override { dontShowErrors = on; }
    bool DontShowErrors() const override { return dontShowErrors; }
    void SelectTablePage() override {}
    bool VisualisationPageActive() const override { return false; }
    void SetPageChangeHandler(std::function<void()>) override {}
    void SetReportThread(TReportThr *) override { calls.push_back("reportthread"); }
    void Init() override {}
    void Reload() override { calls.push_back("settings reload"); }
    bool Changed() const override { return settingsChanged; }
    void Apply() override { calls.push_back("apply"); }
    void Revert() override { calls.push_back("revert"); }
    void ClearChanged() override { settingsChanged = false; }
    void SetAdvancedMode(bool on) override { calls.push_back(on ? "advanced on" : "advanced off"); }
    void SetConnectionLost(bool lost) override { calls.push_back(lost ? "stale" : "live"); }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        // SetUserDialogs routes every prompt and box of the form to the scripted dialogs, so no
        // real window blocks the test.
        form = std::make_unique<TMainForm>();
        form->SetUserDialogs(&dialogs);
    }
    // Writes a full placement plus DontShowErrors set to true, and syncs so that the form's own
    // settings object reads the values.
    static void StorePlacement(int x, int y, int w, int h) {
        QSettings s = Settings::user();
        s.setValue(QStringLiteral("WINPOSX"), x);
        s.setValue(QStringLiteral("WINPOSY"), y);
        s.setValue(QStringLiteral("WINSIZEX"), w);
        s.setValue(QStringLiteral("WINSIZEY"), h);
        s.setValue(QStringLiteral("DontShowErrors"), true);
        s.sync();
    }
    ScriptedUserDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, CaptionShowsTheParametersInBrackets) {
    const QString base = QStringLiteral("Mervalo Soft Terminal ") + ShortVersionText();
    // Each parameter follows a space inside the brackets, so the two arguments give " [ -B
    // 19200]"; an empty list gives the bare caption.
    form->SetCommandLine({QStringLiteral("-B"), QStringLiteral("19200")});
    EXPECT_EQ(form->windowTitle(), base + QStringLiteral(" [ -B 19200]"));
    form->SetCommandLine({});
    EXPECT_EQ(form->windowTitle(), base);
}

// The saved point lies outside a 1024x768 screen and comes back as 974, 718, 50 pixels inside the
// right and bottom edges, while the saved size stays 800x500 even though it now runs off the
// screen.
TEST_F(MainFormTest, SavedPositionBeyondASmallerScreenIsPulledBack) {
    StorePlacement(1700, 1000, 800, 500);
    form->SetScreenSize([] { return QSize(1024, 768); });
    form->LoadPlacement();
    EXPECT_EQ(form->pos(), QPoint(974, 718));
    EXPECT_EQ(form->size(), QSize(800, 500));
    EXPECT_TRUE(form->DontShowErrors());
}

TEST_F(MainFormTest, PlacementOnScreenIsKeptAndMissingValuesGiveTheCentredDesign) {
    StorePlacement(100, 80, 700, 450);
    form->SetScreenSize([] { return QSize(1920, 1080); });
    form->LoadPlacement();
    EXPECT_EQ(form->pos(), QPoint(100, 80));

    // One missing key is enough to drop the whole saved placement. The window is then centred on
    // the screen, and DontShowErrors reads false although its key is still stored.
    Settings::user().remove(QStringLiteral("WINSIZEY"));
    form->LoadPlacement();
    EXPECT_FALSE(form->DontShowErrors());
    EXPECT_EQ(form->frameGeometry().size().width() > 0, true);
    EXPECT_EQ(QRect(form->pos(), form->size()).center(), QRect(0, 0, 1920, 1080).center());
}

TEST_F(MainFormTest, SaveSettingsWritesThePlacement) {
    form->SetScreenSize([] { return QSize(1920, 1080); });
    form->move(40, 30);
    form->resize(900, 600);
    form->SaveSettings();
    QSettings s = Settings::user();
    EXPECT_EQ(s.value(QStringLiteral("WINPOSX")).toInt(), 40);
    EXPECT_EQ(s.value(QStringLiteral("WINSIZEY")).toInt(), 600);
    EXPECT_EQ(s.value(QStringLiteral("DontShowErrors")).toBool(), false);
}

// How the window was left before the application ended; the tray hides a minimised window.
enum class TExitState { Hidden, MinimisedToTray, MaximisedThenTray };

class MainFormExitTest : public MainFormTest, public ::testing::WithParamInterface<TExitState> {};

// Whatever state the window was left in, ending through the port must store the normal geometry
// 40, 30, 900x600, not the minimised or maximised one, and must not show the window.
TEST_P(MainFormExitTest, EndingSavesTheNormalPlacementWithoutShowingTheWindow) {
    form->SetScreenSize([] { return QSize(1920, 1080); });
    form->show();
    form->move(40, 30);
    form->resize(900, 600);
    QApplication::processEvents();
    switch (GetParam()) {
    case TExitState::Hidden:
        break;
    case TExitState::MinimisedToTray:
        form->showMinimized();
        break;
    case TExitState::MaximisedThenTray:
        form->showMaximized();
        QApplication::processEvents();
        // Checks that maximising really changed the size; otherwise this case would save the same
        // numbers as the hidden one and prove nothing.
        ASSERT_NE(form->size(), QSize(900, 600));
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
        break;
    }
    QApplication::processEvents();
    form->hide();

    QtMainWindowPort port(*form);
    port.ShowCommand(TShowCommand::Terminate);

    EXPECT_FALSE(form->isVisible());
    QSettings s = Settings::user();
    EXPECT_EQ(QRect(s.value(QStringLiteral("WINPOSX")).toInt(), s.value(QStringLiteral("WINPOSY")).toInt(),
                    s.value(QStringLiteral("WINSIZEX")).toInt(), s.value(QStringLiteral("WINSIZEY")).toInt()),
              QRect(40, 30, 900, 600));
}

// Gives each parameter a readable test name; the final return only covers values outside the enum.
std::string ExitStateName(const ::testing::TestParamInfo<TExitState> &info) {
    switch (info.param) {
    case TExitState::Hidden: return "Hidden";
    case TExitState::MinimisedToTray: return "MinimisedToTray";
    case TExitState::MaximisedThenTray: return "MaximisedThenTray";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(States, MainFormExitTest,
                         ::testing::Values(TExitState::Hidden, TExitState::MinimisedToTray, TExitState::MaximisedThenTray),
                         ExitStateName);

TEST_F(MainFormTest, CancelledPasswordShowsNothingAndLeavesTheModeOff) {
    dialogs.QueuePassword(kPasswordCancel);
    form->AdvancedModeClick();
    EXPECT_EQ(dialogs.PasswordsShown(), 1);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_FALSE(form->AdvancedModeOn());
    EXPECT_EQ(form->AdvancedMode->text(), QStringLiteral("Show advanced options"));
}

TEST_F(MainFormTest, WrongPasswordIsReportedAndTheModeStaysOff) {
    dialogs.QueuePassword(kPasswordMismatch);
    form->AdvancedModeClick();
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Authorization error"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Incorect password"));
    EXPECT_EQ(boxes[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(form->AdvancedModeOn());
}

// The warning defaults to No, so only an explicit Yes turns the mode on and tells the settings
// frame. Turning the mode off asks for neither password nor confirmation, which the count of two
// prompts confirms.
TEST_F(MainFormTest, RightPasswordAsksAndOnlyYesSwitchesTheModeOn) {
    FakeFrames frames;
    form->SetSettingsFrame(nullptr, &frames);

    dialogs.QueuePassword(kPasswordMatch);
    dialogs.QueueAnswer(MB_NO);
    form->AdvancedModeClick();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    const test::ShownBox warning = dialogs.Boxes()[0];
    EXPECT_EQ(warning.Caption, QStringLiteral("WARNING"));
    EXPECT_TRUE(warning.Text.startsWith(QStringLiteral("WARNING !\n\rChange of settings")));
    EXPECT_EQ(warning.Icon, TMsgIcon::Warning);
    EXPECT_EQ(warning.Buttons, MB_YES | MB_NO);
    EXPECT_EQ(warning.DefaultButton, MB_NO);
    EXPECT_FALSE(form->AdvancedModeOn());

    dialogs.QueuePassword(kPasswordMatch);
    dialogs.QueueAnswer(MB_YES);
    form->AdvancedModeClick();
    EXPECT_TRUE(form->AdvancedModeOn());
    EXPECT_EQ(form->AdvancedMode->text(), QStringLiteral("Hide advanced options"));
    EXPECT_EQ(frames.calls.back(), "advanced on");

    // Switching off needs no password.
    form->AdvancedModeClick();
    EXPECT_FALSE(form->AdvancedModeOn());
    EXPECT_EQ(dialogs.PasswordsShown(), 2);
}

// With Changed true, leaving the configuration page asks whether to save. Cancel snaps the tab
// back to page 0 and keeps the edits flagged; No calls Revert, clears the flag and lets the page
// change go through.
TEST_F(MainFormTest, CancellingTheSettingsQuestionKeepsThePage) {
    FakeFrames frames;
    form->SetSettingsFrame(nullptr, &frames);
    frames.settingsChanged = true;
    ASSERT_EQ(form->ActivePage(), 0);

    dialogs.QueueAnswer(MB_CANCEL);
    form->MainPageControl->setCurrentIndex(1);
    EXPECT_EQ(form->MainPageControl->currentIndex(), 0);
    EXPECT_EQ(form->ActivePage(), 0);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Text, QStringLiteral("Settings have been changed. Do you want to save changes?"));
    EXPECT_TRUE(dialogs.Boxes()[0].Caption.isEmpty());
    EXPECT_TRUE(frames.settingsChanged);

    dialogs.QueueAnswer(MB_NO);
    form->MainPageControl->setCurrentIndex(2);
    EXPECT_EQ(form->ActivePage(), 2);
    EXPECT_EQ(frames.calls.back(), "revert");
    EXPECT_FALSE(frames.settingsChanged);
    // The advanced-options button belongs to the configuration page.
    EXPECT_FALSE(form->AdvancedMode->isHidden());
}

// A click on a tab asks about unsaved settings while the page the operator edited still shows.
TEST_F(MainFormTest, TheSettingsQuestionComesBeforeTheClickedPageShows) {
    FakeFrames frames;
    form->SetSettingsFrame(nullptr, &frames);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    std::vector<int> pageAtQuestion;
    // Notes which tab is current at the moment each box appears; the question must come while page
    // 0 still shows.
    dialogs.OnMessageBox([&](const test::ShownBox &) { pageAtQuestion.push_back(form->MainPageControl->currentIndex()); });
    struct Step {
        TMsgButton answer;
        int page;  // shown afterwards
    };
    QTabBar *bar = form->MainPageControl->tabBar();
    // The first click is cancelled and stays on page 0, the second is answered No and moves to
    // page 1, and each click adds one entry.
    for (const Step &step : {Step{MB_CANCEL, 0}, Step{MB_NO, 1}}) {
        frames.settingsChanged = true;
        dialogs.QueueAnswer(step.answer);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        ASSERT_EQ(pageAtQuestion.size(), step.answer == MB_CANCEL ? 1u : 2u);
        EXPECT_EQ(pageAtQuestion.back(), 0);
        EXPECT_EQ(form->MainPageControl->currentIndex(), step.page);
        EXPECT_EQ(form->ActivePage(), step.page);
    }
    EXPECT_EQ(dialogs.Boxes().size(), 2u);  // one question per click
    // Clears the callback, which holds references to this test's locals.
    dialogs.OnMessageBox({});
}

// Once a box closes, the keys reach the main window again: it is the active window and the
// widget that had the keyboard has it again, so Ctrl+Q still closes (no window manager hands
// the focus back where the terminal runs without one).
TEST_F(MainFormTest, AfterAMessageBoxTheMainWindowHasTheKeyboardAgain) {
    QtUserDialogs real;
    real.SetOwner(form.get());
    test::RecordingMainWindowPort port;
    // A real logic object set to stIdle lets the test see the close request as the change to
    // stClosing.
    TLogicObj logic(port, dialogs, {}, {});
    logic.SetState(TLogicObj::stIdle);
    SetLogicObj(&logic);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget *typing = form->MainPageControl->tabBar();
    typing->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), typing);

    // MessageBox runs its own modal loop and blocks this thread, so a timer looks every 10 ms for
    // the shown box and clicks its first button.
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        clicker.stop();
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    clicker.start();
    EXPECT_EQ(real.MessageBox(QStringLiteral("Error !!"), QStringLiteral("Cannot connect"), TMsgIcon::Error, MB_OK, MB_OK),
              MB_OK);
    // Gives the window time to get activation and focus back before they are checked.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), form.get());
    ASSERT_EQ(QApplication::focusWidget(), typing);
    // Ctrl+Q sent to whichever widget has the focus must reach the close path and move the logic
    // object to stClosing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);
    SetLogicObj(nullptr);
}

TEST_F(MainFormTest, MessagesAreRoutedToTheFrames) {
    FakeFrames current, report, groups;
    form->SetCurrentFrame(nullptr, &current);
    form->SetReportFrame(nullptr, &report);
    form->SetGroupFrame(nullptr, &groups);
    // A real root: the Info page reads where its files are.
    TTypeListV4 types;
    TMainDBParamsV4 rootObject(test::FreshDir(QStringLiteral("routed")), types);
    auto *root = &rootObject;

    // WPARAM 1 registers the root, whose pointer travels in the LPARAM; the later WPARAM 3 and 4
    // with no pointer reach only the current and the report frame, as currthread and reportthread.
    form->HandleMessage(WM_REGISTER_OBJECT, 1, reinterpret_cast<TLParam>(root));
    EXPECT_EQ(form->Root(), root);
    form->HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(root), 0);
    // The high half of the progress code picks the frame: 1 goes to the report frame and 2 to the
    // current frame, so each records only its own entry.
    form->HandleMessage(WM_WORKER_PROGRESS, (1u << 16) | 30u, 0);
    form->HandleMessage(WM_WORKER_PROGRESS, (2u << 16) | 5u, 0);
    form->HandleMessage(WM_NEW_ERROR_ROW, 0, 0);
    form->HandleMessage(WM_REGISTER_OBJECT, 3, 0);
    form->HandleMessage(WM_REGISTER_OBJECT, 4, 0);
    form->HandleMessage(WM_GROUPS_CHANGED, 0, 0);

    // In each list the first three entries come from registering the root and the definitions
    // message, and the last comes from WM_GROUPS_CHANGED, which every frame receives.
    EXPECT_EQ(current.calls,
              (std::vector<std::string>{"root", "units", "groups", "progress 2", "errorrow", "currthread", "groups"}));
    EXPECT_EQ(report.calls, (std::vector<std::string>{"root", "units", "groups", "progress 1", "reportthread", "groups"}));
    EXPECT_EQ(groups.calls, (std::vector<std::string>{"root", "units", "groups", "groups"}));
    form->HandleMessage(WM_REGISTER_OBJECT, 1, 0);  // the root goes before the window
}

TEST_F(MainFormTest, ShowCommandsDriveTheWindows) {
    QWidget splash;
    splash.show();
    form->SetSplash(&splash);
    QtMainWindowPort port(*form);
    port.ShowCommand(TShowCommand::ShowMain);
    EXPECT_TRUE(form->isVisible());
    port.ShowCommand(TShowCommand::HideSplash);
    EXPECT_FALSE(splash.isVisible());
    port.ShowCommand(TShowCommand::HideMain);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, CloseButtonOnlyAsksTheLogicThreadToClose) {
    test::RecordingMainWindowPort port;
    TLogicObj logic(port, dialogs, {}, {});
    logic.SetState(TLogicObj::stIdle);
    SetLogicObj(&logic);
    form->show();
    // close() returns false: the close event is refused, the window stays, and only the logic
    // object's state changes.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);
    SetLogicObj(nullptr);
}

TEST_F(MainFormTest, SendFromAWorkerBlocksUntilTheGuiThreadHandledIt) {
    struct Handler : IMainWindowHandler {
        std::atomic<bool> onGui{false};
        std::atomic<int> handled{0};
        void HandleMessage(TMainMessage, TWParam, TLParam) override {
            onGui = QThread::currentThread() == qApp->thread();
            ++handled;
        }
    } handler;
    // The port wraps any IMainWindowHandler; this bare handler records the thread it runs on and
    // how often it was called.
    QtMainWindowPort port(handler);
    std::atomic<bool> returned{false};
    std::atomic<int> seenAtReturn{-1};
    std::thread worker([&] {
        // A send from a non-GUI thread waits until the handler has run on the GUI thread, so the
        // count read right after it must already be 1.
        port.NewErrorRow();
        seenAtReturn = handler.handled.load();
        returned = true;
    });
    QElapsedTimer t;
    t.start();
    while (!returned && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(seenAtReturn, 1);
    EXPECT_TRUE(handler.onGui);

    // A post returns at once and is handled later by the loop.
    port.PostGroupsChanged();
    EXPECT_EQ(handler.handled, 1);
    // Only this pass of the event loop delivers the posted message.
    QApplication::processEvents();
    EXPECT_EQ(handler.handled, 2);
}

TEST_F(MainFormTest, FirstStartOpensAtTheDesignSizeOrWhatTheScreenOffers) {
    struct Case {
        QSize screen;
        QSize expected;
    };
    // Each size is the smaller of the design size 1280x800 and the screen: 1920x1080 gives
    // 1280x800, 1024x700 gives 1024x700, and 1366x768 gives 1280x768, centred in each case.
    for (const Case &c : {Case{QSize(1920, 1080), QSize(1280, 800)}, Case{QSize(1024, 700), QSize(1024, 700)},
                          Case{QSize(1366, 768), QSize(1280, 768)}}) {
        // Cleared for each case, so every fresh window really starts without a saved placement.
        test::ClearSettings();
        TMainForm fresh;
        fresh.SetScreenSize([&] { return c.screen; });
        fresh.LoadPlacement();
        EXPECT_EQ(fresh.size(), c.expected) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(QRect(fresh.pos(), fresh.size()).center(), QRect(QPoint(0, 0), c.screen).center());
    }
    // Afterwards the saved placement wins, as before.
    StorePlacement(10, 20, 700, 450);
    form->SetScreenSize([] { return QSize(1920, 1080); });
    form->LoadPlacement();
    EXPECT_EQ(form->size(), QSize(700, 450));
}

TEST_F(MainFormTest, CtrlQAsksTheLogicThreadToClose) {
    test::RecordingMainWindowPort port;
    TLogicObj logic(port, dialogs, {}, {});
    logic.SetState(TLogicObj::stIdle);
    SetLogicObj(&logic);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->MainPageControl, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);
    EXPECT_TRUE(form->isVisible());  // the logic thread ends the application, not the window
    SetLogicObj(nullptr);
}

// Unsaved edits of the visualisation are asked about before the close goes to the logic thread.
TEST_F(MainFormTest, CtrlQWithUnsavedPlanEditsAsksFirstAndACancelKeepsTheProgram) {
    struct Plan : IVisualFrame {
        int asked = 0;
        bool answer = false;
        void SetRoot(TMainDBParamsV4 *) override {}
        void SetRowSource(const TcurrMeasList *) override {}
        void RowsChanged() override {}
        void SetStale(bool) override {}
        void SetAdvancedMode(bool) override {}
        void BecameVisible() override {}
        void ShowFrame() override {}
        void HideFrame() override {}
        // Counts the questions and gives the scripted answer: false keeps the logic object idle,
        // true lets the close go through.
        bool MayClose() override {
            ++asked;
            return answer;
        }
    } plan;
    form->SetVisualFrame(nullptr, &plan);
    test::RecordingMainWindowPort port;
    TLogicObj logic(port, dialogs, {}, {});
    logic.SetState(TLogicObj::stIdle);
    SetLogicObj(&logic);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->MainPageControl, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(plan.asked, 1);
    EXPECT_EQ(logic.State(), TLogicObj::stIdle);
    plan.answer = true;
    QTest::keyClick(form->MainPageControl, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(plan.asked, 2);
    EXPECT_EQ(logic.State(), TLogicObj::stClosing);
    SetLogicObj(nullptr);
}

TEST_F(MainFormTest, LostConnectionShowsTheBannerAndGreysTheValuesUntilRestored) {
    FakeFrames current;
    form->SetCurrentFrame(nullptr, &current);
    form->show();
    QtMainWindowPort port(*form);
    const QDateTime lostAt(QDate(2024, 3, 31), QTime(23, 59, 58));
    // Connected alone changes nothing the frame records. Lost shows the banner with the time of
    // loss and marks the values stale; Restored hides the banner and marks them live again.
    port.ConnectionState({TConnectionEvent::Connected, QStringLiteral("127.0.0.1:8181"), 0});
    EXPECT_FALSE(form->ConnectionBanner->isVisible());
    port.ConnectionState({TConnectionEvent::Lost, QStringLiteral("127.0.0.1:8181"), lostAt.toMSecsSinceEpoch()});
    EXPECT_TRUE(form->ConnectionBanner->isVisible());
    EXPECT_EQ(form->ConnectionBanner->text(), QStringLiteral("(no connection since 23:59:58)"));
    // Above the pages.
    EXPECT_LT(form->ConnectionBanner->mapTo(form.get(), QPoint(0, 0)).y(),
              form->MainPageControl->mapTo(form.get(), QPoint(0, 0)).y());
    port.ConnectionState({TConnectionEvent::Restored, QStringLiteral("127.0.0.1:8181"), 0});
    EXPECT_FALSE(form->ConnectionBanner->isVisible());
    EXPECT_EQ(current.calls, (std::vector<std::string>{"stale", "live"}));
}

TEST_F(MainFormTest, InfoPageListsTheFilesAndFoldersAsAbsolutePaths) {
    const QString bases = test::FreshDir(QStringLiteral("info-bases"));
    TTypeListV4 types;
    // Relative, as "-b" may be typed.
    TMainDBParamsV4 root(QDir::current().relativeFilePath(bases) + QLatin1Char('/'), types);
    QtMainWindowPort port(*form);
    port.RegisterRoot(&root);
    port.ConnectionState({TConnectionEvent::Connected, QStringLiteral("plant-server:8181"), 0});
    form->show();
    QTabBar *tabs = form->MainPageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(form->MainPageControl->indexOf(form->InfoSheet)).center());
    ASSERT_EQ(form->MainPageControl->currentWidget(), form->InfoSheet);

    // Comparing canonical paths accepts any absolute spelling of the same folder.
    const QString canonicalBases = QFileInfo(bases).canonicalFilePath();
    // A hidden label yields an empty string, so a label that is not shown fails the comparisons
    // below.
    const auto shown = [](QLabel *l) { return l->isVisible() ? l->text() : QString(); };
    EXPECT_EQ(QFileInfo(shown(form->InfoBasesDir)).canonicalFilePath(), canonicalBases);
    EXPECT_TRUE(QDir::isAbsolutePath(form->InfoBasesDir->text()));
    EXPECT_EQ(shown(form->InfoConfigDb), QDir(form->InfoBasesDir->text()).filePath(QStringLiteral("config.sqlite")));
    EXPECT_EQ(shown(form->InfoUserSettings), Settings::user().fileName());
    EXPECT_EQ(shown(form->InfoSystemSettings), Settings::system().fileName());
    EXPECT_EQ(shown(form->InfoTranslations), CatalogFolder());
    EXPECT_TRUE(QDir::isAbsolutePath(form->InfoTranslations->text()));
    EXPECT_TRUE(QDir::isAbsolutePath(form->InfoUserSettings->text()));
    EXPECT_EQ(shown(form->InfoServer), QStringLiteral("plant-server:8181"));
    // Unregisters the root before it is destroyed at the end of the test.
    port.RegisterRoot(nullptr);
}

}  // namespace
}  // namespace mervalo

namespace mervalo {
namespace {

// The devices page, as far as the main window hands it the server's refusal.
class FakeDevicesPage : public IDevConfFrame {
public:
    // Each text passed to ShowChangesRefused, in order of arrival.
    std::vector<QString> refusals;
    void SetRoot(TMainDBParamsV4 *) override {}
    void Init() override {}
    void ReloadUnits() override {}
    void SetMeasureLog(TMeasureLog *) override {}
    void SetAdvancedMode(bool) override {}
    void SetDataLoggerText(const QString &) override {}
    bool ChannelSettingsChanged() const override { return false; }
    void ApplyChannelSettings() override {}
    void RevertChannelSettings() override {}
    void ClearChannelSettingsChanged() override {}
    void ShowChangesRefused(const QString &text) override { refusals.push_back(text); }
};

TEST_F(MainFormTest, ARefusedChangeReachesTheDevicesPageFromAWorker) {
    FakeDevicesPage page;
    form->SetDevConfFrame(nullptr, &page);
    QtMainWindowPort port(*form);
    const QString reason = QStringLiteral("The server refused the configuration change: you are a viewer");
    // The refusal is raised on a worker thread and must be carried to the GUI thread, which the
    // loop below keeps processing until the page has it or 5 seconds pass.
    std::thread worker([&] { port.ConfigChangesRefused(reason); });
    QElapsedTimer t;
    t.start();
    while (page.refusals.empty() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(page.refusals, std::vector<QString>{reason});
}

}  // namespace
}  // namespace mervalo
