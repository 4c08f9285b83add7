// The chain from the field devices to a terminal: the device simulator on a pseudo-terminal,
// the reference server reading it with --line, and the terminal's client receive thread.

#include "../serverlink/ServerProcess.h"
#include "DevsimLine.h"

#include "model/InUnitV4.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>

using namespace mervalo;
using namespace mervalo::test;

namespace {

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
