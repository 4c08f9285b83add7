#include "serverlink/ui/netPathForm.h"

#include "common/Settings.h"
#include "shell/ui/QtUserDialogs.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace mervalo {
namespace {

QString Stored() { return Settings::user().value(QStringLiteral("TCPpath")).toString(); }

// Types into the open form and presses one of its buttons, once the form is up.
void WhenFormOpens(TserverPathForm &form, const QString &text, bool connect) {
    auto *poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, text, connect, poll] {
        if (!form.isVisible()) return;
        poll->stop();
        poll->deleteLater();
        form.pathCB->setEditText(text);
        (connect ? form.connectBT : form.cancelBT)->click();
    });
    poll->start(10);
}

class PathFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        QSettings s = Settings::user();
        s.setValue(QStringLiteral("TCPpath"), QStringLiteral("\"alpha:81\";\"beta:82\""));
        s.sync();
    }
};

TEST_F(PathFormTest, ShowsTheListWithTheMostRecentFirst) {
    TserverPathForm form;
    EXPECT_EQ(form.pathCB->count(), 2);
    EXPECT_EQ(form.pathCB->currentText(), QStringLiteral("alpha:81"));
    EXPECT_FALSE(form.userCB->isEnabled());
    EXPECT_FALSE(form.passED->isEnabled());
    EXPECT_TRUE(form.connectBT->isDefault());
}

TEST_F(PathFormTest, CancelStillStoresTheListWithTheTypedText) {
    TserverPathForm form;
    WhenFormOpens(form, QStringLiteral("gamma:83"), false);
    QString path = QStringLiteral("unchanged");
    EXPECT_FALSE(form.Execute(path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(form.ChosenPath().isEmpty());
    EXPECT_EQ(Stored(), QStringLiteral("\"gamma:83\";\"alpha:81\";\"beta:82\""));
}

TEST_F(PathFormTest, ConnectChoosesThePathAndMovesItToTheTop) {
    TserverPathForm form;
    WhenFormOpens(form, QStringLiteral("beta:82"), true);
    QString path;
    EXPECT_TRUE(form.Execute(path));
    EXPECT_EQ(path, QStringLiteral("beta:82"));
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
    std::thread worker([&] {
        ok = dialogs.ServerPath(path);
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, QStringLiteral("alpha:81"));
}

}  // namespace
}  // namespace mervalo
