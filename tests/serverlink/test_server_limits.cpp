// The reference server against clients that hold connections, dribble, ask for absurd
// ranges or find it short of threads and descriptors: it refuses or closes them and keeps
// serving the others.

#include "FrameClient.h"
#include "Installation.h"
#include "ReferenceServer.h"
#include "ServedDefinitions.h"
#include "ServerOptions.h"
#include "Simulation.h"
#include "support/ServerProcess.h"

#include "common/DateTime.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace mervalo;
using namespace mervalo::test;

namespace {

class Client : public FrameClient {
public:
    explicit Client(std::uint16_t port) : FrameClient(port, 4096) {}
    Client(std::uint16_t port, const char *fromAddress) : FrameClient(port, 4096, fromAddress) {}
    // True when the server ends the stream within the time-out (bytes it sent are skipped).
    bool ClosedByServer(int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (!conn_.WaitReadable(50)) continue;
            try {
                unsigned char byte;
                conn_.SetReadTimeout(50);
                conn_.ReadExact(&byte, 1);
            } catch (const TSocketError &) {
                return true;
            } catch (const TReadTimeout &) {
            }
        }
        return false;
    }
    void SendRaw(const unsigned char *bytes, std::size_t n) { conn_.Write(bytes, n); }
};

int Count(const QString &text, const QString &what) { return static_cast<int>(text.count(what)); }

QStringList Args(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *a : list) out << QString::fromLatin1(a);
    return out;
}

}  // namespace

TEST(ServerLimits, OptionsTakeCountsAndSeconds) {
    struct Row {
        std::vector<std::string> Args;
        bool Ok;
    } rows[] = {
        {{"--max-clients", "2100", "--idle-timeout", "0.5", "--frame-timeout", "2"}, true},
        {{"--max-clients", "0"}, false},
        {{"--max-clients", "-3"}, false},
        {{"--idle-timeout", "0"}, false},
        {{"--frame-timeout", "inf"}, false},
        {{"--frame-timeout"}, false},
        {{"--max-per-address", "1"}, true},
        {{"--max-per-address", "0"}, false},
        {{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, true},
        {{"--tls-cert", "c.pem"}, false},
        {{"--tls-key", "k.pem"}, false},
    };
    for (const Row &row : rows) {
        server::TServerOptions o;
        std::string error;
        EXPECT_EQ(server::ParseServerOptions(row.Args, o, error), row.Ok) << row.Args[0] << ' ' << error;
    }
    server::TServerOptions o;
    std::string error;
    ASSERT_TRUE(server::ParseServerOptions(rows[0].Args, o, error));
    EXPECT_EQ(o.MaxClients, 2100);
    EXPECT_EQ(o.IdleSeconds, 0.5);
    EXPECT_EQ(o.FrameSeconds, 2.0);
    const server::TServerOptions defaults;
    EXPECT_EQ(defaults.MaxClients, 64);
    EXPECT_EQ(defaults.MaxPerAddress, 8);
    EXPECT_EQ(defaults.IdleSeconds, 30.0);
}

TEST(ServerLimits, AtTheLimitTheOldestConnectionWithoutLogOnMakesRoom) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(Args({"--max-clients", "3", "--period", "0.05"})));
    Client good(server.Port());
    ASSERT_TRUE(good.LogOn());
    good.Send(kFrameCurrentValues);
    ASSERT_TRUE(good.Next(kFrameCurrentValues));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("connection 1 from")));

    Client idle2(server.Port()), idle3(server.Port());
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("connection 3 from")));
    // Full: each newcomer displaces the oldest that has not logged on, never the terminal.
    Client fourth(server.Port());
    EXPECT_TRUE(idle2.ClosedByServer(5000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("connection 2 displaced by a new connection")));
    ASSERT_TRUE(fourth.LogOn());
    Client fifth(server.Port());
    EXPECT_TRUE(idle3.ClosedByServer(5000));
    ASSERT_TRUE(fifth.LogOn());
    EXPECT_TRUE(good.Next(kFrameCurrentValues));  // still pushed to

    // Everyone logged on: a newcomer is closed and the others stay.
    Client extra(server.Port());
    EXPECT_TRUE(extra.ClosedByServer(5000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("refused: 3 clients already connected, all logged on")));
    EXPECT_TRUE(good.Next(kFrameCurrentValues));
    fourth.Send(kFrameTypes);
    EXPECT_TRUE(fourth.Next(kFrameTypes));
    EXPECT_EQ(Count(server.Output(), QStringLiteral(" displaced ")), 2);
}

TEST(ServerLimits, ThousandIdleConnectionsDoNotKeepATerminalOut) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "the descriptor limit is below what the test holds";
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    {
        ServerProcess server;  // the default limit of 64 connections
        ASSERT_TRUE(server.Start(Args({"--period", "0.1"})));
        std::vector<std::unique_ptr<TTcpConnection>> idle;
        for (int i = 0; i < 1000; ++i) {
            auto c = std::make_unique<TTcpConnection>();
            ASSERT_EQ(c->Connect("127.0.0.1", server.Port(), 10000), 0) << i;
            idle.push_back(std::move(c));
            if (i % 20 == 0) server.Output();  // its log must not fill the pipe and stall it
        }
        ASSERT_TRUE(server.WaitForOutput(QStringLiteral("connection 1000 from"), 60000));
        Client terminal(server.Port());
        ASSERT_TRUE(terminal.LogOn());
        terminal.Send(kFrameMainDefinitions);
        ASSERT_TRUE(terminal.Next(kFrameMainDefinitions));
        terminal.Send(kFrameCurrentValues);
        ASSERT_TRUE(terminal.Next(kFrameCurrentValues));
        EXPECT_GT(GetLE<std::uint32_t>(terminal.In().Payload()), 0u);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(ServerLimits, ConnectionsThatTakeNoValuesAreClosedAfterTheIdleTime) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(Args({"--idle-timeout", "0.5", "--period", "3600"})));
    Client terminal(server.Port());
    ASSERT_TRUE(terminal.LogOn());
    terminal.Send(kFrameCurrentValues);
    ASSERT_TRUE(terminal.Next(kFrameCurrentValues));  // the next push is an hour away
    Client silent(server.Port());
    Client viewer(server.Port());
    ASSERT_TRUE(viewer.LogOn());
    EXPECT_TRUE(silent.ClosedByServer(10000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("no log-on and no request for 0.5 s"), 5000));
    // Logged on but never subscribed: it holds a place as much as a silent socket does.
    EXPECT_TRUE(viewer.ClosedByServer(10000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("logged on but no subscription and no request for 0.5 s"), 5000));
    // The subscribed terminal was as quiet, and stays.
    terminal.Send(kFrameTypes);
    EXPECT_TRUE(terminal.Next(kFrameTypes));
}

namespace {

// Log-ons from 127.0.0.2 until the server has turned one away or count are held.
std::vector<std::unique_ptr<Client>> LogOnsFrom(const char *address, int count, std::uint16_t port) {
    std::vector<std::unique_ptr<Client>> out;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Client>(port, address);
        if (!c->Connected() || !c->LogOn()) break;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

TEST(ServerLimits, SixtyFourLogOnsFromOneAddressLeaveRoomForAnother) {
    struct Row {
        const char *Name;
        QStringList Args;
        int Held;  // of the 64 log-ons from 127.0.0.2 once the terminal from 127.0.0.1 is in
    } rows[] = {
        // No address holds more than its share; the 9th of them is closed.
        {"default share", {}, 8},
        // A full pool: the address that holds the most gives up its newest connection.
        {"share as large as the pool", Args({"--max-per-address", "64"}), 63},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        ServerProcess server;
        ASSERT_TRUE(server.Start(row.Args + Args({"--period", "0.1"})));
        std::vector<std::unique_ptr<Client>> others = LogOnsFrom("127.0.0.2", 64, server.Port());
        Client terminal(server.Port());
        ASSERT_TRUE(terminal.LogOn());
        terminal.Send(kFrameMainDefinitions);
        ASSERT_TRUE(terminal.Next(kFrameMainDefinitions));
        terminal.Send(kFrameCurrentValues);
        ASSERT_TRUE(terminal.Next(kFrameCurrentValues));
        // Only the newest of the others was displaced, the rest are served.
        int held = 0;
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (i + 1 == others.size() && row.Held < 64 && others.size() == 64) {
                EXPECT_TRUE(others[i]->ClosedByServer(5000));
                continue;
            }
            others[i]->Send(kFrameTypes);
            held += others[i]->Next(kFrameTypes) ? 1 : 0;
        }
        EXPECT_EQ(held, row.Held);
        EXPECT_TRUE(server.Output().contains(QStringLiteral("127.0.0.2")));
    }
}

TEST(ServerLimits, ThreadsDoNotGrowWithTheConnections) {
    ServerProcess server;
    // An address space with room for a few thread stacks beyond what the server needs to start:
    // a thread for each connection ran out of it after a few dozen.
    server.SetChildSetup([] {
        rlimit r{200u << 20, 200u << 20};
        setrlimit(RLIMIT_AS, &r);
    });
    ASSERT_TRUE(server.Start(Args({"--max-per-address", "200", "--max-clients", "200"})));
    auto threads = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(server.Pid()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
        return -1;
    };
    const int atStart = threads();
    ASSERT_GT(atStart, 0);
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 150; ++i) {
        held.push_back(std::make_unique<Client>(server.Port()));
        ASSERT_TRUE(held.back()->LogOn()) << i;
        held.back()->Send(kFrameCurrentValues);
    }
    EXPECT_EQ(threads(), atStart);
    // No connection was turned away (the start line about accounts also says "refused").
    EXPECT_FALSE(server.Output().contains(QStringLiteral("clients already connected")));
    for (auto &c : held) EXPECT_TRUE(c->Next(kFrameCurrentValues));
}

TEST(ServerLimits, ClientsThatTakeNoneOfTheirSeriesDoNotHoldTheWorkers) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(Args({"--idle-timeout", "1"})));
    auto ask = [](Client &c, TDateTime start, TDateTime end) {
        std::vector<unsigned char> p(21 + 8);
        PutLE(p.data(), start);
        PutLE(p.data() + 8, end);
        PutLE<std::uint32_t>(p.data() + 17, 2);
        PutLE<std::int32_t>(p.data() + 21, 11);
        PutLE<std::int32_t>(p.data() + 25, 21);
        c.Send(kFrameSeriesRequest, p);
    };
    // More of them than the server has workers; each answer is tens of megabytes.
    std::vector<std::unique_ptr<Client>> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(std::make_unique<Client>(server.Port()));
        ask(*stuck.back(), EncodeDate(2020, 1, 1), EncodeDate(2021, 1, 1));
    }
    Client reader(server.Port());
    ask(reader, EncodeDate(2025, 3, 1), EncodeDate(2025, 3, 2));
    ASSERT_TRUE(reader.Next(kFrameSeriesPart, 30000));
    EXPECT_EQ(reader.In().Payload()[0], 1);  // the whole day in one part
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("took none of its answers for 1 s"), 10000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("abandoned"), 10000));
    reader.Send(kFrameTypes);
    EXPECT_TRUE(reader.Next(kFrameTypes));
}

TEST(ServerLimits, FrameSentByteByByteIsClosedAtItsDeadline) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(Args({"--frame-timeout", "0.5"})));
    Client slow(server.Port());
    std::vector<unsigned char> frame(5 + 17, 0);
    frame[0] = kFrameLogon;
    PutLE<std::uint32_t>(frame.data() + 1, 17);
    // Every byte comes well within a single wait, the whole frame long after its deadline.
    bool closed = false;
    std::size_t sent = 0;
    for (; sent < frame.size() && !closed; ++sent) {
        slow.SendRaw(&frame[sent], 1);
        closed = slow.ClosedByServer(150);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, frame.size());
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("request not complete 0.5 s after its first byte"), 5000));
    Client next(server.Port());
    EXPECT_TRUE(next.LogOn());
}

namespace {

struct RangeCase {
    const char *Name;
    TDateTime Start, End;
};

constexpr RangeCase kRanges[] = {
    {"before year 1", -700000, -693600},
    {"after year 9999", 2958466, 2960000},
    {"widest doubles", -1e300, 1e300},
    {"infinite", -HUGE_VAL, HUGE_VAL},
};

// Asks for every range and expects a series file of the header alone each time, on one
// connection that stays open.
void ExpectEmptySeries(ServerProcess &server) {
    Client c(server.Port());
    const std::vector<std::int32_t> ids{11, 21};
    const std::size_t headerSize = 12 + 4 * ids.size();
    for (const RangeCase &r : kRanges) {
        std::vector<unsigned char> p(21 + 4 * ids.size());
        PutLE(p.data(), r.Start);
        PutLE(p.data() + 8, r.End);
        PutLE<std::uint32_t>(p.data() + 17, static_cast<std::uint32_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) PutLE(p.data() + 21 + 4 * i, ids[i]);
        c.Send(kFrameSeriesRequest, p);
        ASSERT_TRUE(c.Next(kFrameSeriesPart, 20000)) << r.Name;
        EXPECT_EQ(c.In().Payload()[0], 1) << r.Name;  // the only part
        EXPECT_EQ(GetLE<std::uint32_t>(c.In().Payload() + 1), headerSize) << r.Name;
    }
    EXPECT_TRUE(c.LogOn());
}

}  // namespace

TEST(ServerLimits, SeriesOutsideTheYearsOfTheCalendarIsEmpty) {
    ServerProcess simulated;
    ASSERT_TRUE(simulated.Start());
    ExpectEmptySeries(simulated);

    ServerProcess stored;
    ASSERT_TRUE(stored.Start({QStringLiteral("--bases"), FreshDir(QStringLiteral("limits-bases"))}));
    ExpectEmptySeries(stored);
}

namespace {

// Connects until the server shows the refusal (each connection kept), at most limit times.
bool ConnectUntil(ServerProcess &server, const QString &refusal, int limit,
                  std::vector<std::unique_ptr<Client>> &held) {
    for (int i = 0; i < limit && server.Running(); ++i) {
        const int before = Count(server.Output(), QStringLiteral(" opened"));
        held.push_back(std::make_unique<Client>(server.Port()));
        // Either its thread says it opened, or the server refused it.
        WaitUntil([&] { return Count(server.Output(), QStringLiteral(" opened")) > before ||
                               server.Output().contains(refusal); },
                  5000);
        if (server.Output().contains(refusal)) return held.back()->ClosedByServer(5000);
    }
    return false;
}

void SetLimit(int resource, rlim_t value) {
    rlimit r{value, value};
    setrlimit(resource, &r);
}

}  // namespace

TEST(ServerLimits, OutOfDescriptorsClosesNewConnectionsUntilSomeAreFree) {
    ServerProcess server;
    server.SetChildSetup([] { SetLimit(RLIMIT_NOFILE, 24); });
    // Room for every connection the descriptors allow, all from this one address.
    ASSERT_TRUE(server.Start(Args({"--max-per-address", "100"})));
    std::vector<std::unique_ptr<Client>> held;
    EXPECT_TRUE(ConnectUntil(server, QStringLiteral("out of file descriptors"), 40, held));
    // Every further connection is closed as well, and the shortage is logged once.
    Client another(server.Port());
    EXPECT_TRUE(another.ClosedByServer(5000));
    EXPECT_EQ(Count(server.Output(), QStringLiteral("out of file descriptors")), 1);

    const int opened = Count(server.Output(), QStringLiteral(" opened"));
    held.clear();
    ASSERT_TRUE(WaitUntil([&] { return Count(server.Output(), QStringLiteral(" closed")) >= opened; }));
    Client next(server.Port());
    EXPECT_TRUE(next.LogOn());
}

TEST(ServerLimits, FrameSentToLoggedOnConnectionsReachesEachButTheSender) {
    // The server in this process, so the test can hand it a frame to send.
    server::TServerInstallation installation;
    std::string error;
    ASSERT_TRUE(server::LoadInstallation(FixtureFile("types.xml").toStdString(), FixtureFile("main.xml").toStdString(),
                                         installation, error))
        << error;
    server::TServedDefinitions definitions(installation, {});
    server::TSimulatedValues values(installation);
    server::TSimulatedSeries series(installation);
    server::TServerOptions options;
    options.Port = 0;
    std::mutex logMutex;
    std::string log;
    server::TReferenceServer server(options, installation, definitions, values, series, [&](const std::string &line) {
        std::lock_guard lock(logMutex);
        log += line + '\n';
    });
    ASSERT_EQ(server.Start(error), 0) << error;
    std::thread loop([&] { server.Run(); });

    Client sender(server.Port()), other(server.Port()), anonymous(server.Port());
    ASSERT_TRUE(sender.LogOn());
    ASSERT_TRUE(other.LogOn());
    const std::string payload = "<Changes><Phdev id=\"1\" name=\"Boiler\"/></Changes>";
    server.SendToLoggedOn(10, payload, 1);  // connection 1 is the sender
    ASSERT_TRUE(other.Next(10));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(other.In().Payload()), other.In().Length()), payload);
    EXPECT_FALSE(sender.Next(10, 500));
    EXPECT_FALSE(anonymous.Next(10, 500));  // never logged on
    // The connection goes on as before.
    other.Send(kFrameTypes);
    EXPECT_TRUE(other.Next(kFrameTypes));
    server.Stop();
    loop.join();
}
