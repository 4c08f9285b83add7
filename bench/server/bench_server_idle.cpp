// bench_server_idle [connections] [server program] [--default-limit] [--log-on]
// Starts the reference server with room for the connections (with --default-limit: with its
// own limit of 64, so newcomers displace the oldest connections that have not logged on),
// opens that many connections that never send a byte (default 2000), and reads the server's
// resident memory and thread count from /proc; then a normal client logs on, loads both
// definitions and takes one push of current values while the idle connections stay; then all
// of them close and the server's memory is read again. Prints "figure: NAME VALUE UNIT" lines.

#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"

#include <QFile>
#include <QStringList>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mervalo;
using Clock = std::chrono::steady_clock;

namespace {

void Figure(const char *name, double value, const char *unit) {
    std::printf("figure: %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

// A field of /proc/PID/status ("VmRSS", "Threads"), its first number; -1 when unknown.
long StatusField(qint64 pid, const char *field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').front().toLong();
    return -1;
}

int RawConnect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Log-on, both definitions, subscription and the first push; false when any step fails.
bool ServeNormalClient(std::uint16_t port) {
    TTcpConnection c;
    if (c.Connect("127.0.0.1", port, 5000) != 0) return false;
    c.SetReadTimeout(10000);
    TFrameBuffer in(kReceiveBufferCapacity), out(64);
    auto ask = [&](std::uint8_t type, std::size_t payload) {
        out.Start(type);
        for (std::size_t i = 0; i < payload; ++i) out.PutU8(0);
        WriteFrame(c, out);
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until && c.Connected())
            if (c.WaitReadable(100) && ReadFrame(c, in) && in.Type() == type) return true;
        return false;
    };
    return ask(kFrameLogon, 17) && ask(kFrameTypes, 0) && ask(kFrameMainDefinitions, 0) &&
           ask(kFrameCurrentValues, 0);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool defaultLimit = std::erase(args, std::string("--default-limit")) > 0;
    // Each connection sends a log-on first (and reads nothing): the server has worked for it.
    const bool logOn = std::erase(args, std::string("--log-on")) > 0;
    const int connections = args.size() > 0 ? std::atoi(args[0].c_str()) : 2000;
    const QString program = args.size() > 1 ? QString::fromStdString(args[1]) : QStringLiteral(MERVALO_BIN_DIR "/mervalo_server");
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList serverArgs{QStringLiteral("--port"), QStringLiteral("0")};
    if (!defaultLimit) {
        serverArgs << QStringLiteral("--max-clients") << QString::number(connections + 100);
        // Every connection comes from this one address; an older server (for the figures before)
        // knows no share per address.
        QProcess help;
        help.start(program, {QStringLiteral("--help")});
        help.waitForFinished(5000);
        if (help.readAllStandardOutput().contains("--max-per-address"))
            serverArgs << QStringLiteral("--max-per-address") << QString::number(connections + 100);
    }
    server.start(program, serverArgs);
    static const QRegularExpression re(QStringLiteral("listening on port (\\d+)"));
    QString text;
    std::uint16_t port = 0;
    const auto startUntil = Clock::now() + std::chrono::seconds(10);
    while (!port && Clock::now() < startUntil && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        text += QString::fromLocal8Bit(server.readAllStandardOutput());
        if (auto m = re.match(text); m.hasMatch()) port = m.captured(1).toUShort();
    }
    if (!port) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(text));
        return 1;
    }
    const qint64 pid = server.processId();
    // Keep reading its log so it never blocks on a full pipe; it names each connection it serves.
    auto drain = [&] {
        server.waitForReadyRead(0);  // without an event loop only a wait moves the pipe's bytes in
        text += QString::fromLocal8Bit(server.readAllStandardOutput());
    };
    const long rssStart = StatusField(pid, "VmRSS");

    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const int fd = RawConnect(port);
        if (fd < 0) {
            std::fprintf(stderr, "connection %d failed\n", i);
            break;
        }
        fds.push_back(fd);
        if (logOn) {
            unsigned char frame[5 + 17] = {kFrameLogon, 17, 0, 0, 0, 4};
            if (send(fd, frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame) std::fprintf(stderr, "log-on %d failed\n", i);
        }
        if (i % 10 == 0) drain();  // the server logs each connection: its pipe must not fill
    }
    // Wait until the server has taken every connection (each gets its thread, or displaces one).
    const QString last = QStringLiteral("connection %1 from").arg(fds.size());
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!text.contains(last) && Clock::now() < until) {
        drain();
        server.waitForReadyRead(50);
    }
    drain();
    const long threads = StatusField(pid, "Threads");
    const long rssIdle = StatusField(pid, "VmRSS");

    const auto t0 = Clock::now();
    const bool served = ServeNormalClient(port);
    const double servedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    drain();
    const long rssServing = StatusField(pid, "VmRSS");
    const bool alive = server.state() == QProcess::Running;

    std::printf("# %zu idle connections held%s, server %s%s\n", fds.size(), logOn ? " (each logged on)" : "",
                qPrintable(program), defaultLimit ? " with its default connection limit" : "");
    Figure("server_displaced_connections", static_cast<double>(text.count(QStringLiteral(" displaced "))), "connections");
    Figure("server_idle_connections", static_cast<double>(fds.size()), "connections");
    Figure("server_threads_with_idle_connections", static_cast<double>(threads), "threads");
    Figure("server_rss_at_start", rssStart / 1024.0, "MB");
    Figure("server_rss_with_idle_connections", rssIdle / 1024.0, "MB");
    Figure("server_rss_per_idle_connection", fds.empty() ? 0 : (rssIdle - rssStart) / static_cast<double>(fds.size()), "kB");
    Figure("server_rss_after_serving_a_client", rssServing / 1024.0, "MB");
    Figure("server_normal_client_served", served && alive ? 1 : 0, "bool");
    Figure("server_normal_client_logon_to_first_values", servedMs, "ms");

    // Every connection goes; the server should give back what they cost.
    for (int fd : fds) close(fd);
    const QString lastClosed = QStringLiteral("connection %1 closed").arg(fds.size());
    const auto closeUntil = Clock::now() + std::chrono::seconds(60);
    while (!text.contains(lastClosed) && Clock::now() < closeUntil) {
        drain();
        server.waitForReadyRead(50);
    }
    // Freed memory goes back within a second of the closes.
    const auto settle = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < settle) {
        drain();
        server.waitForReadyRead(50);
    }
    const long rssClosed = StatusField(pid, "VmRSS");
    const long threadsClosed = StatusField(pid, "Threads");
    Figure("server_rss_after_connections_closed", rssClosed / 1024.0, "MB");
    Figure("server_threads_after_connections_closed", static_cast<double>(threadsClosed), "threads");

    server.terminate();
    if (!server.waitForFinished(10000)) server.kill();
    return served && alive ? 0 : 1;
}
