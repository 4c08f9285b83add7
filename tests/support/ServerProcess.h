#pragma once
// Starts the real mervalo_server on a free loopback port for one test and stops it after.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace mervalo::test {

inline QString FixtureFile(const char *name) {
    return QStringLiteral(MERVALO_FIXTURES_DIR "/serverlink/") + QLatin1String(name);
}

inline QByteArray FixtureBytes(const char *name) {
    QFile file(FixtureFile(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class ServerProcess {
public:
    ~ServerProcess() { Stop(); }

    // Starts with the fixture installation plus the extra arguments; false when it did not come up.
    // Port 0 lets the server pick a free one; a restart passes Port() to come back where it was.
    bool Start(const QStringList &extra = {}, bool fixtureInstallation = true, std::uint16_t port = 0);
    void Stop();
    // SIGTERM, then waits up to waitMs for the end; false when it did not end in time.
    bool Terminate(int waitMs);
    // SIGKILL, and waits for the end.
    void Kill();
    // Runs in the server's process before it starts (resource limits); set before Start.
    void SetChildSetup(std::function<void()> setup) { process_.setChildProcessModifier(std::move(setup)); }
    bool Running() const { return process_.state() == QProcess::Running; }
    qint64 Pid() const { return process_.processId(); }
    std::uint16_t Port() const { return port_; }
    QString Path() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Everything the server printed so far.
    QString Output();
    // Waits until the output holds the text (or the time-out ends).
    bool WaitForOutput(const QString &text, int timeoutMs = 5000);

private:
    QProcess process_;
    QString output_;
    std::uint16_t port_ = 0;
};

}  // namespace mervalo::test
