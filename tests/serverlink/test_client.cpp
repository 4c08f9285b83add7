// The terminal's side of the server link against the real reference server (and, for what that
// server never does, against a scripted peer).

#include "ScriptedPeer.h"
#include "support/ServerProcess.h"
#include "GeneratedInstallation.h"
#include "Simulation.h"

#include "common/Settings.h"
#include "common/StatusLog.h"
#include "common/Version.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/LogicObj.h"
#include "serverlink/MeasMemStream.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <limits>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Copies the text of every status-log entry in order, so a test can check which lines were
// written, in what order and how often.
QStringList LogTexts() {
    QStringList out;
    for (const auto &e : TStatusLog::Instance().Entries()) out << e.Text;
    return out;
}

// `types` is declared first because `root` is built with a reference to it, and members are
// initialized in declaration order.
struct Root {
    TTypeListV4 types;
    TMainDBParamsV4 root{test::TestHome(), types};
};

// Called for each value the client applies, which can happen on the receive thread while the test
// reads. The counters are atomic and `ids` is guarded by `mutex`.
class RecordingSink : public TNewValueSink {
public:
    void NewValue(TInUnitV4 *channel, std::int32_t state) override {
        // Every value the tests deliver is expected to arrive with state 0.
        EXPECT_EQ(state, 0);
        // Handed on after the value is stored and evaluated, before it becomes the previous one.
        if (channel->GetTime(0) > 0 && channel->GetTime(0) != channel->FindState(0)->PrevTime) ++freshValues;
        // `count` grows on every call. `freshValues` grows only for a value with a positive time
        // that differs from the stored previous time, so the two being equal means no value was
        // handed on twice.
        ++count;
        std::lock_guard lock(mutex);
        ids.insert(channel->ChannelId());
    }
    // Tests wait on `count` from their own thread, so the counters need no lock.
    std::atomic<int> count{0}, freshValues{0};
    std::mutex mutex;
    std::set<std::int32_t> ids;
};

// A series file of one record per value, every column present with that value.
std::vector<unsigned char> SeriesAnswerBytes(const std::vector<std::int32_t> &ids, const std::vector<double> &values) {
    // Header of 12 bytes plus 4 per id; each record holds an 8-byte time plus 24 bytes per column.
    // For ids {12, 21} and three values: c = 2, d = 20, r = 56, and the file is 20 + 3 * 56 = 188
    // bytes. For one id and 61 values: 16 + 61 * 32, the size checked in
    // NewSeriesRequestRestartsTheFileAndDropsTheOldAnswer.
    const std::size_t c = ids.size(), r = 8 + 24 * c, d = 12 + 4 * c;
    std::vector<unsigned char> f(d + r * values.size(), 0);
    // Three little-endian int32 fields: the column count, the offset of the first record (d) and
    // the record size (r).
    PutLE(f.data(), static_cast<std::int32_t>(c));
    PutLE(f.data() + 4, static_cast<std::int32_t>(d));
    PutLE(f.data() + 8, static_cast<std::int32_t>(r));
    for (std::size_t i = 0; i < c; ++i) PutLE(f.data() + 12 + 4 * i, ids[i]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        unsigned char *rec = f.data() + d + i * r;
        // Record times are consecutive whole numbers from 45000, one per value.
        PutLE(rec, 45000.0 + static_cast<double>(i));
        for (std::size_t col = 0; col < c; ++col) {
            // Each 24-byte column starts with a presence byte of 1 and holds the value at offset
            // 8. The other bytes stay zero from the vector's initialization.
            rec[8 + col * 24] = 1;
            PutLE(rec + 8 + col * 24 + 8, values[i]);
        }
    }
    return f;
}

// Bytes [from, to) of a series file as parts of at most 40 bytes; the final one is flagged last
// when last is true.
void SendSeriesParts(ScriptedPeer &peer, const std::vector<unsigned char> &bytes, std::size_t from, std::size_t to,
                     bool last) {
    // Cuts [from, to) into parts of 40 bytes with a shorter remainder. For 188 bytes that is 40,
    // 40, 40, 40, 28. With `last` false no part is flagged, so an answer can be sent in two calls
    // that continue each other.
    for (std::size_t at = from; at < to; at += 40) {
        const std::size_t n = std::min<std::size_t>(40, to - at);
        peer.Out().Start(kFrameSeriesPart);
        // Each part is a flag byte, a uint32 length and that many bytes. The flag is set only on
        // the part that reaches `to`.
        peer.Out().PutU8(last && at + n == to ? 1 : 0);
        peer.Out().PutU32(static_cast<std::uint32_t>(n));
        peer.Out().PutBytes(bytes.data() + at, n);
        peer.Send();
    }
}

// The file of a complete answer holds exactly the answer with these ids and values.
void ExpectSeriesFile(const TSeriesResult &result, const std::vector<std::int32_t> &ids,
                      const std::vector<double> &values) {
    // Only the first column's value of each record is compared. The file size must equal the bytes
    // the peer sent, so the client stored the answer without adding or dropping records.
    EXPECT_TRUE(result.Complete);
    TmeasMemStream file;
    ASSERT_TRUE(file.OpenSeriesFile(result.FileName));
    EXPECT_EQ(QFileInfo(result.FileName).size(), static_cast<qint64>(SeriesAnswerBytes(ids, values).size()));
    EXPECT_EQ(file.ChannelIds(), ids);
    ASSERT_EQ(file.RecordCount(), static_cast<std::int64_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(file.ReadRecord(static_cast<std::int64_t>(i)), 0);
        EXPECT_EQ(file.Serie().Cells()[0].Value, values[i]);
    }
    // The answer file is removed after the checks, so loops of cases and repeated runs do not
    // leave files behind.
    QFile::remove(result.FileName);
}

// Lowers the size a file of this process may grow to, as a full disk would; writes past it fail.
class FileSizeLimit {
public:
    // Saves the current limit before lowering it, so the destructor can restore it. SIGXFSZ is
    // ignored because its default action ends the process; ignored, a write past the limit fails
    // with an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so restoring the saved
        // soft limit is allowed.
        lowered.rlim_cur = bytes;
        // The limit is per process, so it also binds the client's receive thread, which writes the
        // series file.
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores both the limit and the previous SIGXFSZ handler when the case's lambda returns.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Each test gets its own root, window port, hub and sink. Every client made here shares them.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The status log is a single instance shared by all tests, so it is emptied before each
        // one.
        TStatusLog::Instance().Clear();
        hub.SetSink(&sink);
    }
    // `sink` is destroyed before `hub` (reverse declaration order), so the hub is left without a
    // pointer to it first.
    void TearDown() override { hub.SetSink(nullptr); }
    std::unique_ptr<TtcpClient> NewClient() { return std::make_unique<TtcpClient>(&r.root, &port, &hub); }
    // A client past log-on against a scripted peer: it only serves series requests.
    std::unique_ptr<TtcpClient> SeriesClient(ScriptedPeer &peer, int repeatMs) {
        auto client = NewClient();
        client->SetRepeatPeriodMs(repeatMs);
        // The start phase is set before Connect, which is what starts the conversation.
        client->HandleThread().SetStartPhase(TClientHandleThread::phLogonRefused);
        EXPECT_TRUE(client->Connect(Path(peer.Port()), 81));
        // The client's connect completes against the listener's backlog, so the peer can accept
        // after Connect has returned.
        EXPECT_TRUE(peer.Accept());
        return client;
    }
    // A client that skips log-on and takes its definitions from the peer.
    std::unique_ptr<TtcpClient> DefinitionsClient(ScriptedPeer &peer) {
        auto client = NewClient();
        // Starts at phTypes: the peer sends the types and main definitions directly, with no
        // log-on exchange.
        client->HandleThread().SetStartPhase(TClientHandleThread::phTypes);
        EXPECT_TRUE(client->Connect(Path(peer.Port()), 81));
        EXPECT_TRUE(peer.Accept());
        return client;
    }
    static std::vector<unsigned char> Payload(const QByteArray &bytes) { return {bytes.begin(), bytes.end()}; }
    // Port 81, passed with every Connect, is the default used when a path names no valid port.
    QString Path(std::uint16_t p) const { return QStringLiteral("127.0.0.1:%1").arg(p); }

    // `r` comes first because clients and the sink outlive nothing declared before them in this
    // fixture.
    Root r;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    RecordingSink sink;
};

}  // namespace

// Host and port split at the last colon, so "a:b:7000" keeps "a:b". A missing, non-numeric, empty
// or out-of-range port (70000) falls back to the default 81. A leading "tls:" in any case sets Tls
// and is removed; "tlsbox:5000" has no colon after "tls" and stays a plain host.
TEST(ServerPath, SplitsAtTheLastColon) {
    struct Row {
        const char *path, *host;
        int port;
        bool tls = false;
    } rows[] = {{"host:5000", "host", 5000},  {"host", "host", 81},         {"host:abc", "host", 81},
                {"10.0.0.2:1", "10.0.0.2", 1}, {"a:b:7000", "a:b", 7000}, {"host:70000", "host", 81},
                {"host:", "host", 81},
                {"tls:plant-server:8181", "plant-server", 8181, true}, {"TLS:host", "host", 81, true},
                {"tls:::1:9000", "::1", 9000, true}, {"tlsbox:5000", "tlsbox", 5000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const THostPort hp = SplitServerPath(QString::fromLatin1(row.path), 81);
        EXPECT_EQ(hp.Host, QString::fromLatin1(row.host));
        EXPECT_EQ(hp.Port, row.port);
        EXPECT_EQ(hp.Tls, row.tls);
    }
}

TEST_F(ClientTest, ConversationLoadsDefinitionsAndAppliesValues) {
    ServerProcess server;
    // The `--period` option is passed as 0.05 here, so values arrive quickly.
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.05")}));
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
    ASSERT_TRUE(WaitUntil([&] { return sink.count >= 9; }));  // three frames of three channels

    const QStringList log = LogTexts();
    const auto at = [&](const char *t) { return log.indexOf(QString::fromLatin1(t)); };
    // The connect line is the very first log entry, and each later line must follow the one before
    // it.
    EXPECT_EQ(log.value(0), QStringLiteral("Connected to 127.0.0.1:%1").arg(server.Port()));
    EXPECT_LT(0, at("Logged on"));
    EXPECT_LT(at("Logged on"), at("Type's definitions loaded"));
    EXPECT_LT(at("Type's definitions loaded"), at("Main definitions loaded"));
    // A clean conversation writes nothing above Info level.
    for (const auto &e : TStatusLog::Instance().Entries()) EXPECT_EQ(e.Level, TLogLevel::Info) << e.Text.toStdString();

    // The main window hears of the definitions once, definitions first, both with the root.
    const auto msgs = port.Messages();
    // Exactly two messages: a second load or a repeated notice would break this count.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Msg, WM_DEFINITIONS_LOADED);
    EXPECT_EQ(msgs[1].Msg, WM_SETTINGS_LOADED);
    EXPECT_EQ(msgs[0].WParam, MainWindowPort::ToW(&r.root));
    EXPECT_EQ(msgs[1].WParam, MainWindowPort::ToW(&r.root));

    EXPECT_GE(r.types.Count(), 1);
    TInUnitV4 *boiler = r.root.Units.FindInUnit(11);
    ASSERT_NE(boiler, nullptr);
    // Within 10 seconds of now, with times counted in days (86400 seconds per day), as the series
    // test's 1/1440 per minute also shows.
    EXPECT_NEAR(boiler->FindState(0)->PrevTime, Now(), 10.0 / 86400);
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.ids, (std::set<std::int32_t>{11, 12, 21}));
    }
    // Every value handed on carried a time newer than the one stored before it.
    EXPECT_EQ(sink.freshValues.load(), sink.count.load());
    EXPECT_TRUE(client->IsConnected());
}

// 1000 scanners of 16 channels from the real server: main definitions far longer than any
// other frame may be log on like the demo's, and every channel gets its values.
TEST_F(ClientTest, LargeInstallationLogsOnWithAllItsChannels) {
    QTemporaryDir dir;
    std::string error;
    ASSERT_TRUE(server::WriteGeneratedInstallation(MERVALO_RESOURCES_DIR "/demo/types.xml", 1000,
                                                   dir.path().toStdString(), error))
        << error;
    // The generated main definitions are more than four times the receive buffer, so that frame
    // must be received beyond the buffer's nominal capacity.
    ASSERT_GT(QFileInfo(dir.filePath(QStringLiteral("main.xml"))).size(), 4 * qint64{kReceiveBufferCapacity});
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--types"), dir.filePath(QStringLiteral("types.xml")),
                              QStringLiteral("--main"), dir.filePath(QStringLiteral("main.xml")),
                              QStringLiteral("--period"), QStringLiteral("0.2")},
                             false));
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    // Loading 1000 units is given a minute instead of WaitUntil's default.
    ASSERT_TRUE(WaitUntil([&] { return LoggedExactly(QStringLiteral("Main definitions loaded")); }, 60000));

    EXPECT_EQ(r.root.Units.Count(), 1000);
    int found = 0;
    // Counts units for every id from 1 to 1000 scanners times their channels. Expecting 16000
    // means each scanner contributes 16 ids, and id 16001 must not exist.
    for (std::int32_t id = 1; id <= 1000 * server::kScannerChannels; ++id) found += r.root.Units.FindInUnit(id) != nullptr;
    EXPECT_EQ(found, 16000);
    EXPECT_EQ(r.root.Units.FindInUnit(16001), nullptr);
    // All 16000 channels must deliver at least one value, not merely be defined.
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::lock_guard lock(sink.mutex);
            return sink.ids.size() == 16000;
        },
        60000));
    for (const auto &e : TStatusLog::Instance().Entries()) EXPECT_EQ(e.Level, TLogLevel::Info) << e.Text.toStdString();
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(ClientTest, ServerClosingIsLoggedAndEndsTheThread) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return LoggedExactly(QStringLiteral("Main definitions loaded")); }));
    // The test stops the server from its side; the client's thread must notice the closed socket
    // and end by itself.
    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !client->HandleThread().Running(); }));
    EXPECT_FALSE(client->IsConnected());
    // The closing is logged once, not once per failed read.
    EXPECT_EQ(LogTexts().count(QStringLiteral("Connection closed by server.")), 1);
}

TEST_F(ClientTest, RefusedLogonStaysConnectedAndSilent) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--refuse-logon")}));
    auto client = NewClient();
    client->SetRepeatPeriodMs(50);
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    // The refusal is visible as the phase the handle thread stays in.
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phLogonRefused; }));
    ASSERT_TRUE(server.WaitForOutput(QStringLiteral("log-on of terminal")));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // eight repeat periods
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(client->HandleThread().CurrentPhase(), TClientHandleThread::phLogonRefused);
    // One log-on seen by the server and nothing sent back: after a refusal the client does not try
    // again, although the repeat period of 50 ms has passed many times.
    EXPECT_EQ(server.Output().count(QStringLiteral("log-on of terminal")), 1);
    EXPECT_EQ(server.Output().count(QStringLiteral("sent")), 0);
    // The refusal is logged with its reason exactly once.
    EXPECT_TRUE(LoggedExactly(QStringLiteral("Wrong protocol version.")));
    // No types were loaded, because the conversation never got past the log-on.
    EXPECT_EQ(r.types.Count(), 0);
}

// What the logic thread does while reconnecting: a server that refuses the log-on or sends
// definitions that cannot be loaded is left, and the next connection talks from the log-on on;
// the installation loaded before stays.
TEST_F(ClientTest, AfterADisconnectTheNextConnectionTalksAfreshAndBrokenDefinitionsKeepTheInstallation) {
    ServerProcess good;
    ASSERT_TRUE(good.Start({QStringLiteral("--period"), QStringLiteral("0.05")}));
    auto client = NewClient();
    client->SetRepeatPeriodMs(200);
    ASSERT_TRUE(client->Connect(Path(good.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return client->Conversation() == TConversation::Running; }));
    // Snapshot of the ids loaded from the good server, compared after each broken connection.
    const auto installed = r.root.Units.InUnitIds(false, false);
    ASSERT_FALSE(installed.empty());

    ScriptedPeer broken;
    client->Disconnect();
    EXPECT_FALSE(client->IsConnected());
    ASSERT_TRUE(client->Connect(Path(broken.Port()), 81));
    // Right after Connect the conversation is under way but not settled.
    EXPECT_EQ(client->Conversation(), TConversation::InProgress);
    ASSERT_TRUE(broken.Accept());
    const QByteArray typesDoc = FixtureBytes("types.xml");
    // The peer answers in order: 16 zero bytes for the log-on, the fixture's types, then main
    // definitions cut off inside an element, which cannot be parsed.
    for (const std::uint8_t expected : {kFrameLogon, kFrameTypes, kFrameMainDefinitions}) {
        ASSERT_TRUE(broken.Next());
        ASSERT_EQ(broken.In().Type(), expected);
        if (expected == kFrameLogon) broken.Send(kFrameLogon, std::vector<unsigned char>(16, 0));
        if (expected == kFrameTypes) broken.Send(kFrameTypes, Payload(typesDoc));
        if (expected == kFrameMainDefinitions) {
            const std::string cut = "<MainDefinitions><Phdev id=\"1\"";
            broken.Send(kFrameMainDefinitions, std::vector<unsigned char>(cut.begin(), cut.end()));
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return client->Conversation() == TConversation::Failed; }));
    // The failed load leaves the earlier installation's ids unchanged.
    EXPECT_EQ(r.root.Units.InUnitIds(false, false), installed);

    ServerProcess refusing;
    ASSERT_TRUE(refusing.Start({QStringLiteral("--refuse-logon")}));
    client->Disconnect();
    ASSERT_TRUE(client->Connect(Path(refusing.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return client->Conversation() == TConversation::Refused; }));
    EXPECT_EQ(r.root.Units.InUnitIds(false, false), installed);

    client->Disconnect();
    ASSERT_TRUE(client->Connect(Path(good.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return client->Conversation() == TConversation::Running; }));
    // Two loads: the first and the last connection. The broken peer's definitions never counted as
    // loaded.
    EXPECT_EQ(LogTexts().count(QStringLiteral("Main definitions loaded")), 2);
}

TEST_F(ClientTest, UnansweredLogonIsRepeatedAfterThePeriod) {
    ScriptedPeer peer;
    auto client = NewClient();
    client->SetRepeatPeriodMs(150);
    const auto connectStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->Connect(Path(peer.Port()), 81));
    ASSERT_TRUE(peer.Accept());
    std::vector<std::chrono::steady_clock::time_point> seen;
    while (seen.size() < 3 && peer.Next(3000)) {
        ASSERT_EQ(peer.In().Type(), kFrameLogon);
        // A log-on without credentials is the fixed 17-byte block, as FrameClient::SendLogon
        // builds it.
        ASSERT_EQ(peer.In().Length(), 17u);
        const TVersion &v = ProgramVersion();
        // The program version is carried in the log-on: major at offset 0, build at offset 6.
        EXPECT_EQ(GetLE<std::uint16_t>(peer.In().Payload()), v.Major);
        EXPECT_EQ(GetLE<std::uint16_t>(peer.In().Payload() + 6), v.Build);
        seen.push_back(std::chrono::steady_clock::now());
    }
    // Three log-ons without any answer from the peer: the first send and two repeats.
    ASSERT_EQ(seen.size(), 3u);
    // Measured from before the first send: a late reader can only lengthen it, so a loaded
    // machine cannot make two repeats look early.
    EXPECT_GE(seen[2] - connectStarted, std::chrono::milliseconds(300));
}

TEST_F(ClientTest, AQuietConnectionLeavesTheReceiveThreadAsleepUntilARequestWakesIt) {
    ScriptedPeer peer;
    // Past log-on, nothing awaited: no time-out is due for a minute.
    auto client = SeriesClient(peer, 60000);
    TClientHandleThread &thread = client->HandleThread();
    // `Passes` counts passes through the receive loop; waiting for the first one makes the later
    // count stable.
    ASSERT_TRUE(WaitUntil([&] { return thread.Passes() >= 1; }));
    const std::uint64_t before = thread.Passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Probing the socket would have passed hundreds of times.
    EXPECT_EQ(thread.Passes(), before);

    // A request from another thread goes out without waiting for a frame or a time-out.
    Event done(Event::Reset::Manual);
    // A return of 0 means the request was accepted; `done` is signalled when it ends.
    ASSERT_EQ(thread.Series()->RequestSeries({11}, 0, 45000, 45001, &done), 0);
    EXPECT_EQ(NextSeriesRequest(peer), std::vector<std::int32_t>{11});
    // So does a stop.
    const auto stopAt = std::chrono::steady_clock::now();
    // Destroying the client stops its thread; it must wake at once instead of sleeping out the
    // 60-second period.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
    // The pending request was released when the client stopped.
    EXPECT_EQ(done.WaitFor(0), Event::WaitResult::Signaled);
}

TEST_F(ClientTest, CurrentValueFramesAreCheckedBeforeTheyAreApplied) {
    ScriptedPeer peer;
    auto client = DefinitionsClient(peer);
    ASSERT_TRUE(SendFixtureDefinitions(peer, *client));
    // The subscription follows the definitions.
    while (peer.Next(2000) && peer.In().Type() != kFrameCurrentValues) {
    }
    EXPECT_EQ(peer.In().Type(), kFrameCurrentValues);
    TInUnitV4 *boiler = r.root.Units.FindInUnit(11);
    ASSERT_NE(boiler, nullptr);

    // A frame announcing 1002 records is refused whole.
    peer.Out().Start(kFrameCurrentValues);
    peer.Out().PutU32(1002);
    for (int i = 0; i < 1002; ++i) {
        peer.Out().PutI32(11);
        peer.Out().PutDouble(45000.0);
        peer.Out().PutDouble(50.0);
        peer.Out().PutI32(0);
    }
    peer.Send();
    // A count larger than the frame holds is refused too.
    peer.Out().Start(kFrameCurrentValues);
    // Three records announced, but only 4 bytes follow.
    peer.Out().PutU32(3);
    peer.Out().PutI32(11);
    peer.Send();
    // An empty frame moves to phase 5 and changes nothing.
    peer.Send(kFrameCurrentValues, {0, 0, 0, 0});
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
    // Neither refused frame applied any record, so the boiler's previous time is still 0.
    EXPECT_EQ(sink.count.load(), 0);
    EXPECT_EQ(boiler->FindState(0)->PrevTime, 0.0);
    const QStringList log = LogTexts();
    EXPECT_EQ(log.filter(QStringLiteral("1002 records refused")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("Malformed current values")).size(), 1);

    // Records of unknown channels are skipped; known ones are evaluated against their limits.
    peer.Out().Start(kFrameCurrentValues);
    peer.Out().PutU32(3);
    // Channel 999 is not in the fixture, so only two of the three records reach the sink.
    for (auto [id, value] : {std::pair{999, 1.0}, std::pair{11, 95.0}, std::pair{12, 3.0}}) {
        peer.Out().PutI32(id);
        peer.Out().PutDouble(45000.5);
        peer.Out().PutDouble(value);
        peer.Out().PutI32(0);
    }
    peer.Send();
    ASSERT_TRUE(WaitUntil([&] { return sink.count == 2; }));
    EXPECT_EQ(boiler->GetPrevValue(0), 95.0);
    EXPECT_EQ(boiler->GetPrevStatus(0), -4);  // above MAX 90
    EXPECT_EQ(r.root.Units.FindInUnit(12)->GetPrevStatus(0), 0);
}

TEST_F(ClientTest, NonFiniteValuesAndTimesOutsideTheCalendarAreNoReadings) {
    ScriptedPeer peer;
    auto client = DefinitionsClient(peer);
    ASSERT_TRUE(SendFixtureDefinitions(peer, *client));

    struct Record {
        std::int32_t Id;
        double Time, Value;
        std::int32_t Status;
    };
    // Builds one current-values frame in the same layout: a count, then id, time, value and status
    // per record.
    auto push = [&](const std::vector<Record> &records) {
        peer.Out().Start(kFrameCurrentValues);
        peer.Out().PutU32(static_cast<std::uint32_t>(records.size()));
        for (const Record &r : records) {
            peer.Out().PutI32(r.Id);
            peer.Out().PutDouble(r.Time);
            peer.Out().PutDouble(r.Value);
            peer.Out().PutI32(r.Status);
        }
        peer.Send();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A valid value first, so that a skipped record shows as the earlier one kept.
    push({{11, 45000.25, 50, 0}, {12, 45000.25, 3, 0}, {21, 45000.25, 5, 0}});
    ASSERT_TRUE(WaitUntil([&] { return sink.count == 3; }));
    push({{11, 45000.5, nan, 0},       // not a number, "valid"
          {12, 45000.5, -inf, -3},     // beyond a limit, but no number either
          {21, 1e300, 7, 0},           // no year can show it
          {21, nan, 7, 0},
          {21, -1e300, 7, 0}});
    // Two more calls: the records of 11 and 12 are handed on as faulty answers, while the three
    // records of 21 with impossible times are not handed on.
    ASSERT_TRUE(WaitUntil([&] { return sink.count == 5; }));
    for (const std::int32_t id : {11, 12}) {
        TInUnitV4 *c = r.root.Units.FindInUnit(id);
        EXPECT_EQ(c->GetPrevStatus(0), -2) << id;  // a faulty answer: shown "???", never counted
        EXPECT_EQ(c->GetPrevValue(0), 0.0) << id;
        EXPECT_EQ(c->FindState(0)->PrevTime, 45000.5) << id;
    }
    TInUnitV4 *tank = r.root.Units.FindInUnit(21);
    // Channel 21 keeps the value and time from the first frame.
    EXPECT_EQ(tank->FindState(0)->PrevTime, 45000.25);
    EXPECT_EQ(tank->GetPrevValue(0), 5.0);
    // One more frame with an absurd time: still one line for the connection.
    push({{21, 1e300, 7, 0}, {21, 45001.0, 6, 0}});
    ASSERT_TRUE(WaitUntil([&] { return sink.count == 6; }));
    EXPECT_EQ(tank->GetPrevValue(0), 6.0);
    // However many bad times arrive on one connection, they are logged once.
    EXPECT_EQ(LogTexts().filter(QStringLiteral("outside the years 1 to 9999")).size(), 1);
    // A device error keeps its code whatever the value says.
    push({{11, 45001.0, nan, 2}});
    ASSERT_TRUE(WaitUntil([&] { return sink.count == 7; }));
    // A non-zero status from the device is kept even though the value is not a number.
    EXPECT_EQ(r.root.Units.FindInUnit(11)->GetPrevStatus(0), 2);
}

TEST_F(ClientTest, TypeDefinitionsAreTakenOnlyInTheirTurn) {
    ScriptedPeer peer;
    auto client = DefinitionsClient(peer);
    const QByteArray t = FixtureBytes("types.xml");
    QByteArray changed = t;
    // The repeated frames differ in the sensor name, so taking one of them would show in the
    // catalogue.
    changed.replace("Test sensor", "Changed sensor");
    peer.Send(kFrameTypes, Payload(t));
    // A server repeating the frame: neither piled up nor taken in place of the catalogue.
    for (int i = 0; i < 5; ++i) peer.Send(kFrameTypes, Payload(changed));
    peer.Send(kFrameMainDefinitions, Payload(FixtureBytes("main.xml")));
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phSubscribe; }));
    // One type, and its name comes from the first frame.
    EXPECT_EQ(r.types.Count(), 1);
    EXPECT_EQ(r.types.FindById(1)->Name, QStringLiteral("Test sensor"));
    // The five repeats are logged on one line.
    EXPECT_EQ(LogTexts().filter(QStringLiteral("outside their turn")).size(), 1);
}

TEST_F(ClientTest, SeriesRequestIsAnsweredIntoAFileThatReadsBack) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }));
    // The requester of the running client, which a report would use.
    auto series = ActiveSeriesRequester();
    ASSERT_NE(series, nullptr);

    Event done(Event::Reset::Manual);
    // One hour from 10:00:00 to 10:59:59 at one record per minute gives the 60 records checked
    // below.
    const TDateTime start = EncodeDateTime(2025, 3, 1, 10, 0, 0), end = EncodeDateTime(2025, 3, 1, 10, 59, 59);
    // A -1 id asks for a column with no channel behind it.
    ASSERT_EQ(series->RequestSeries({11, -1, 21}, 0, start, end, &done), 0);
    ASSERT_EQ(done.WaitFor(10000), Event::WaitResult::Signaled);
    EXPECT_TRUE(series->Result(&done).Complete);
    const QString name = series->Result(&done).FileName;
    // Answer files are written under a name starting with "~CL".
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QStringLiteral("~CL")));

    TmeasMemStream file(&r.root);
    ASSERT_TRUE(file.OpenSeriesFile(name));
    ASSERT_EQ(file.RecordCount(), 60);
    EXPECT_EQ(file.Serie().GetIds(), (std::vector<std::int32_t>{11, -1, 21}));
    EXPECT_EQ(file.Serie().Cells()[0].Channel, r.root.Units.FindInUnit(11));
    // Channel 11 as the server serves it, so SimulateChannel recomputes exactly what the server
    // sent for each record.
    const server::TServedChannel boiler{11, 10, 90, {}};
    int present = 0;
    for (std::int64_t i = 0; i < file.RecordCount(); ++i) {
        ASSERT_EQ(file.ReadRecord(i), 0);
        const auto &cell = file.Serie().Cells()[0];
        EXPECT_NEAR(cell.Time, start + i / 1440.0, 1e-9);
        const auto sim = server::SimulateChannel(boiler, server::ToMilliseconds(cell.Time));
        // A cell is present exactly when the simulated status is not -1.
        EXPECT_EQ(cell.Present != 0, sim.Status != -1);
        if (cell.Present) {
            ++present;
            EXPECT_EQ(cell.Value, sim.Value);
        }
        // The -1 column is never present.
        EXPECT_EQ(file.Serie().Cells()[1].Present, 0);
    }
    // Most of the 60 minutes must carry a value.
    EXPECT_GT(present, 50);
    QFile::remove(name);

    // The report builds its request from channels; a missing channel is a column of -1.
    TmeasSerie columns(&r.root);
    // A null channel becomes a -1 column, and the order of the channels is kept.
    columns.SetColumnsFromChannels({r.root.Units.FindInUnit(21), nullptr, r.root.Units.FindInUnit(11)});
    EXPECT_EQ(columns.GetIds(), (std::vector<std::int32_t>{21, -1, 11}));

    // More identifiers than one request carries are refused at once.
    Event never(Event::Reset::Manual);
    // A refused request returns -1 and is logged with its size.
    EXPECT_EQ(series->RequestSeries(std::vector<std::int32_t>(1001, 11), 0, start, end, &never), -1);
    EXPECT_EQ(LogTexts().filter(QStringLiteral("1001 channels refused")).size(), 1);
}

TEST_F(ClientTest, NewSeriesRequestRestartsTheFileAndDropsTheOldAnswer) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    auto series = ActiveSeriesRequester();
    Event first(Event::Reset::Manual), second(Event::Reset::Manual);
    const TDateTime day = EncodeDate(2025, 3, 1);
    // Thirty days at one record per minute, both ends included: 30 * 1440 + 1 = 43201.
    ASSERT_EQ(series->RequestSeries({11, 12, 21}, 0, day, day + 30, &first), 0);  // 43201 records, many parts
    // The second request is made only once the first answer is being received.
    ASSERT_TRUE(WaitUntil([&] { return client->HandleThread().Series()->Answering(); }));
    // One hour, both ends included: 60 + 1 = 61 records.
    ASSERT_EQ(series->RequestSeries({21}, 0, day, day + 1.0 / 24, &second), 0);
    // Replacing a request signals the first event, with an incomplete result.
    EXPECT_EQ(first.WaitFor(10000), Event::WaitResult::Signaled);  // the replaced requester is released
    EXPECT_FALSE(series->Result(&first).Complete);
    ASSERT_EQ(second.WaitFor(20000), Event::WaitResult::Signaled);
    const TSeriesResult result = series->Result(&second);
    EXPECT_TRUE(result.Complete);

    TmeasMemStream file;
    ASSERT_TRUE(file.OpenSeriesFile(result.FileName));
    EXPECT_EQ(file.ChannelIds(), (std::vector<std::int32_t>{21}));
    EXPECT_EQ(file.RecordCount(), 61);
    // 16 bytes of header for one id plus 61 records of 8 + 24 bytes each.
    EXPECT_EQ(QFileInfo(result.FileName).size(), 16 + 61 * 32);
    QFile::remove(result.FileName);
}

TEST_F(ClientTest, ReplacedSeriesRequestWhoseAnswerNeverComesLetsTheNewestThrough) {
    const std::vector<std::int32_t> oldIds{11}, newIds{12, 21};
    const std::vector<double> oldValues{1, 2}, newValues{7, 8, 9};
    struct Case {
        const char *name;
        bool oldAnswerComesLate;  // ahead of the newest one, once that request went out
    } cases[] = {{"old answer never comes", false}, {"old answer comes after the newest request", true}};
    // Each case uses its own peer and client, so nothing carries over between cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        auto client = SeriesClient(peer, 200);
        auto series = client->HandleThread().Series();
        Event first(Event::Reset::Manual), second(Event::Reset::Manual);
        ASSERT_EQ(series->RequestSeries(oldIds, 0, 45000, 45001, &first), 0);
        // The peer reads the request and never answers it.
        ASSERT_EQ(NextSeriesRequest(peer), oldIds);  // and left unanswered
        ASSERT_EQ(series->RequestSeries(newIds, 0, 45000, 45002, &second), 0);
        ASSERT_EQ(first.WaitFor(5000), Event::WaitResult::Signaled);
        EXPECT_FALSE(series->Result(&first).Complete);

        ASSERT_EQ(NextSeriesRequest(peer), newIds);
        // In the late case the old answer arrives complete before the new one and must be dropped,
        // not taken as the newest.
        if (c.oldAnswerComesLate) {
            const auto late = SeriesAnswerBytes(oldIds, oldValues);
            SendSeriesParts(peer, late, 0, late.size(), true);
        }
        const auto answer = SeriesAnswerBytes(newIds, newValues);
        SendSeriesParts(peer, answer, 0, answer.size(), true);
        ASSERT_EQ(second.WaitFor(5000), Event::WaitResult::Signaled);
        ExpectSeriesFile(series->Result(&second), newIds, newValues);
    }
}

TEST_F(ClientTest, SeriesAnswerThatFailsIsSkippedToItsEnd) {
    const std::vector<std::int32_t> oldIds{11}, newIds{12, 21};
    // One id and three values: a 16-byte header and three 32-byte records, 112 bytes in all.
    const auto old = SeriesAnswerBytes(oldIds, {1, 2, 3});
    const auto answer = SeriesAnswerBytes(newIds, {7, 8});
    struct Case {
        const char *name;
        std::function<void(ScriptedPeer &)> fail;  // sends the part at which the answer fails
    } cases[] = {
        {"part shorter than its own header", [](ScriptedPeer &p) { p.Send(kFrameSeriesPart, {0, 1, 0}); }},
        {"part announcing more data than it holds",
         [](ScriptedPeer &p) { p.Send(kFrameSeriesPart, {0, 100, 0, 0, 0, 1, 2, 3}); }},
        {"series file that cannot be written",
         [&](ScriptedPeer &p) {
             // Header and ids fit, the first record does not.
             FileSizeLimit limit(20);
             // 48 bytes are the 16-byte header plus the first 32-byte record. The 20-byte limit
             // lets the header be written but not the record.
             SendSeriesParts(p, old, 0, 48, false);
             // The limit holds until the receive thread has met it.
             ASSERT_TRUE(WaitUntil([] { return !LogTexts().filter(QStringLiteral("could not be written")).isEmpty(); }));
         }},
    };
    // The log is cleared for each case, because the file-size case waits for its own log line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStatusLog::Instance().Clear();
        ScriptedPeer peer;
        auto client = SeriesClient(peer, 60000);  // never given up: the answer goes on after the failure
        auto series = client->HandleThread().Series();
        Event first(Event::Reset::Manual), second(Event::Reset::Manual);
        ASSERT_EQ(series->RequestSeries(oldIds, 0, 45000, 45001, &first), 0);
        ASSERT_EQ(NextSeriesRequest(peer), oldIds);
        c.fail(peer);
        ASSERT_EQ(first.WaitFor(5000), Event::WaitResult::Signaled);
        // A failed answer releases its requester with an incomplete result and no file.
        EXPECT_EQ(series->Result(&first).Complete, false);
        EXPECT_TRUE(series->Result(&first).FileName.isEmpty());

        // The rest of the failed answer still comes, and must not become the newest answer.
        ASSERT_EQ(series->RequestSeries(newIds, 0, 45000, 45002, &second), 0);
        // The rest of the failed answer follows bytes 48 to 112, flagged last, before the peer
        // reads the new request.
        SendSeriesParts(peer, old, 48, old.size(), true);
        ASSERT_EQ(NextSeriesRequest(peer), newIds);
        SendSeriesParts(peer, answer, 0, answer.size(), true);
        ASSERT_EQ(second.WaitFor(5000), Event::WaitResult::Signaled);
        ExpectSeriesFile(series->Result(&second), newIds, {7, 8});
    }
}

TEST_F(ClientTest, DestroyingTheClientEndsTheReceiveThreadWhileValuesPour) {
    ServerProcess server;
    // A period of 0 makes the server send values without pause.
    ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0")}));
    auto client = NewClient();
    ASSERT_TRUE(client->Connect(Path(server.Port()), 81));
    // More than 1000 values prove the flood is under way before the client is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return sink.count > 1000; }));
    auto series = ActiveSeriesRequester();
    Event pending(Event::Reset::Manual);
    series->RequestSeries({11}, 0, 45000, 45001, &pending);
    {
        // A requester that gave up is never signalled after it withdrew its event.
        Event gaveUp(Event::Reset::Manual);
        series->RequestSeries({12}, 0, 45000, 45001, &gaveUp);
        series->Withdraw(&gaveUp);
    }
    series->RequestSeries({11}, 0, 45000, 45001, &pending);
    client.reset();  // must neither hang nor touch freed memory
    // Once the client is gone, no requester is active.
    EXPECT_EQ(ActiveSeriesRequester(), nullptr);
    EXPECT_TRUE(pending.IsSet());
    // The requester refuses requests once its client has been destroyed.
    EXPECT_EQ(series->RequestSeries({11}, 0, 45000, 45001, &pending), -1);
    // Closing from the client's side is not logged as the server closing.
    EXPECT_FALSE(LoggedExactly(QStringLiteral("Connection closed by server.")));
}

// A port on loopback that nothing listens on: bound, then closed again.
int ClosedLoopbackPort() {
    // Returns 0 when nothing could be bound, which the tests reject. Otherwise the port was handed
    // out by the system and nothing listens on it after Close.
    TTcpListener listener;
    if (listener.Listen("127.0.0.1", 0) != 0) return 0;
    const int port = listener.Port();
    listener.Close();
    return port;
}

TEST_F(ClientTest, AFailedConnectionNamesTheAddressAndTheReason) {
    const int closed = ClosedLoopbackPort();
    ASSERT_GT(closed, 0);
    struct Case {
        QString path;
        QString text;
    };
    // A refused connection gets a hint; a host without a port is shown with the default 81; an
    // empty host is named as missing; an IPv6 host is shown in brackets.
    const std::vector<Case> cases{
        {QStringLiteral("127.0.0.1:%1").arg(closed),
         QStringLiteral("Cannot connect to 127.0.0.1:%1: connection refused (is the server running?)").arg(closed)},
        {QStringLiteral("no.such.host.invalid"), QStringLiteral("Cannot connect to no.such.host.invalid:81: host name not found")},
        {QStringLiteral(":%1").arg(closed), QStringLiteral("Cannot connect to :%1: no host name given").arg(closed)},
        {QStringLiteral("::1:%1").arg(closed),
         QStringLiteral("Cannot connect to [::1]:%1: connection refused (is the server running?)").arg(closed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto client = NewClient();
        // Connect fails synchronously, and the reason is available right after.
        EXPECT_FALSE(client->Connect(c.path, 81));
        EXPECT_EQ(client->ConnectError(), c.text);
        EXPECT_TRUE(LoggedExactly(c.text));
    }
    // The same failure again is counted on its line.
    auto client = NewClient();
    // The log was not cleared since the first case, so this second failure with the same text is
    // the second occurrence.
    EXPECT_FALSE(client->Connect(cases[0].path, 81));
    const auto entries = TStatusLog::Instance().Entries();
    // The repeat is folded into the first line with its count, leaving exactly one such line.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [&](const TLogEntry &e) { return LogLineText(e) == cases[0].text + QStringLiteral(" (repeated 2 times)"); }),
              1);
}

TEST_F(ClientTest, TheLogonFormsErrorBoxSaysWhyTheServerCouldNotBeReached) {
    const int closed = ClosedLoopbackPort();
    ASSERT_GT(closed, 0);
    ScriptedUserDialogs dialogs;
    dialogs.QueuePath(QStringLiteral("127.0.0.1:%1").arg(closed));
    TLogicFactories f;
    f.CreateRoot = [](TcmdParms &) {
        // The aliasing constructor returns a pointer to `root` that owns the whole Root, so
        // `types` lives as long as `root` does.
        auto holder = std::make_shared<Root>();
        return std::shared_ptr<TMainDBParamsV4>(holder, &holder->root);
    };
    f.CreateTcpClient = [this](TMainDBParamsV4 *root) { return std::make_unique<TtcpClient>(root, &port, &hub); };
    TLogicObj logic(port, dialogs, f, {});
    // A 5 ms idle tick keeps the logic thread's waits short in tests.
    logic.SetIdleTickMs(5);
    logic.Start();
    // The form comes again after the box; an empty queue cancels it and the terminal ends.
    ASSERT_TRUE(logic.Wait(20000));
    const auto boxes = dialogs.Boxes();
    // Exactly one box: the failed connection is reported once, before the form comes back.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error !!"));
    const QString text = QStringLiteral("Cannot connect to 127.0.0.1:%1: connection refused (is the server running?)").arg(closed);
    EXPECT_EQ(boxes[0].Text, text);
    // The reason shown in the box is also logged once.
    EXPECT_EQ(LogTexts().count(text), 1);
}

TEST_F(ClientTest, LogicThreadConnectsAndShowsOneBoxWhenTheServerGoes) {
    // The terminal as it was before it learned to reconnect.
    Settings::user().setValue(QLatin1String(kReconnectSetting), false);
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    ScriptedUserDialogs dialogs;
    dialogs.QueuePath(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    TLogicFactories f;
    f.CreateRoot = [](TcmdParms &) {
        auto holder = std::make_shared<Root>();
        return std::shared_ptr<TMainDBParamsV4>(holder, &holder->root);
    };
    f.CreateTcpClient = [this](TMainDBParamsV4 *root) { return std::make_unique<TtcpClient>(root, &port, &hub); };
    TLogicObj logic(port, dialogs, f, {});
    logic.SetIdleTickMs(5);
    logic.Start();
    // The logic thread reaches stIdle only after the queued path has been connected.
    ASSERT_TRUE(WaitUntil([&] { return logic.State() == TLogicObj::stIdle; }));
    ASSERT_TRUE(WaitUntil([&] { return sink.count > 0; }));
    EXPECT_EQ(LogTexts().count(QStringLiteral("Connected to 127.0.0.1:%1").arg(server.Port())), 1);
    server.Stop();
    // With reconnection off, the server's stop ends the logic thread.
    ASSERT_TRUE(logic.Wait(10000));
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // A lost connection uses the caption "Error", not the "Error !!" of the log-on form's box.
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Connection closed by server."));
}
