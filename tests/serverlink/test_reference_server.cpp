// The reference server, spoken to frame by frame over loopback.

#include "FrameClient.h"
#include "support/ServerProcess.h"
#include "Installation.h"
#include "ServerOptions.h"
#include "Simulation.h"

#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/MeasMemStream.h"
#include "serverlink/TcpConnection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <numeric>
#include <set>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// A FrameClient on the server's port that can also send raw bytes through Conn() and that builds
// and collects series frames itself; the constructor only checks the connection and sends nothing,
// so each test decides whether to log on.
class RawClient : public FrameClient {
public:
    explicit RawClient(std::uint16_t port) : FrameClient(port, 65536) { EXPECT_TRUE(Connected()); }
    // Copies the payload of the frame last received into a vector, so a whole answer can be
    // compared with a file's text.
    std::vector<unsigned char> Payload() const { return {in_.Payload(), in_.Payload() + in_.Length()}; }
    TTcpConnection &Conn() { return conn_; }
    // Request layout, little-endian: start time at 0, end time at 8, one byte at 16, the id count
    // at 17, then one int32 per id from 21; four ids make 21 + 16 = 37 bytes.
    void SendSeriesRequest(double start, double end, const std::vector<std::int32_t> &ids) {
        std::vector<unsigned char> p(21 + 4 * ids.size());
        PutLE(p.data(), start);
        PutLE(p.data() + 8, end);
        // The byte at 16 is always sent as zero here.
        p[16] = 0;
        PutLE<std::uint32_t>(p.data() + 17, static_cast<std::uint32_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) PutLE(p.data() + 21 + 4 * i, ids[i]);
        Send(kFrameSeriesRequest, p);
    }
    // Collects type-6 parts until the last one; returns the file's bytes.
    std::vector<unsigned char> ReceiveSeries(int *parts = nullptr) {
        // Each part is a flag byte, a uint32 byte count at 1 and that many file bytes from 5; the
        // parts are joined in arrival order into one file.
        std::vector<unsigned char> file;
        int n = 0;
        // The loop also ends when no part arrives within 20000, so a stalled answer returns what
        // came so far, and the callers' size checks then fail.
        while (Next(kFrameSeriesPart, 20000)) {
            ++n;
            // A part must stay within 500000 bytes, the bound the large-series test relies on.
            EXPECT_LE(in_.Length(), 500000u);
            const std::uint32_t count = GetLE<std::uint32_t>(in_.Payload() + 1);
            // The count must fill the frame exactly: a 5-byte head plus count bytes, with nothing
            // after them.
            EXPECT_EQ(count + 5, in_.Length());
            file.insert(file.end(), in_.Payload() + 5, in_.Payload() + 5 + count);
            // A nonzero first byte marks the last part of the file.
            if (in_.Payload()[0] != 0) break;
        }
        if (parts) *parts = n;
        return file;
    }
};

// 17 bytes: uint16 4 at 0, uint16 2 at 2, and zeros after them.
std::vector<unsigned char> LogonPayload() {
    std::vector<unsigned char> p(17, 0);
    PutLE<std::uint16_t>(p.data(), 4);
    PutLE<std::uint16_t>(p.data() + 2, 2);
    return p;
}

// On a failed open the test is marked failed, and the empty text that comes back makes the later
// comparison fail as well.
std::string FileText(const char *name) {
    QFile f(FixtureFile(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

// Every test of this fixture gets its own server, started with --period 0.05; if it does not
// start, SetUp's ASSERT stops the test before a client is made.
class ReferenceServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start({QStringLiteral("--period"), QStringLiteral("0.05")})); }
    ServerProcess server;
};

}  // namespace

// The client logs on, asks for types, then main definitions, then current values, and each request
// is answered by a frame of the same type.
TEST_F(ReferenceServerTest, AnswersTheConversationInOrder) {
    RawClient c(server.Port());
    c.Send(kFrameLogon, LogonPayload());
    ASSERT_TRUE(c.Next(kFrameLogon));
    ASSERT_GE(c.In().Length(), 16u);
    // The int32 fields at 8 and 12 are both zero here, while the server started with
    // --refuse-logon sets at least one of them.
    EXPECT_EQ(GetLE<std::int32_t>(c.In().Payload() + 8), 0);
    EXPECT_EQ(GetLE<std::int32_t>(c.In().Payload() + 12), 0);

    c.Send(kFrameTypes);
    ASSERT_TRUE(c.Next(kFrameTypes));
    auto p = c.Payload();
    // The types answer is the fixture's types.xml byte for byte, with no frame header left in the
    // payload.
    EXPECT_EQ(std::string(p.begin(), p.end()), FileText("types.xml"));

    c.Send(kFrameMainDefinitions);
    ASSERT_TRUE(c.Next(kFrameMainDefinitions));
    p = c.Payload();
    EXPECT_EQ(std::string(p.begin(), p.end()), FileText("main.xml"));

    c.Send(kFrameCurrentValues);
    // Taken after the request, so every pushed record's time must lie within 10 s of it; TDateTime
    // counts days, so 10.0 / 86400 is ten seconds.
    const TDateTime before = Now();
    for (int frame = 0; frame < 3; ++frame) {  // pushed again and again without a new request
        ASSERT_TRUE(c.Next(kFrameCurrentValues));
        const unsigned char *q = c.In().Payload();
        const std::uint32_t n = GetLE<std::uint32_t>(q);
        // A uint32 count followed by 24-byte records, int32 id at 0 and time at 4; three channels
        // make 4 + 72 = 76 bytes.
        ASSERT_EQ(c.In().Length(), 4 + 24 * n);
        std::set<std::int32_t> ids;
        for (std::uint32_t i = 0; i < n; ++i) {
            ids.insert(GetLE<std::int32_t>(q + 4 + 24 * i));
            EXPECT_NEAR(GetLE<double>(q + 4 + 24 * i + 4), before, 10.0 / 86400);
        }
        // Live channels only: not the deleted channel 22 nor those of the deleted unit 3.
        EXPECT_EQ(ids, (std::set<std::int32_t>{11, 12, 21}));
    }
    // The server writes "subscribed" to its output once the client has asked for current values.
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("subscribed")));
}

// Starts its own server rather than using the fixture, because it needs --refuse-logon.
TEST(ReferenceServer, RefusesLogonWhenAsked) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--refuse-logon")}));
    RawClient c(server.Port());
    c.Send(kFrameLogon, LogonPayload());
    ASSERT_TRUE(c.Next(kFrameLogon));
    // The two fields are ORed, so the test passes when either one of them is nonzero.
    EXPECT_NE(GetLE<std::int32_t>(c.In().Payload() + 8) | GetLE<std::int32_t>(c.In().Payload() + 12), 0);
}

TEST_F(ReferenceServerTest, SeriesAnswerIsASeriesFileAtTheMeasurementInterval) {
    RawClient c(server.Port());
    // The start lies 30 s past a whole minute; the first record is expected at 10:01, and the end,
    // 11:00, is the last one.
    const TDateTime start = EncodeDateTime(2025, 3, 1, 10, 0, 30);
    const TDateTime end = EncodeDateTime(2025, 3, 1, 11, 0, 0);
    // The ids include -1 and an unknown 999; the file must keep all four columns, in the order
    // they were asked for.
    c.SendSeriesRequest(start, end, {11, -1, 21, 999});
    const auto file = c.ReceiveSeries();
    ASSERT_FALSE(file.empty());

    // The answer is written to disk because TmeasMemStream reads series only from a named file.
    const QString path = FreshDir(QStringLiteral("srv")) + QStringLiteral("/answer");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(file.data()), static_cast<qint64>(file.size()));
    f.close();
    TmeasMemStream s;
    ASSERT_TRUE(s.OpenSeriesFile(path));
    EXPECT_EQ(s.ChannelIds(), (std::vector<std::int32_t>{11, -1, 21, 999}));
    ASSERT_EQ(s.RecordCount(), 60);  // 10:01 .. 11:00 every 60 s
    TDateTime t0 = 0, t59 = 0;
    s.ReadTime(0, t0);
    s.ReadTime(59, t59);
    EXPECT_NEAR(t0, EncodeDateTime(2025, 3, 1, 10, 1, 0), 1e-9);
    EXPECT_NEAR(t59, end, 1e-9);
    // Columns 1 and 3, the -1 and 999 ids, must read as absent (return 1) in every one of the 60
    // records.
    for (std::int64_t i = 0; i < s.RecordCount(); ++i) {
        std::int32_t status;
        double value;
        TInUnitV4 *ch;
        EXPECT_EQ(s.ReadValue(i, 1, status, value, ch), 1);  // no channel, no value
        EXPECT_EQ(s.ReadValue(i, 3, status, value, ch), 1);  // unknown id, no value
    }

    // The same range asked again gives the same bytes.
    c.SendSeriesRequest(start, end, {11, -1, 21, 999});
    // A second identical request must produce the same bytes, so the simulated values depend only
    // on the range and the ids.
    EXPECT_EQ(c.ReceiveSeries(), file);
}

TEST_F(ReferenceServerTest, LargeSeriesComesInPartsThatFitTheReceiveBuffer) {
    RawClient c(server.Port());
    const TDateTime start = EncodeDate(2025, 1, 1);
    // Seven days at 60 s, both ends included: 7 × 1440 + 1 = 10081 records; three items make 8 + 3
    // × 24 = 80 bytes per record.
    c.SendSeriesRequest(start, start + 7, {11, 12, 21});  // 10081 records of 80 bytes
    int parts = 0;
    const auto file = c.ReceiveSeries(&parts);
    // The header is 12 bytes plus 4 per id, 24 for three ids, so 24 + 806480 = 806504 bytes, more
    // than one part's 500000, hence two parts.
    EXPECT_EQ(file.size(), 24u + 10081u * 80u);
    EXPECT_EQ(parts, 2);
}

TEST_F(ReferenceServerTest, BadClientsDisturbOnlyThemselves) {
    // This client stays connected while the others misbehave and must still get its logon answer
    // at the end.
    RawClient good(server.Port());
    {
        RawClient strange(server.Port());
        strange.Send(99, {1, 2, 3});  // unknown type: ignored, the connection stays
        strange.Send(kFrameLogon, LogonPayload());
        EXPECT_TRUE(strange.Next(kFrameLogon));
    }
    {
        RawClient greedy(server.Port());
        std::vector<unsigned char> header(5);
        header[0] = kFrameSeriesRequest;
        PutLE<std::uint32_t>(header.data() + 1, 50u * 1024 * 1024);
        // Only the 5-byte header goes out, claiming a 50 MiB payload, without going through Send.
        greedy.Conn().Write(header.data(), header.size());  // a frame longer than the server takes
        // Rather than answering, the server drops this client; no logon frame comes and the
        // connection is down.
        EXPECT_FALSE(greedy.Next(kFrameLogon, 3000));
        EXPECT_FALSE(greedy.Conn().Connected());
    }
    {
        // A client that asks for a long series and leaves in the middle of the answer.
        RawClient leaving(server.Port());
        // A whole year of data; after its first part the block ends and the client is destroyed in
        // the middle of the answer.
        leaving.SendSeriesRequest(EncodeDate(2020, 1, 1), EncodeDate(2021, 1, 1), {11, 12, 21});
        ASSERT_TRUE(leaving.Next(kFrameSeriesPart));
    }
    good.Send(kFrameLogon, LogonPayload());
    EXPECT_TRUE(good.Next(kFrameLogon));
    // The server reports the abandoned answer in its output; the long wait leaves time for it to
    // notice the closed connection.
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("abandoned"), 20000));
}

// Runs the binary directly, with stdout and stderr merged: it must exit nonzero and name both the
// bad option and its usage.
TEST(ReferenceServer, RefusesUnknownOptionsWithUsage) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_server"), {QStringLiteral("--colour")});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_NE(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_TRUE(out.contains(QStringLiteral("--colour")));
    EXPECT_TRUE(out.contains(QStringLiteral("Usage")));
}

// Every 10 s of one day, 8640 instants, each simulated twice; equal results show the value depends
// only on the channel and the instant.
TEST(Simulation, SameInstantSameValueAndAllKindsOfStates) {
    server::TServedChannel ch{7, 10, 90, {}};
    const std::int64_t day = server::ToMilliseconds(EncodeDate(2025, 6, 1));
    int noAnswer = 0, deviceError = 0, above = 0, below = 0, inside = 0;
    for (std::int64_t s = 0; s < 86400; s += 10) {
        const auto a = server::SimulateChannel(ch, day + s * 1000);
        const auto b = server::SimulateChannel(ch, day + s * 1000);
        ASSERT_EQ(a.Value, b.Value);
        ASSERT_EQ(a.Status, b.Status);
        // Status -1 counts as no answer and a positive status as a device error; otherwise the
        // value is compared with Max and Min.
        if (a.Status == -1) ++noAnswer;
        else if (a.Status > 0) ++deviceError;
        else if (a.Value > ch.Max) ++above;
        else if (a.Value < ch.Min) ++below;
        else ++inside;
    }
    EXPECT_GT(noAnswer, 0);
    EXPECT_GT(deviceError, 0);
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    // More than 8000 of the 8640 samples must be within range, so the other states stay rare.
    EXPECT_GT(inside, 8000);

    // Device errors are the codes the channel's type describes.
    server::TServedChannel typed{7, 10, 90, {4, 9}};
    std::set<std::int32_t> codes;
    for (std::int64_t s = 0; s < 86400; s += 10) {
        const auto a = server::SimulateChannel(typed, day + s * 1000);
        if (a.Status > 0) codes.insert(a.Status);
    }
    EXPECT_EQ(codes, (std::set<std::int32_t>{4, 9}));
}

TEST(Simulation, DemoCountersRiseAndTemperaturesFollowTheDayAndTheSeason) {
    server::TServerInstallation demo;
    std::string error;
    ASSERT_TRUE(server::LoadInstallation(MERVALO_RESOURCES_DIR "/demo/types.xml", MERVALO_RESOURCES_DIR "/demo/main.xml",
                                         demo, error))
        << error;
    // A missing id gives a default channel, so the Signal check fails instead of a null pointer
    // being dereferenced.
    const auto channel = [&](std::int32_t id) {
        const server::TServedChannel *c = demo.Find(id);
        return c ? *c : server::TServedChannel{};
    };
    // Counters: burner hours (4), energy import (20, 27), balance (21), reactive energy (22).
    struct Counter {
        std::int32_t Id;
        double MaxPerHour;  // what such a meter can add in an hour
    } counters[] = {{4, 1}, {20, 500}, {21, 500}, {22, 150}, {27, 500}};
    for (const Counter &k : counters) {
        SCOPED_TRACE(k.Id);
        const server::TServedChannel c = channel(k.Id);
        ASSERT_EQ(c.Signal, server::TSignalKind::Counter);
        const std::int64_t from = server::ToMilliseconds(EncodeDate(2025, 12, 1));
        double last = -1, first = -1;
        // 2881 minutes starting 1 December; readings with a nonzero status are skipped.
        for (std::int64_t m = 0; m <= 2 * 24 * 60; ++m) {  // two days, minute by minute
            const server::TSample s = server::SimulateChannel(c, from + m * 60000);
            if (s.Status != 0) continue;  // no answer or a device error: no reading
            if (first < 0) first = s.Value;
            EXPECT_GE(s.Value, last) << "minute " << m;
            // On the first reading last is -1, so the step is measured from first and is 0; after
            // that each reading must rise by no more than MaxPerHour over the reading before it.
            EXPECT_LE(s.Value - std::max(last, first), k.MaxPerHour) << "minute " << m;
            last = s.Value;
            EXPECT_LE(s.Value, c.Max);
        }
        EXPECT_GT(last, first);  // it ran
    }

    // The outdoor temperature (7): a winter in December, a summer in July, warmer afternoons.
    const server::TServedChannel outdoor = channel(7);
    EXPECT_EQ(outdoor.Signal, server::TSignalKind::OutdoorTemperature);
    // One sample per day, days 1 to 28, at the given hour; samples without a reading are left out.
    const auto temperatures = [&](int year, int month, int hour) {
        std::vector<double> out;
        for (int day = 1; day <= 28; ++day) {
            const auto s = server::SimulateChannel(outdoor, server::ToMilliseconds(EncodeDateTime(year, month, day, hour, 0, 0)));
            if (s.Status == 0) out.push_back(s.Value);
        }
        return out;
    };
    const auto mean = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    // Three years, so the seasons hold in years other than the current one.
    for (int year : {2025, 2026, 2031}) {
        const std::vector<double> decemberNoon = temperatures(year, 12, 14), decemberNight = temperatures(year, 12, 3);
        const std::vector<double> julyNoon = temperatures(year, 7, 14);
        for (double t : decemberNoon) EXPECT_LT(t, 16);
        for (double t : julyNoon) EXPECT_GT(t, 8);
        for (double t : julyNoon) EXPECT_LT(t, 40);
        // December nights at 03:00 must average more than 3 degrees below December afternoons at
        // 14:00, and July afternoons more than 10 degrees above them.
        EXPECT_LT(mean(decemberNight) + 3, mean(decemberNoon));
        EXPECT_LT(mean(decemberNoon) + 10, mean(julyNoon));
    }
    // Plant temperatures ask for more heat in winter: the boiler's supply (1).
    EXPECT_EQ(channel(1).Signal, server::TSignalKind::Temperature);
    const server::TServedChannel supply = channel(1);
    // The supply at 06:00 for days 1 to 28 of a month in 2026; January's mean must be more than 10
    // above July's.
    const auto monthMean = [&](int month) {
        std::vector<double> values;
        for (int day = 1; day <= 28; ++day) {
            const auto s = server::SimulateChannel(supply, server::ToMilliseconds(EncodeDateTime(2026, month, day, 6, 0, 0)));
            if (s.Status == 0) values.push_back(s.Value);
        }
        return mean(values);
    };
    EXPECT_GT(monthMean(1), monthMean(7) + 10);
}

TEST(ServerOptions, ParsesTheCommandLine) {
    using server::ParseServerOptions;
    using server::TServerOptions;
    struct Row {
        std::vector<std::string> args;
        bool ok;
    } rows[] = {
        {{}, true},
        {{"--port", "8181", "--period", "0.25", "--refuse-logon", "--types", "t.xml", "--main", "m.xml"}, true},
        {{"--period", "0"}, true},
        {{"--port", "65536"}, false},
        {{"--port", "81x"}, false},
        {{"--port"}, false},
        {{"--period", "-1"}, false},
        {{"--period", "nan"}, false},
        {{"--colour", "red"}, false},
        {{"extra"}, false},
    };
    for (const Row &row : rows) {
        TServerOptions o;
        std::string error;
        // The first argument labels a failing row; success and an empty error message must go
        // together in every row.
        EXPECT_EQ(ParseServerOptions(row.args, o, error), row.ok) << (row.args.empty() ? "" : row.args[0]);
        EXPECT_EQ(error.empty(), row.ok);
    }
    TServerOptions o;
    std::string error;
    ASSERT_TRUE(ParseServerOptions(rows[1].args, o, error));
    EXPECT_EQ(o.Port, 8181);
    EXPECT_EQ(o.PeriodSeconds, 0.25);
    EXPECT_TRUE(o.RefuseLogon);
    EXPECT_EQ(o.TypesFile, "t.xml");
    EXPECT_EQ(o.MainFile, "m.xml");
    // An options object that has not been parsed holds the defaults: port 81 and a period of 1 s.
    TServerOptions defaults;
    EXPECT_EQ(defaults.Port, 81);
    EXPECT_EQ(defaults.PeriodSeconds, 1.0);
}

// The service's configuration file: one option a line as on the command line, read where
// --config stands, so what follows it on the command line wins.
TEST(ServerOptions, ConfigFileLinesAreOptionsInTheirPlace) {
    using server::ParseServerOptions;
    using server::TServerOptions;
    const QString dir = FreshDir(QStringLiteral("server-config"));
    // Always rewrites the same server.conf, so every row below reuses the path in conf.
    const auto write = [&](const char *text) {
        QFile f(dir + QStringLiteral("/server.conf"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return QString(dir + QStringLiteral("/server.conf")).toStdString();
    };
    // Comment lines, a blank line, spaces, a tab and a CRLF ending; the --main value keeps its
    // inner space and loses only the outer whitespace.
    const std::string conf = write("# the plant\n\n  --port 8181  \n\t--main /srv/plant one/main.xml\r\n"
                                   "#--period 5\n--refuse-logon\n--bases /var/lib/mervalo\n");
    TServerOptions o;
    std::string error;
    // --port 99 comes before --config, so the file's 8181 wins; --bases /tmp/b comes after it and
    // replaces the file's directory.
    ASSERT_TRUE(ParseServerOptions({"--port", "99", "--config", conf, "--bases", "/tmp/b"}, o, error)) << error;
    EXPECT_EQ(o.Port, 8181);  // the file came after
    EXPECT_EQ(o.MainFile, "/srv/plant one/main.xml");
    // "#--period 5" is a comment, so the period keeps its default.
    EXPECT_EQ(o.PeriodSeconds, 1.0);
    EXPECT_TRUE(o.RefuseLogon);
    EXPECT_EQ(o.BasesDir, "/tmp/b");  // the command line came after

    // Errors found on a line are prefixed with the file path and line number; the --backfill-days
    // check comes after all options are read and carries no prefix.
    struct Row {
        const char *text;
        std::string error;
    } rows[] = {
        {"--port 81\n--port 99999\n", conf + ":2: bad port: 99999"},
        {"# fine\nport 81\n", conf + ":2: not an option: port 81"},
        {"--config other.conf\n", conf + ":1: --config cannot be used inside a configuration file"},
        {"--types\n", conf + ":1: missing value for --types"},
        {"--refuse-logon yes\n", conf + ":1: unknown option: yes"},
        {"--backfill-days 2\n", "--backfill-days needs --bases (and no --line)"},
    };
    for (const Row &row : rows) {
        write(row.text);
        TServerOptions bad;
        std::string why;
        EXPECT_FALSE(ParseServerOptions({"--config", conf}, bad, why)) << row.text;
        EXPECT_EQ(why, row.error);
    }
    TServerOptions missing;
    EXPECT_FALSE(ParseServerOptions({"--config", conf + ".none"}, missing, error));
    EXPECT_EQ(error, "cannot read the configuration file " + conf + ".none");
    // A directory gives the same message as a missing file.
    EXPECT_FALSE(ParseServerOptions({"--config", dir.toStdString()}, missing, error));
    EXPECT_EQ(error, "cannot read the configuration file " + dir.toStdString());
}
