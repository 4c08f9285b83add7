// mervalo_access_code as an administrator meets it: on a pseudo-terminal, typing the code
// twice at its prompts; afterwards the terminal's own check sees the new code.
#include "common/Settings.h"
#include "shell/AccessCode.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mervalo {
namespace {

// The shipped code must still verify after every refused run of the tool.
const QString kOld = QStringLiteral("mervalo engineer");
const char *const kTool = MERVALO_BIN_DIR "/mervalo_access_code";
// The two prompts come in this order; line i is typed only after prompt i has appeared.
const char *const kPrompts[] = {"New access code: ", "Repeat the new access code: "};

struct TRun {
    int exitCode = -1;
    std::string output;  // everything the terminal showed
};

// The tool is given the directory of the system settings file, so it writes where
// Settings::system() reads.
QByteArray SystemSettingsDir() { return QFileInfo(Settings::system().fileName()).absolutePath().toLocal8Bit(); }

// Runs the tool on a pseudo-terminal and types each line once its prompt is on the screen.
TRun RunOnTerminal(const std::vector<std::string> &lines) {
    TRun run;
    const QByteArray dir = SystemSettingsDir();
    int master = -1;
    // The child runs with the pseudo-terminal as its terminal; master is the test's end, used for
    // both reading and typing.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        // If execl fails, _exit(127) ends the child without running any of the parent's cleanup.
        execl(kTool, kTool, "--system-dir", dir.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::size_t typed = 0;
    bool ended = false;
    test::WaitUntil(
        [&] {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[256];
                const ssize_t n = read(master, buf, sizeof buf);
                // Returning true stops WaitUntil; otherwise the loop ends only at its 30000 limit.
                if (n <= 0) return ended = true;  // EIO once the tool closed its side
                run.output.append(buf, static_cast<std::size_t>(n));
            }
            // At most two lines are typed, one per prompt, even if more are given.
            if (typed < lines.size() && typed < std::size(kPrompts)) {
                if (run.output.find(kPrompts[typed]) != std::string::npos) {
                    // typed++ makes sure each line is written once, when its own prompt shows up.
                    const std::string line = lines[typed++] + "\n";
                    if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return ended = true;
                }
            }
            return false;
        },
        30000, 1);
    close(master);
    int status = 0;
    // A tool that never closed its side is killed, so waitpid cannot block.
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // If the tool was killed by a signal, exitCode stays -1.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

struct TToolCase {
    const char *name;
    std::vector<std::string> lines;
    bool changed;
};

class AccessCodeToolTest : public ::testing::TestWithParam<TToolCase> {
protected:
    void SetUp() override { test::ClearSettings(); }
    void TearDown() override { test::ClearSettings(); }
};

TEST_P(AccessCodeToolTest, TypedTwiceWithoutEchoReplacesTheCode) {
    const TToolCase &c = GetParam();
    const TRun run = RunOnTerminal(c.lines);
    const QString typed = QString::fromStdString(c.lines.at(0));
    // Reaching the second prompt means the first line was read.
    ASSERT_NE(run.output.find(kPrompts[1]), std::string::npos) << run.output;
    for (const std::string &line : c.lines) {
        // Empty lines are skipped because find("") always matches at position 0.
        if (!line.empty()) {
            EXPECT_EQ(run.output.find(line), std::string::npos) << "the code was echoed: " << run.output;
        }
    }

    if (c.changed) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(VerifyAccessCode(typed));
        EXPECT_FALSE(VerifyAccessCode(kOld));
        QFile file(Settings::system().fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The raw settings file must not contain the typed code.
        EXPECT_FALSE(file.readAll().contains(c.lines[0].c_str())) << "the code is stored in the clear";
    } else {
        EXPECT_NE(run.exitCode, 0) << run.output;
        // A refused run leaves no AccessCode entry behind.
        EXPECT_FALSE(Settings::system().contains(QStringLiteral("AccessCode")));
        EXPECT_TRUE(VerifyAccessCode(kOld));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, AccessCodeToolTest,
    ::testing::Values(TToolCase{"Matching", {"plant override", "plant override"}, true},
                      TToolCase{"KeepsBlanksAndCase", {" Plant Override ", " Plant Override "}, true},
                      TToolCase{"Differing", {"plant override", "plant overide"}, false},
                      TToolCase{"Empty", {"", ""}, false}),
    [](const ::testing::TestParamInfo<TToolCase> &info) { return std::string(info.param.name); });

TEST(AccessCodeTool, RefusesACodeThatDoesNotComeFromATerminal) {
    test::ClearSettings();
    QProcess tool;
    // Here stdin is a pipe, not a terminal.
    tool.start(QString::fromLatin1(kTool), {QStringLiteral("--system-dir"), QString::fromLocal8Bit(SystemSettingsDir())});
    ASSERT_TRUE(tool.waitForStarted());
    // Both lines are written and then the channel is closed, so the tool sees end of input.
    tool.write("plant override\nplant override\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_NE(tool.exitCode(), 0);
    // The refusal goes to stderr and mentions "terminal".
    EXPECT_TRUE(tool.readAllStandardError().contains("terminal"));
    EXPECT_TRUE(VerifyAccessCode(kOld));
    EXPECT_FALSE(VerifyAccessCode(QStringLiteral("plant override")));
}

}  // namespace
}  // namespace mervalo
