// Starts the real main window offscreen, shows every page and keeps a picture of each in
// the test's output folder (screenshots/), together with the splash, the path form and the
// password dialog. The pictures are for people; nothing compares them.
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/PasswordDlg.h"
#include "shell/ui/SplashScreen.h"
#include "shell/ui/statusLogFrame.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace mervalo {
namespace {

// The folder sits under the current working directory; mkpath creates it when it is missing and is
// harmless when it exists.
QString OutDir() {
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

void Grab(QWidget &w, const QString &name) {
    // Pending events, such as a page change, are handled first so the picture shows the current
    // state.
    QApplication::processEvents();
    const QPixmap picture = w.grab();
    // A null picture or a failed save fails the test, naming the picture, but the remaining
    // pictures are still taken.
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_TRUE(picture.save(OutDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

TEST(Smoke, EveryPageOfTheMainWindowShows) {
    test::ClearSettings();
    TMainForm form;
    // The screen size is supplied as a fixed 1280 by 800 before LoadPlacement and show.
    form.SetScreenSize([] { return QSize(1280, 800); });
    form.LoadPlacement();
    form.show();
    Log(QStringLiteral("Smoke test entry"), TLogLevel::Info);
    // The error entry is what opens the log, so every picture of the main window includes it.
    Log(QStringLiteral("Smoke test error"), TLogLevel::Error);
    ASSERT_TRUE(form.statusLogFr->LogVisible());

    // One name for each main page index, 0 to 3; index 2 is the configuration page picked below.
    const char *names[] = {"current", "reports", "configuration", "info"};
    for (int i = 0; i < form.MainPageControl->count(); ++i) {
        form.MainPageControl->setCurrentIndex(i);
        EXPECT_EQ(form.ActivePage(), i);
        Grab(form, QStringLiteral("main_%1_%2").arg(i).arg(QString::fromLatin1(names[i])));
    }
    form.MainPageControl->setCurrentIndex(2);
    for (int i = 0; i < form.pgcConfiguration->count(); ++i) {
        // Hidden tabs are skipped; the Alarms tab is one of them, as checked after the loop.
        if (!form.pgcConfiguration->isTabVisible(i)) continue;
        form.pgcConfiguration->setCurrentIndex(i);
        Grab(form, QStringLiteral("config_%1").arg(i));
    }
    EXPECT_FALSE(form.pgcConfiguration->isTabVisible(form.pgcConfiguration->indexOf(form.Alarms)));

    TSplashScreenForm splash;
    // The splash window has a fixed size of 393 by 278.
    EXPECT_EQ(splash.size(), QSize(393, 278));
    splash.show();
    Grab(splash, QStringLiteral("splash"));

    TserverPathForm pathForm(&form);
    pathForm.show();
    Grab(pathForm, QStringLiteral("path_form"));
    TPasswordDlg password(&form);
    password.show();
    Grab(password, QStringLiteral("password"));
}

}  // namespace
}  // namespace mervalo
