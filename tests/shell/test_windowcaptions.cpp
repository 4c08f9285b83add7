// The terminal program itself on a private X server: what its command line does and what the
// window system shows as the captions of its windows (WM_NAME and _NET_WM_NAME, read with xprop).
#include "common/Version.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>

namespace mervalo {
namespace {

using test::TXWindow;

// One run of the terminal: its parameters, the expected tail of the main caption and the caption
// of the window expected over it.
struct TCaptionCase {
    const char *name;
    QStringList params;
    QString bracket;  // what the main caption shows after the version
    QString window;   // the caption of the window that comes up over the main window
};

// Lets gtest name a failing case by its name instead of printing its bytes.
void PrintTo(const TCaptionCase &c, std::ostream *os) { *os << c.name; }

const QString kUsageBox = QStringLiteral("Improper command line parameters");
const QString kPathForm = QStringLiteral("Logging on ...");

class WindowCaptionsTest : public ::testing::TestWithParam<TCaptionCase> {
protected:
    // One display serves every case; it is created on first use in SetUp and destroyed once, after
    // the whole suite.
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        if (!display_) display_ = std::make_unique<test::VirtualDisplay>();
        // An empty name means the display did not start, and Error says why.
        ASSERT_FALSE(display_->Name().isEmpty()) << display_->Error().toStdString();
    }

    void TearDown() override {
        // A program still running is asked to end, and killed if it has not ended within 5
        // seconds.
        if (terminal_.state() == QProcess::NotRunning) return;
        terminal_.terminate();
        if (!terminal_.waitForFinished(5000)) {
            terminal_.kill();
            terminal_.waitForFinished();
        }
    }

    void StartTerminal(const QStringList &params) {
        // Each case gets a fresh home folder named after it, so settings written by one run never
        // reach another.
        const QString home = test::FreshDir(QString::fromLatin1(GetParam().name));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program is pointed at the private display through the xcb platform, and its home,
        // config, temporary and runtime folders all lie inside the fresh home.
        env.insert(QStringLiteral("DISPLAY"), display_->Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("TMPDIR"), home);
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // Qt expects the runtime folder to be accessible to its owner only.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        terminal_.setProcessEnvironment(env);
        terminal_.setWorkingDirectory(home);
        // The program's error output goes straight to the test's output, where it shows beside any
        // failure.
        terminal_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        terminal_.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_terminal"), params);
        ASSERT_TRUE(terminal_.waitForStarted()) << terminal_.errorString().toStdString();
    }

    static std::unique_ptr<test::VirtualDisplay> display_;
    QProcess terminal_;
};

std::unique_ptr<test::VirtualDisplay> WindowCaptionsTest::display_;

// True only when one window carries the caption in both WM_NAME and _NET_WM_NAME.
bool Shows(const std::vector<TXWindow> &windows, const QString &caption) {
    for (const TXWindow &w : windows)
        if (w.WmName == caption && w.NetWmName == caption) return true;
    return false;
}

// One line per window, used in the failure messages.
std::string Describe(const std::vector<TXWindow> &windows) {
    std::string out;
    for (const TXWindow &w : windows)
        out += w.Id.toStdString() + " WM_NAME \"" + w.WmName.toStdString() + "\" _NET_WM_NAME \"" +
               w.NetWmName.toStdString() + "\"\n";
    return out;
}

TEST_P(WindowCaptionsTest, CommandLineIsCheckedBeforeQtAndCaptionsAreExact) {
    const TCaptionCase &c = GetParam();
    StartTerminal(c.params);
    // For the case OwnSwitchesAsTyped this gives the version text followed by " [ -V -m -R 3]";
    // with no parameters nothing follows the version.
    const QString mainCaption = QStringLiteral("Mervalo Soft Terminal ") + ShortVersionText() + c.bracket;

    std::vector<TXWindow> windows;
    // Polls every 100 ms for up to 30 seconds, and stops early when the program ends, so the next
    // check can report the exit code.
    const bool shown = test::WaitUntil(
        [&] {
            // QProcess learns of the program's end through the event loop.
            QCoreApplication::processEvents();
            if (terminal_.state() == QProcess::NotRunning) return true;
            windows = display_->ViewableWindows();
            return Shows(windows, mainCaption) && Shows(windows, c.window);
        },
        30000, 100);
    ASSERT_TRUE(shown) << "expected \"" << mainCaption.toStdString() << "\" and \"" << c.window.toStdString()
                       << "\" among\n" << Describe(windows);
    ASSERT_NE(terminal_.state(), QProcess::NotRunning) << "the terminal ended early, exit code " << terminal_.exitCode();
    EXPECT_TRUE(Shows(windows, mainCaption)) << "expected \"" << mainCaption.toStdString() << "\" among\n" << Describe(windows);
    EXPECT_TRUE(Shows(windows, c.window)) << "expected \"" << c.window.toStdString() << "\" among\n" << Describe(windows);
    // The usage box comes instead of the path form, never beside it.
    EXPECT_FALSE(Shows(windows, c.window == kUsageBox ? kPathForm : kUsageBox)) << Describe(windows);
}

// Qt's own options (-reverse, -widgetcount, -style, -platform, -qwindowtitle) bring the usage box
// and still appear in the caption's bracket as typed, while the program's own switches and an
// empty command line bring the path form; the last lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Terminal, WindowCaptionsTest,
    ::testing::Values(
        TCaptionCase{"QtSwitches", {QStringLiteral("-reverse"), QStringLiteral("-widgetcount")},
                     QStringLiteral(" [ -reverse -widgetcount]"), kUsageBox},
        TCaptionCase{"QtStyle", {QStringLiteral("-style"), QStringLiteral("fusion")}, QStringLiteral(" [ -style fusion]"),
                     kUsageBox},
        TCaptionCase{"QtPlatform", {QStringLiteral("-platform"), QStringLiteral("offscreen")},
                     QStringLiteral(" [ -platform offscreen]"), kUsageBox},
        TCaptionCase{"QtTitleAfterGoodOption",
                     {QStringLiteral("-B"), QStringLiteral("9600"), QStringLiteral("-qwindowtitle"), QStringLiteral("x")},
                     QStringLiteral(" [ -B 9600 -qwindowtitle x]"), kUsageBox},
        TCaptionCase{"OwnSwitchesAsTyped", {QStringLiteral("-V"), QStringLiteral("-m"), QStringLiteral("-R"), QStringLiteral("3")},
                     QStringLiteral(" [ -V -m -R 3]"), kPathForm},
        TCaptionCase{"NoParameters", {}, QString(), kPathForm}),
    [](const ::testing::TestParamInfo<TCaptionCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervalo
