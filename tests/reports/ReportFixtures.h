#pragma once
// Report tests: the installation of tests/fixtures/reports, a terminal client against the
// reference server or against a scripted peer, series files built byte by byte, and reading
// an exported file back with Python's csv module.

#include "../serverlink/ScriptedPeer.h"
#include "support/QStringPrinter.h"
#include "support/ServerProcess.h"
#include "support/StatusLogLines.h"

#include "common/DateTime.h"
#include "common/StatusLog.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>


namespace mervalo::test {

inline QString ReportFixture(const char *name) {
    return QStringLiteral(MERVALO_FIXTURES_DIR "/reports/") + QLatin1String(name);
}

inline QByteArray ReadFixture(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Groups of the fixture installation.
// The first record of the fixture's month files.
inline const TDateTime kStart = EncodeDateTime(2025, 3, 1, 10, 0, 0);

inline constexpr std::int32_t kWholePlant = 1;       // 12 channels: 11, 12, 21, ... 62
inline constexpr std::int32_t kWithDeletedMember = 2;  // 11, 71 (deleted), 21, 12

struct ReportRoot {
    TTypeListV4 types;
    TMainDBParamsV4 root{TestHome(), types};

    // The definitions as the conversation would load them (for peers that send none).
    void Load() {
        TtypeXMLstor::Load(ReadFixture(FixtureFile("types.xml")), types);
        LoadMainDefinitions(root, ReadFixture(ReportFixture("main.xml")));
    }
    TInUnitV4 *Channel(std::int32_t id) const { return root.Units.FindInUnit(id); }
    TGroup *Group(std::int32_t id) const { return root.Groups.FindGroup(id); }
};

// One series item of a hand-built answer.
struct Item {
    bool Present = true;
    double Value = 0;
    std::int32_t Status = 0;
};

// A series file: one record per row of items, times t0 + i minutes.
inline std::vector<unsigned char> SeriesBytes(const std::vector<std::int32_t> &ids,
                                              const std::vector<std::vector<Item>> &rows, TDateTime t0) {
    const std::size_t c = ids.size(), r = 8 + 24 * c, d = 12 + 4 * c;
    std::vector<unsigned char> f(d + r * rows.size(), 0);
    PutLE(f.data(), static_cast<std::int32_t>(c));
    PutLE(f.data() + 4, static_cast<std::int32_t>(d));
    PutLE(f.data() + 8, static_cast<std::int32_t>(r));
    for (std::size_t i = 0; i < c; ++i) PutLE(f.data() + 12 + 4 * i, ids[i]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        unsigned char *rec = f.data() + d + i * r;
        PutLE(rec, t0 + static_cast<double>(i) / 1440.0);
        for (std::size_t col = 0; col < c && col < rows[i].size(); ++col) {
            rec[8 + col * 24] = rows[i][col].Present ? 1 : 0;
            PutLE(rec + 8 + col * 24 + 8, rows[i][col].Value);
            PutLE(rec + 8 + col * 24 + 16, rows[i][col].Status);
        }
    }
    return f;
}

// A terminal client past log-on against a scripted peer: it only serves series requests.
struct ScriptedServer {
    ReportRoot r;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    ScriptedPeer peer;
    std::unique_ptr<TtcpClient> client;

    ScriptedServer() {
        r.Load();
        client = std::make_unique<TtcpClient>(&r.root, &port, &hub);
        client->HandleThread().SetStartPhase(TClientHandleThread::phLogonRefused);
        EXPECT_TRUE(client->Connect(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 81));
        EXPECT_TRUE(peer.Accept());
    }
    // The ids of the next series request; empty when none comes.
    std::vector<std::int32_t> NextRequest() { return NextSeriesRequest(peer); }
    // Sends the bytes as parts of at most 4000 bytes, the last one flagged.
    void Answer(const std::vector<unsigned char> &bytes) {
        std::size_t at = 0;
        do {
            const std::size_t n = std::min<std::size_t>(4000, bytes.size() - at);
            peer.Out().Start(kFrameSeriesPart);
            peer.Out().PutU8(at + n == bytes.size() ? 1 : 0);
            peer.Out().PutU32(static_cast<std::uint32_t>(n));
            peer.Out().PutBytes(bytes.data() + at, n);
            peer.Send();
            at += n;
        } while (at < bytes.size());
    }
};

// The terminal's client against the real reference server, with the conversation done.
struct ReferenceServer {
    ReportRoot r;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    ServerProcess server;
    std::unique_ptr<TtcpClient> client;

    bool Start(const QStringList &extra = {}) {
        if (!server.Start(QStringList{QStringLiteral("--types"), FixtureFile("types.xml"), QStringLiteral("--main"),
                                      ReportFixture("main.xml")} +
                              extra,
                          false))
            return false;
        client = std::make_unique<TtcpClient>(&r.root, &port, &hub);
        if (!client->Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), 81)) return false;
        return WaitUntil([&] { return client->HandleThread().CurrentPhase() == TClientHandleThread::phRunning; });
    }
};

// The file as Python's csv module reads it with the delimiter given.
inline std::vector<QStringList> ReadCsvWithPython(const QString &file, const QString &delimiter) {
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n"),
              file, delimiter});
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &v : row.toArray()) fields << v.toString();
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace mervalo::test
