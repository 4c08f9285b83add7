/*
 * Tests the server path form against a settings key "TCPpath" that holds a list of paths, each in
 * double quotes and separated by semicolons, seeded fresh before every test. Execute blocks in a
 * modal loop, so each test answers the form from a timer that waits until the form is visible and
 * then types and presses a button. The checks cover the order of the list, Connect moving the
 * chosen path to the top, and Cancel still storing the typed text while clearing the returned
 * path. They also check user names kept per path with passwords kept out of the settings file, and
 * a worker thread getting the answer through QtUserDialogs while the GUI thread pumps events.
 */
#include "serverlink/ui/netPathForm.h"

#include "common/Settings.h"
#include "shell/ui/QtUserDialogs.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace mervalo {
namespace {

// Reads back the raw stored list, in the same quoted, semicolon-separated form that SetUp writes,
// with the most recent path first.
QString Stored() { return Settings::user().value(QStringLiteral("TCPpath")).toString(); }

// Types into the open form and presses one of its buttons, once the form is up.
void WhenFormOpens(TserverPathForm &form, const QString &text, bool connect) {
    // Parented to the form, so the timer is deleted with the form even if it never acts.
    auto *poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, text, connect, poll] {
        // Ticks can come before Execute has shown the form; they do nothing until it is visible.
        if (!form.isVisible()) return;
        poll->stop();
        // deleteLater, not delete, because the timer is still delivering this timeout.
        poll->deleteLater();
        // setEditText puts the text in the edit field without it being an entry of the list, so a
        // new path such as gamma:83 can be typed.
        form.pathCB->setEditText(text);
        (connect ? form.connectBT : form.cancelBT)->click();
    });
    poll->start(10);
}

class PathFormTest : public ::testing::Test {
protected:
    // Settings are cleared first so nothing from an earlier test reaches this one; sync writes the
    // two seeded paths out before any form reads them.
    void SetUp() override {
        test::ClearSettings();
        QSettings s = Settings::user();
        s.setValue(QStringLiteral("TCPpath"), QStringLiteral("\"alpha:81\";\"beta:82\""));
        s.sync();
    }
};

// The first stored path, alpha:81, is the current one; the password field masks its text and
// Connect is the default button.
TEST_F(PathFormTest, ShowsTheListWithTheMostRecentFirst) {
    TserverPathForm form;
    EXPECT_EQ(form.pathCB->count(), 2);
    EXPECT_EQ(form.pathCB->currentText(), QStringLiteral("alpha:81"));
    EXPECT_TRUE(form.userCB->isEnabled());
    EXPECT_TRUE(form.passED->isEnabled());
    EXPECT_EQ(form.passED->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.connectBT->isDefault());
}

// The user name typed for a path comes back with that path; the password never does, and is
// nowhere in the settings.
TEST_F(PathFormTest, RemembersTheUserNamePerPathButNeverThePassword) {
    TserverPathForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *poll = new QTimer(&form);
    int shown = 0;
    QObject::connect(poll, &QTimer::timeout, &form, [&] {
        // The timer keeps ticking until Execute returns, so the counter lets the typing happen
        // only once.
        if (!form.isVisible() || shown > 0) return;
        ++shown;
        // Selects the current alpha:81 so the typed path replaces it instead of being appended.
        form.pathCB->lineEdit()->selectAll();
        QTest::keyClicks(form.pathCB->lineEdit(), QStringLiteral("beta:82"));
        QTest::keyClicks(form.userCB->lineEdit(), QStringLiteral("anna"));
        QTest::keyClicks(form.passED, QStringLiteral("s3cret pass"));
        QTest::mouseClick(form.connectBT, Qt::LeftButton, {}, form.connectBT->rect().center());
    });
    poll->start(10);
    QString path;
    TLogonCredentials credentials;
    ASSERT_TRUE(form.Execute(path, credentials));
    poll->stop();
    EXPECT_EQ(path, QStringLiteral("beta:82"));
    EXPECT_EQ(credentials.User, QStringLiteral("anna"));
    EXPECT_EQ(credentials.Password, QStringLiteral("s3cret pass"));
    // The password field is emptied once Execute returns, so the next opening does not show it.
    EXPECT_TRUE(form.passED->text().isEmpty());

    // Picking the other path shows its (empty) user; back on beta the user returns.
    QTest::keyClick(form.pathCB, Qt::Key_Down);
    // After Connect the list is beta:82, alpha:81, so one step down reaches alpha:81.
    EXPECT_EQ(form.pathCB->currentText(), QStringLiteral("alpha:81"));
    EXPECT_TRUE(form.userCB->currentText().isEmpty());
    QTest::keyClick(form.pathCB, Qt::Key_Up);
    EXPECT_EQ(form.pathCB->currentText(), QStringLiteral("beta:82"));
    EXPECT_EQ(form.userCB->currentText(), QStringLiteral("anna"));

    // A new form (the next start) shows the user of the most recent path.
    TserverPathForm again;
    EXPECT_EQ(again.pathCB->currentText(), QStringLiteral("beta:82"));
    EXPECT_EQ(again.userCB->currentText(), QStringLiteral("anna"));
    EXPECT_TRUE(again.passED->text().isEmpty());
    // The whole settings file is read as bytes, so the password check covers every key and not
    // just the ones the form reads back.
    QSettings s = Settings::user();
    s.sync();
    QFile file(s.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("anna"));
    EXPECT_FALSE(stored.contains("s3cret"));
}

TEST_F(PathFormTest, CancelStillStoresTheListWithTheTypedText) {
    TserverPathForm form;
    WhenFormOpens(form, QStringLiteral("gamma:83"), false);
    // Preset to something non-empty, to show that Cancel clears it.
    QString path = QStringLiteral("unchanged");
    EXPECT_FALSE(form.Execute(path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(form.ChosenPath().isEmpty());
    // The typed gamma:83 goes in front of the two seeded paths even though the form was cancelled.
    EXPECT_EQ(Stored(), QStringLiteral("\"gamma:83\";\"alpha:81\";\"beta:82\""));
}

TEST_F(PathFormTest, ConnectChoosesThePathAndMovesItToTheTop) {
    TserverPathForm form;
    WhenFormOpens(form, QStringLiteral("beta:82"), true);
    QString path;
    EXPECT_TRUE(form.Execute(path));
    EXPECT_EQ(path, QStringLiteral("beta:82"));
    // beta:82 moves from second place to first and appears once, not twice.
    EXPECT_EQ(Stored(), QStringLiteral("\"beta:82\";\"alpha:81\""));
    EXPECT_EQ(form.pathCB->itemText(0), QStringLiteral("beta:82"));
}

TEST_F(PathFormTest, WorkerThreadGetsTheAnswerThroughTheDialogs) {
    TserverPathForm form;
    QtUserDialogs dialogs;
    dialogs.SetServerPathForm(&form);
    WhenFormOpens(form, QStringLiteral("alpha:81"), true);
    std::atomic<bool> done{false};
    bool ok = false;
    QString path;
    // ServerPath runs on a worker thread, while the form and the answering timer need this thread
    // to keep handling events.
    std::thread worker([&] {
        ok = dialogs.ServerPath(path);
        done = true;
    });
    // Events are pumped for at most 5 seconds, so a dialog that never answers fails the test
    // instead of hanging it.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, QStringLiteral("alpha:81"));
}

}  // namespace
}  // namespace mervalo
