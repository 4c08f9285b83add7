// The three Debian packages as they reach a plant machine: extracted with dpkg-deb into a
// temporary root, the programs run from there (so they must find their catalogs, library and
// demo files from their installed location), and the packages and the service unit checked
// with the tools Debian and systemd provide.
#include "common/Translate.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <signal.h>

namespace mervalo {
namespace {

// All three packages are extracted in this order into one root, the same way they are installed
// together.
const char *const kPackages[] = {"mervalo-common", "mervalo-terminal", "mervalo-server"};

// Builds the Debian name_version_architecture.deb path from values fixed at build time.
QString PackageFile(const char *name) {
    return QStringLiteral(MERVALO_PACKAGE_DIR "/%1_" MERVALO_PACKAGE_VERSION "_" MERVALO_PACKAGE_ARCHITECTURE ".deb").arg(QLatin1String(name));
}

// exitCode stays -1 when the tool did not start, timed out or crashed.
struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
};

TRun RunTool(const QString &program, const QStringList &args, int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    TRun r;
    // On a failed start or a timeout the process is killed and waited for. err then carries the "
    // did not run: " marker that tests look for.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = program + QStringLiteral(" did not run: ") + p.errorString();
        return r;
    }
    // A crash counts as -1, so checks for exit code 0 fail.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Creates the parent folders first. An ASSERT in this helper only returns from the helper, not
// from the calling test.
void WriteFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

// A program of the extracted root, run in the background with its output in a log file.
class TBackground {
public:
    // Standard output truncates the log, and standard error is appended to the same file, so both
    // streams end up in one log.
    TBackground(const QString &program, const QStringList &args, const QString &log) : log_(log) {
        process_.setStandardOutputFile(log);
        process_.setStandardErrorFile(log, QIODevice::Append);
        process_.setWorkingDirectory(QDir::rootPath());  // nothing may depend on the working folder
        process_.start(program, args);
        process_.waitForStarted();
    }
    // Kills a process that is still running, so a failed ASSERT in a test does not leave it
    // behind.
    ~TBackground() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    QString Log() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Polls every 50 ms and stops early if the process ends. The final contains check makes an
    // exit without the text give false.
    bool WaitForLog(const QString &text, int timeoutMs = 30000) {
        return test::WaitUntil(
            [&] {
                // Lets QProcess notice that the process has ended.
                QCoreApplication::processEvents();
                return Log().contains(text) || process_.state() == QProcess::NotRunning;
            },
            timeoutMs, 50) &&
               Log().contains(text);
    }
    QProcess &Process() { return process_; }

private:
    QProcess process_;
    QString log_;
};

// The packages are extracted once for the whole suite into a shared root. Any failures are
// gathered as text so that every test reports them in SetUp instead of running on a partial root.
class PackagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = test::FreshDir(QStringLiteral("package-root"));
        for (const char *name : kPackages) {
            const TRun r = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), PackageFile(name), root_});
            if (r.exitCode != 0) extractError_ += PackageFile(name) + QStringLiteral(": ") + r.err + QLatin1Char('\n');
        }
    }

    void SetUp() override { ASSERT_TRUE(extractError_.isEmpty()) << extractError_.toStdString(); }

    // Maps an installed absolute path to its place under the extracted root.
    static QString Installed(const QString &path) { return root_ + path; }

    static QString root_;
    static QString extractError_;
};

QString PackagesTest::root_;
QString PackagesTest::extractError_;

// For each package, checks that its listing holds the expected files and that its control fields
// carry the version. For the two program packages, also checks their dependencies. For the server
// package, also checks its conffiles.
TEST_F(PackagesTest, EachPackageHoldsItsPartsInDebiansPlaces) {
    struct Row {
        const char *package;
        QStringList files;
    } rows[] = {
        {"mervalo-common",
         {QStringLiteral("./usr/" MERVALO_PRIVATE_LIBDIR "/modbus.so"),
          QStringLiteral("./usr/share/locale/de/LC_MESSAGES/mervalo.mo"),
          QStringLiteral("./usr/share/locale/ro/LC_MESSAGES/mervalo.mo"), QStringLiteral("./usr/share/mervalo/demo/main.xml"),
          QStringLiteral("./usr/share/mervalo/demo/plant.qvz"), QStringLiteral("./usr/share/mervalo/demo/plant.png")}},
        {"mervalo-terminal",
         {QStringLiteral("./usr/bin/mervalo_terminal"), QStringLiteral("./usr/bin/mervalo_access_code"),
          QStringLiteral("./usr/share/applications/mervalo-terminal.desktop"),
          QStringLiteral("./usr/share/icons/hicolor/256x256/apps/mervalo-terminal.png"),
          QStringLiteral("./usr/share/man/man1/mervalo_terminal.1.gz"),
          QStringLiteral("./usr/share/man/man1/mervalo_access_code.1.gz")}},
        {"mervalo-server",
         {QStringLiteral("./usr/bin/mervalo_server"), QStringLiteral("./usr/bin/mervalo_devsim"),
          QStringLiteral("./etc/mervalo/server.conf"), QStringLiteral("./lib/systemd/system/mervalo-server.service"),
          QStringLiteral("./usr/share/man/man1/mervalo_server.1.gz")}},
    };
    for (const Row &row : rows) {
        const TRun list = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), PackageFile(row.package)});
        ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
        for (const QString &file : row.files)
            EXPECT_TRUE(list.out.contains(QLatin1Char(' ') + file + QLatin1Char('\n')))
                << row.package << " lacks " << file.toStdString();
        const TRun fields = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), PackageFile(row.package)});
        EXPECT_TRUE(fields.out.contains(QStringLiteral("Version: " MERVALO_PACKAGE_VERSION))) << fields.out.toStdString();
        // The library links nothing of Qt; the programs depend on what dpkg-shlibdeps found
        // and on the plugins and the common package written by hand.
        if (QLatin1String(row.package) != QLatin1String("mervalo-common")) {
            EXPECT_TRUE(fields.out.contains(QStringLiteral("mervalo-common (= " MERVALO_PACKAGE_VERSION ")")));
            EXPECT_TRUE(fields.out.contains(QStringLiteral("libqt6sql6-sqlite")));
            EXPECT_TRUE(fields.out.contains(QStringLiteral("libqt6core6 (>=")))
                << "no dependency from dpkg-shlibdeps:\n" << fields.out.toStdString();
        }
    }
    const TRun server = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), PackageFile("mervalo-server")});
    EXPECT_TRUE(server.out.contains(QStringLiteral("adduser")));
    const QString control = test::FreshDir(QStringLiteral("server-control"));
    // -e extracts the control area, where conffiles must list the configuration file and nothing
    // else.
    ASSERT_EQ(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), PackageFile("mervalo-server"), control}).exitCode, 0);
    QFile conffiles(control + QStringLiteral("/conffiles"));
    ASSERT_TRUE(conffiles.open(QIODevice::ReadOnly));
    EXPECT_EQ(conffiles.readAll().trimmed(), QByteArray("/etc/mervalo/server.conf"));
}

// Runs lintian over all three packages with a five-minute limit. Any line starting with "E: "
// fails the test, and other tags are allowed.
TEST_F(PackagesTest, LintianFindsNoError) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        << "lintian is not installed (scripts/setup package installs it)";
    // Lets lintian run when the tests run as root.
    QStringList args{QStringLiteral("--allow-root")};
    for (const char *name : kPackages) args << PackageFile(name);
    const TRun r = RunTool(QStringLiteral("lintian"), args, 300000);
    const QString report = r.out + r.err;
    // The marker from RunTool means lintian never gave a report, so checking its lines would prove
    // nothing.
    ASSERT_FALSE(report.contains(QStringLiteral(" did not run: "))) << report.toStdString();
    for (const QString &line : report.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: "))) << line.toStdString();
}

// Each listed setting must appear as a whole line of the unit file. systemd-analyze verify must
// print nothing, except the complaint about the missing server program when that program is not
// installed on this machine.
TEST_F(PackagesTest, UnitVerifiesApartFromTheMissingProgram) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        << "systemd-analyze is not installed (scripts/setup package installs systemd)";
    const QString unit = Installed(QStringLiteral("/lib/systemd/system/mervalo-server.service"));
    QFile file(unit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char *line : {"User=mervalo", "ExecStart=/usr/bin/mervalo_server --config /etc/mervalo/server.conf",
                             "ProtectSystem=strict", "ReadWritePaths=/var/lib/mervalo", "NoNewPrivileges=yes",
                             "PrivateTmp=yes", "SupplementaryGroups=dialout", "StandardOutput=journal"})
        EXPECT_TRUE(text.contains(QLatin1String(line) + QLatin1Char('\n'))) << line;
    // The manual page is looked for on this machine, where the package is not installed.
    const TRun r = RunTool(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), QStringLiteral("--man=no"), unit});
    ASSERT_FALSE(r.err.contains(QStringLiteral(" did not run: "))) << r.err.toStdString();
    // Checks the real path on this machine, not under the extracted root.
    const bool installed = QFileInfo::exists(QStringLiteral("/usr/bin/mervalo_server"));
    for (const QString &line : QString(r.out + r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const bool missingProgram = !installed && line.contains(QStringLiteral("/usr/bin/mervalo_server is not executable"));
        EXPECT_TRUE(missingProgram) << line.toStdString();
    }
}

// The packaged server must print usage, and its shipped configuration must document each option
// from that usage. It must then run with the shipped configuration followed by a local one, log
// the local values, and end with exit code 0 and a " stopped" line within 30 s of SIGTERM.
TEST_F(PackagesTest, ServerRunsFromThePackageWithItsConfigurationAndStopsOnSigterm) {
    const QString server = Installed(QStringLiteral("/usr/bin/mervalo_server"));
    const TRun help = RunTool(server, {QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
    ASSERT_TRUE(help.out.startsWith(QStringLiteral("Usage: mervalo_server"))) << help.out.toStdString();

    // The shipped configuration documents every option the server has.
    QFile shipped(Installed(QStringLiteral("/etc/mervalo/server.conf")));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString conf = QString::fromUtf8(shipped.readAll());
    // Matches option names at the start of indented lines of the help text.
    const QRegularExpression option(QStringLiteral("^\\s+(--[a-z-]+)"), QRegularExpression::MultilineOption);
    int options = 0;
    // options counts the matches, so the check below requires at least 15 documented options.
    for (auto it = option.globalMatch(help.out); it.hasNext(); ++options) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(conf.contains(QStringLiteral("#     ") + name)) << name.toStdString() << " is not documented";
    }
    EXPECT_GE(options, 15);

    // The shipped file as the service reads it, with what this test may use given after it:
    // later options win. The demo installation comes from the package's own share folder.
    const QString dir = test::FreshDir(QStringLiteral("server-run"));
    // The local file mixes a comment, a blank line and an indented option to test how the
    // configuration is read. The value with a space must be kept whole, as the log check below
    // requires.
    WriteFile(dir + QStringLiteral("/local.conf"), "# this machine\n\n  --port 0\n--bases " + dir.toUtf8() +
                                                        "/bases with space\n--period 0.5\n");
    TBackground run(server,
                    {QStringLiteral("--config"), Installed(QStringLiteral("/etc/mervalo/server.conf")),
                     QStringLiteral("--types"), Installed(QStringLiteral("/usr/share/mervalo/demo/types.xml")),
                     QStringLiteral("--main"), Installed(QStringLiteral("/usr/share/mervalo/demo/main.xml")),
                     QStringLiteral("--config"), dir + QStringLiteral("/local.conf")},
                    dir + QStringLiteral("/server.log"));
    ASSERT_TRUE(run.WaitForLog(QStringLiteral("listening on port"))) << run.Log().toStdString();
    EXPECT_TRUE(run.Log().contains(QStringLiteral("recording values in ") + dir + QStringLiteral("/bases with space")))
        << run.Log().toStdString();
    EXPECT_TRUE(run.Log().contains(QStringLiteral("values every 0.5"))) << run.Log().toStdString();

    // systemctl stop sends SIGTERM and waits TimeoutStopSec (30 s) before it kills.
    ::kill(static_cast<pid_t>(run.Process().processId()), SIGTERM);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return run.Process().state() == QProcess::NotRunning;
        },
        30000, 50))
        << "still running 30 s after SIGTERM";
    EXPECT_EQ(run.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.Process().exitCode(), 0);
    EXPECT_TRUE(run.Log().contains(QStringLiteral(" stopped\n"))) << run.Log().toStdString();
}

// devsim makes the pseudo-terminal at the link path and logs " -> " once it is ready. Only then is
// the server started on that line, since the server needs the link to exist.
TEST_F(PackagesTest, ServerLoadsThePackagedModbusLibrary) {
    // The simulator on a pseudo-terminal, the server as the line's master: the line opens only
    // when the server found modbus.so in the package's private library folder.
    const QString dir = test::FreshDir(QStringLiteral("server-line"));
    const QString link = dir + QStringLiteral("/line");
    TBackground devsim(Installed(QStringLiteral("/usr/bin/mervalo_devsim")), {QStringLiteral("--link"), link},
                       dir + QStringLiteral("/devsim.log"));
    ASSERT_TRUE(devsim.WaitForLog(QStringLiteral(" -> "))) << devsim.Log().toStdString();
    TBackground server(Installed(QStringLiteral("/usr/bin/mervalo_server")),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bases"), dir + QStringLiteral("/bases"),
                        QStringLiteral("--line"), link},
                       dir + QStringLiteral("/server.log"));
    ASSERT_TRUE(server.WaitForLog(QStringLiteral("Communication port has been opened."))) << server.Log().toStdString();
    EXPECT_FALSE(server.Log().contains(QStringLiteral("could not be loaded"))) << server.Log().toStdString();
}

// First checks that the extracted catalog translates the caption, then switches this process back
// to English. It then starts the packaged terminal in an isolated home set to German and waits for
// a window whose two title properties both equal the German caption.
TEST_F(PackagesTest, TerminalFindsItsGermanCatalogInThePackage) {
    test::VirtualDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << display.Error().toStdString();
    const QString catalogs = Installed(QStringLiteral("/usr/share/locale"));
    ASSERT_TRUE(SelectLanguage(QStringLiteral("de"), catalogs));
    const QString caption = Translate("Logging on ...");
    SelectLanguage(QStringLiteral("en"), catalogs);
    ASSERT_NE(caption, QStringLiteral("Logging on ..."));

    const QString home = test::FreshDir(QStringLiteral("terminal-de"));
    // lang=de is read from the XDG config folder set below, so the test does not depend on the
    // user's own settings.
    WriteFile(home + QStringLiteral("/xdg/Mervalo_Soft.ini"), "[General]\nlang=de\n");
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // Owner-only access, as an XDG runtime folder is expected to have.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/xdg"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), home);
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    terminal.setWorkingDirectory(QDir::rootPath());
    // The terminal's error output goes straight to the test's output for diagnosis.
    terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    terminal.start(Installed(QStringLiteral("/usr/bin/mervalo_terminal")), {QStringLiteral("-b"), home + QStringLiteral("/bases")});
    ASSERT_TRUE(terminal.waitForStarted()) << terminal.errorString().toStdString();

    std::vector<test::TXWindow> windows;
    const auto shown = [&] {
        for (const test::TXWindow &w : windows)
            if (w.WmName == caption && w.NetWmName == caption) return true;
        return false;
    };
    const bool seen = test::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            // An exit ends the wait at once instead of after the full 60 s.
            if (terminal.state() == QProcess::NotRunning) return true;
            windows = display.ViewableWindows();
            return shown();
        },
        60000, 200);
    // Taken before terminate so the test can tell whether the terminal was still running when the
    // wait ended.
    const bool running = terminal.state() != QProcess::NotRunning;
    terminal.terminate();
    if (!terminal.waitForFinished(5000)) {
        terminal.kill();
        terminal.waitForFinished();
    }
    ASSERT_TRUE(running) << "the terminal ended early, exit code " << terminal.exitCode();
    EXPECT_TRUE(seen && shown()) << "no window named \"" << caption.toStdString() << "\"";
}

}  // namespace
}  // namespace mervalo
