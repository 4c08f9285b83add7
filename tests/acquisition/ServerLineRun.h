#pragma once
// The reference server on the device simulator's line, as the line tests run it: the demo
// installation with changed attributes, the server's arguments, a client of the pushed values,
// and queries over the month files it wrote.

#include "../serverlink/FrameClient.h"
#include "DevsimLine.h"

#include "serverlink/ByteOrder.h"
#include "serverlink/NewValueSink.h"
#include "support/MonthFiles.h"
#include "support/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace mervalo::test {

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
        SendLogon();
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

// The demo installation's main definitions with some attributes changed, written into dir.
inline QString WriteMain(const QTemporaryDir &dir, const std::vector<std::pair<QByteArray, QByteArray>> &changes) {
    QByteArray main = DemoDocument("main.xml");
    for (const auto &[from, to] : changes) {
        EXPECT_TRUE(main.contains(from)) << from.toStdString();
        main.replace(from, to);
    }
    QFile file(dir.filePath(QStringLiteral("main.xml")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(main);
    return file.fileName();
}

inline QByteArray MeasTime(int seconds) { return QByteArray(R"(<Param name="measTime" value=")") + QByteArray::number(seconds) + "\"/>"; }
inline const QByteArray kDemoMeasTime = R"(<Param name="measTime" value="60"/>)";

// The server on the line; more arguments (a shorter supervisor period) follow the common ones.
inline QStringList LineServerArgs(const QString &main, const QString &line, const QString &bases, const QStringList &more = {}) {
    return QStringList{QStringLiteral("--types"), QStringLiteral(MERVALO_RESOURCES_DIR "/demo/types.xml"),
                       QStringLiteral("--main"),  main,
                       QStringLiteral("--line"),  line,
                       QStringLiteral("--bases"), bases} +
           more;
}
inline const QStringList kFastPeriod = {QStringLiteral("--period"), QStringLiteral("0.2")};

inline const QString kLoggerConfigured = QStringLiteral("Data Logger configuration complete");

// Runs the server on the line until it has configured the data logger, then stops it (SIGTERM),
// handing the line over: from then on the logger records alone.
inline void RunUntilLoggerConfigured(const QString &main, const QString &line, const QString &bases) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(LineServerArgs(main, line, bases), false));
    ASSERT_TRUE(server.WaitForOutput(kLoggerConfigured, 60000)) << server.Output().toStdString();
    ASSERT_TRUE(server.Terminate(60000));
}

// A query over every month file of the bases directory, file after file. A file the server is
// just creating (its tables not yet committed) is left out.
inline std::vector<std::vector<QVariant>> Rows(const QString &bases, const QString &sql) {
    std::vector<std::vector<QVariant>> all;
    for (const QString &name : QDir(bases).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        const QString file = QDir(bases).filePath(name);
        const auto tables = QueryRows(file, QStringLiteral("select count(*) from sqlite_master where name='Measure'"));
        if (tables.empty() || tables[0][0].toInt() == 0) continue;
        for (auto &row : QueryRows(file, sql)) all.push_back(std::move(row));
    }
    return all;
}

// A "select count(*)" summed over every month file.
inline int Count(const QString &bases, const QString &sql) {
    int n = 0;
    for (const auto &r : Rows(bases, sql)) n += r[0].toInt();
    return n;
}

// The times of the logged cycles stored so far (a live row that is not a gap marker).
inline std::vector<TDateTime> CycleTimes(const QString &bases) {
    std::vector<TDateTime> times;
    for (const auto &r : Rows(bases, QStringLiteral("select distinct MesDate from Measure where IDChannel=0 and "
                                                    "Error<>-5 order by MesDate")))
        times.push_back(r[0].toDouble());
    return times;
}


}  // namespace mervalo::test
