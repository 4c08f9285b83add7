// The terminal program's command line as a shell user meets it: "--help" and a bad parameter
// print the usage and end at once when nobody could see a box (no screen, or a terminal).
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace mervalo {
namespace {

// One run of the terminal: params are its arguments, lang goes into the settings file, and
// exitCode, out and err are what the process must give back.
struct TUsageCase {
    const char *name;
    QStringList params;
    const char *lang;
    int exitCode;
    const char *out;  // expected in standard output ("" when it must stay empty)
    const char *err;  // expected in standard error
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
void PrintTo(const TUsageCase &c, std::ostream *os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(CommandLineTest, UsageGoesToTheRightStreamAndTheProgramEnds) {
    const TUsageCase &c = GetParam();
    const QString home = test::FreshDir(QStringLiteral("commandline-") + QString::fromLatin1(c.name));
    QDir().mkpath(home + QStringLiteral("/xdg"));
    // The language comes from a settings file in the folder that XDG_CONFIG_DIRS names below; HOME
    // and XDG_CONFIG_HOME also point inside the fresh folder, so no settings from outside the test
    // take part.
    QFile ini(home + QStringLiteral("/xdg/Mervalo_Soft.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("[General]\nlang=") + c.lang + "\n");
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform gives the program no screen, the case in which usage must go to a
    // stream instead of a box.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/xdg"));
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    terminal.setWorkingDirectory(home);
    terminal.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_terminal"), c.params);
    ASSERT_TRUE(terminal.waitForStarted()) << terminal.errorString().toStdString();
    // A box nobody sees would keep it running for ever.
    if (!terminal.waitForFinished(15000)) {
        terminal.kill();
        terminal.waitForFinished();
        FAIL() << "the terminal did not end";
    }
    // Both streams are read only after the process ended, decoded with the local 8-bit encoding.
    const QString out = QString::fromLocal8Bit(terminal.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(terminal.readAllStandardError());
    EXPECT_EQ(terminal.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(terminal.exitCode(), c.exitCode);
    if (*c.out) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
        // An option near the end of the list shows that the whole usage was printed, not only its
        // first lines.
        EXPECT_TRUE(out.contains(QStringLiteral(" -r [1..300] "))) << out.toStdString();
    } else {
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
    if (*c.err) {
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral(" --help "))) << err.toStdString();
    }
}

// Help goes to standard output with exit code 0. An unknown option or a refused baud rate leaves
// standard output empty and prints the usage to standard error with exit code 2. An unknown
// language code gives English.
INSTANTIATE_TEST_SUITE_P(
    Terminal, CommandLineTest,
    ::testing::Values(
        TUsageCase{"HelpInEnglish", {QStringLiteral("--help")}, "en", 0, "Parameters:\n -B [BaudRate] - transmission speed", ""},
        TUsageCase{"HelpInGerman", {QStringLiteral("--help")}, "de", 0, "Parameter:\n -B [BaudRate] - Übertragungsgeschwindigkeit", ""},
        TUsageCase{"HelpWithoutCatalogIsEnglish", {QStringLiteral("--help")}, "xx", 0, "Parameters:", ""},
        TUsageCase{"UnknownOption", {QStringLiteral("-x")}, "en", 2, "",
                   "Improper command line parameters\nParameters:\n -B [BaudRate]"},
        TUsageCase{"BadBaudRateInPolish", {QStringLiteral("-B"), QStringLiteral("14400")}, "pl", 2, "",
                   "Parametry:\n -B [BaudRate] - prędkość transmisji"}),
    [](const ::testing::TestParamInfo<TUsageCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervalo
