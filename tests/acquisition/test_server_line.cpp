// The chain from the field devices to a terminal: the device simulator on a pseudo-terminal,
// the reference server reading it with --line, and the terminal's client receive thread.

#include "../serverlink/FrameClient.h"
#include "../serverlink/ServerProcess.h"
#include "DevsimLine.h"

#include "model/InUnitV4.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// The demo installation with a measurement time of 0 (every supervisor turn is a logged read)
// written into dir; its path.
QString FastDemoMain(const QTemporaryDir &dir) {
    QByteArray main = DemoDocument("main.xml");
    EXPECT_TRUE(main.contains(R"(<Param name="measTime" value="60"/>)"));
    main.replace(R"(<Param name="measTime" value="60"/>)", R"(<Param name="measTime" value="0"/>)");
    QFile mainFile(dir.filePath(QStringLiteral("main.xml")));
    EXPECT_TRUE(mainFile.open(QIODevice::WriteOnly));
    mainFile.write(main);
    return mainFile.fileName();
}

// A client that logs on, subscribes and reads the pushed records.
class ValuesClient : public FrameClient {
public:
    struct Record {
        std::int32_t Id;
        double Time, Value;
        std::int32_t Status;
        bool operator<(const Record &o) const {
            return std::tie(Id, Time, Value, Status) < std::tie(o.Id, o.Time, o.Value, o.Status);
        }
    };
    explicit ValuesClient(std::uint16_t port) : FrameClient(port, 64) {
        std::vector<unsigned char> logon(17, 0);
        PutLE<std::uint16_t>(logon.data(), 4);
        Send(kFrameLogon, logon);
        Send(kFrameCurrentValues);
    }
    // The records of the next frame of values; false when none came in time.
    bool NextFrame(std::vector<Record> &out, int timeoutMs = 10000) {
        out.clear();
        if (!Next(kFrameCurrentValues, timeoutMs)) return false;
        const unsigned char *p = in_.Payload();
        const std::uint32_t n = GetLE<std::uint32_t>(p);
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned char *r = p + 4 + 24 * i;
            out.push_back({GetLE<std::int32_t>(r), GetLE<double>(r + 4), GetLE<double>(r + 12), GetLE<std::int32_t>(r + 20)});
        }
        return true;
    }
};

class NullSink : public TNewValueSink {
public:
    void NewValue(TInUnitV4 *, std::int32_t) override { ++count; }
    std::atomic<int> count{0};
};

}  // namespace

TEST(ServerLine, ValuesReadFromTheDevicesReachTheClientAndLoggedReadsAreStored) {
    auto line = std::make_unique<DevsimLine>(std::vector<std::string>{"--no-logger", "--start", kFaultFreeStart});
    ASSERT_TRUE(line->Ready());
    // The demo installation with a measurement time of 0: every supervisor turn is a logged read.
    QTemporaryDir dir;
    QByteArray main = DemoDocument("main.xml");
    ASSERT_TRUE(main.contains(R"(<Param name="measTime" value="60"/>)"));
    main.replace(R"(<Param name="measTime" value="60"/>)", R"(<Param name="measTime" value="0"/>)");
    QFile mainFile(dir.filePath(QStringLiteral("main.xml")));
    ASSERT_TRUE(mainFile.open(QIODevice::WriteOnly));
    mainFile.write(main);
    mainFile.close();
    const QString bases = dir.filePath(QStringLiteral("bases"));

    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--types"), QStringLiteral(MERVALO_RESOURCES_DIR "/demo/types.xml"),
                              QStringLiteral("--main"), mainFile.fileName(), QStringLiteral("--line"), line->Path(),
                              QStringLiteral("--bases"), bases, QStringLiteral("--period"), QStringLiteral("0.2")},
                             false));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("Communication port has been opened.")));

    DemoRoot terminal(QStringLiteral("server-line-client"));
    // The main definitions the server sends replace the units: look the channel up each time.
    auto status = [&]() -> std::optional<std::int32_t> {
        TInUnitV4 *channel = terminal.root.Units.FindInUnit(6);
        if (!channel || channel->GetTime(0) == 0) return std::nullopt;
        return channel->GetStatus(0);
    };
    RecordingMainWindowPort port;
    TNewValueHub hub;
    NullSink sink;
    hub.SetSink(&sink);
    auto client = std::make_unique<TtcpClient>(&terminal.root, &port, &hub);
    ASSERT_TRUE(client->Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return status() == 0; })) << server.Output().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !QDir(bases).entryList({QStringLiteral("*.mdb")}).isEmpty(); }))
        << "the logged reads go into the monthly file";

    // Without the devices the server's reads go unanswered, and the client sees it.
    line.reset();
    EXPECT_TRUE(WaitUntil([&] { return status() == -1; })) << server.Output().toStdString();
    client.reset();
    hub.SetSink(nullptr);
}

TEST(ServerLine, EachValueIsPushedOnceAndTheLineComesBackAfterTheSimulatorRestarts) {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("line")).toStdString();
    const std::vector<std::string> devsimArgs{"--no-pacing", "--no-logger", "--start", kFaultFreeStart};
    auto devsim = std::make_unique<DevsimProcess>(dir.path().toStdString(), link, devsimArgs);
    ASSERT_TRUE(devsim->WaitReady());

    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--types"), QStringLiteral(MERVALO_RESOURCES_DIR "/demo/types.xml"),
                              QStringLiteral("--main"), FastDemoMain(dir), QStringLiteral("--line"),
                              QString::fromStdString(link), QStringLiteral("--bases"), dir.filePath(QStringLiteral("bases")),
                              QStringLiteral("--period"), QStringLiteral("0.2")},
                             false));
    ValuesClient client(server.Port());

    // Several read cycles: no frame repeats a record pushed before, no frame holds a channel twice.
    std::set<ValuesClient::Record> seen;
    std::map<std::int32_t, std::set<double>> times;
    std::vector<ValuesClient::Record> frame;
    int frames = 0;
    while (times[6].size() < 6) {
        ASSERT_TRUE(client.NextFrame(frame)) << server.Output().toStdString();
        ASSERT_LT(++frames, 2000);
        std::set<std::int32_t> ids;
        for (const auto &r : frame) {
            EXPECT_TRUE(ids.insert(r.Id).second) << "channel " << r.Id << " twice in one frame";
            EXPECT_TRUE(seen.insert(r).second) << "channel " << r.Id << " pushed again";
            times[r.Id].insert(r.Time);
        }
        EXPECT_LE(frame.size(), 27u);
    }
    EXPECT_GE(times.size(), 20u) << "values of every live channel";

    // The simulator goes: noticed once.
    devsim.reset();
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral(" failed: "), 20000)) << server.Output().toStdString();
    // And comes back on the same link.
    devsim = std::make_unique<DevsimProcess>(dir.path().toStdString(), link, devsimArgs);
    ASSERT_TRUE(devsim->WaitReady());
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral(" is back after "), 60000)) << server.Output().toStdString();
    const double before = *times[6].rbegin();
    bool fresh = false;
    for (int i = 0; i < 200 && !fresh; ++i) {
        ASSERT_TRUE(client.NextFrame(frame)) << server.Output().toStdString();
        for (const auto &r : frame) fresh = fresh || (r.Id == 6 && r.Status == 0 && r.Time > before);
    }
    EXPECT_TRUE(fresh) << "channel 6 reads again";
    EXPECT_EQ(server.Output().count(QStringLiteral(" failed: ")), 1);
    EXPECT_EQ(server.Output().count(QStringLiteral(" is back after ")), 1);
}
