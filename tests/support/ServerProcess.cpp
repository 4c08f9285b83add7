/*
 * Runs the mervalo_server and mervalo_users programs from the build's bin folder through QProcess.
 * Start launches the server with stdout and stderr merged and polls its output until it prints the
 * port it listens on. Output appends everything read to output_, which Start clears, so the port
 * search and WaitForOutput see the whole log since the last start. Stop, Terminate and Kill end
 * the process with growing force.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace mervalo::test {

// The password goes to the tool's standard input and the channel is closed, so the tool reads one
// line and then end of input. Success needs a normal exit with code 0 within 30 s; otherwise the
// tool's stderr goes to the warning log.
bool WriteAccount(const QString &file, const QString &user, const QString &role, const QString &password) {
    QProcess tool;
    tool.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_users"), {file, QStringLiteral("add"), user, role});
    if (!tool.waitForStarted(5000)) return false;
    tool.write(password.toUtf8() + '\n');
    tool.closeWriteChannel();
    if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) return true;
    qWarning("mervalo_users failed: %s", tool.readAllStandardError().constData());
    return false;
}

QStringList EngineerAccount() {
    // Function-local statics: the temporary folder and its users file are made once per test
    // program, on the first call, and last until exit. WriteAccount's result is not checked here.
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath(QStringLiteral("users"));
        WriteAccount(path, QLatin1String(kTestEngineer), QStringLiteral("engineer"), QLatin1String(kTestEngineerPassword));
        return path;
    }();
    return {QStringLiteral("--users"), file};
}

bool ServerProcess::Start(const QStringList &extra, bool fixtureInstallation, std::uint16_t port) {
    QStringList args{QStringLiteral("--port"), QString::number(port)};
    output_.clear();
    if (fixtureInstallation)
        args << QStringLiteral("--types") << FixtureFile("types.xml") << QStringLiteral("--main")
             << FixtureFile("main.xml");
    args << extra;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_server"), args);
    if (!process_.waitForStarted(5000)) return false;
    // Polls for up to 10 s. The captured digits become port_, so after a start with port 0, Port()
    // reports the port the server chose. A server that exits before printing the line fails Start
    // at once instead of waiting out the deadline.
    static const QRegularExpression re(QStringLiteral("listening on port (\\d+)"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        auto m = re.match(Output());
        if (m.hasMatch()) {
            port_ = static_cast<std::uint16_t>(m.captured(1).toUInt());
            return true;
        }
        if (process_.state() == QProcess::NotRunning) return false;
        process_.waitForReadyRead(100);
    }
    return false;
}

void ServerProcess::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // terminate first; if the process has not ended after 5 s, kill forces it.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

bool ServerProcess::Terminate(int waitMs) {
    if (process_.state() == QProcess::NotRunning) return true;
    process_.terminate();
    return process_.waitForFinished(waitMs);
}

void ServerProcess::Kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString ServerProcess::Output() {
    // Waits up to 20 ms for new data only while the process runs. After exit, readAll still drains
    // what was buffered.
    if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(20);
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

bool ServerProcess::WaitForOutput(const QString &text, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!Output().contains(text)) {
        // Checks once more after the deadline or the exit, so text that arrived in the last read
        // still counts.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return Output().contains(text);
        process_.waitForReadyRead(50);
    }
    return true;
}

}  // namespace mervalo::test
