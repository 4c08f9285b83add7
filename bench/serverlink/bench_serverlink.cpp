// bench_serverlink: how fast the receive thread applies current values that the reference
// server pushes as fast as it can, and how fast a month-long series travels into the series
// file and reads back, against a plain loopback copy of the same bytes.
//
// Prints "figure: NAME VALUE UNIT" lines. Optional argument: seconds per throughput run (3).

#include "support/ServerProcess.h"
#include "GeneratedInstallation.h"

#include "common/StatusLog.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/MeasMemStream.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "serverlink/TcpConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace mervalo;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Flushes after each line so a reader on a pipe sees every figure as soon as it is measured.
void Figure(const char *name, double value, const char *unit) {
    std::printf("figure: %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Starts the reference server on a free port; says why on stderr when it does not come up.
bool StartServer(test::ServerProcess &server, const QStringList &args) {
    // On failure the server's collected output goes to stderr, so the caller only needs to return.
    if (server.Start(args, false)) return true;
    std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.Output()));
    return false;
}

// Stands in for the current-values thread: touches the channel the way a queue push would.
class CountingSink : public TNewValueSink {
public:
    // The channel index is ignored; storing the pointer and bumping the counter is all the work
    // done per value.
    void NewValue(TInUnitV4 *channel, std::int32_t) override {
        last_ = channel;
        // Relaxed order is enough because the count publishes no other data.
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> count_{0};
    // Volatile keeps every store, so each call really touches the channel pointer.
    TInUnitV4 *volatile last_ = nullptr;
};

// Polls every 5 ms and tests the predicate before the deadline, so a predicate that turns true
// just after the deadline still gives true.
bool WaitFor(const std::function<bool()> &pred, int seconds = 30) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Measures applied frames and records per second over the run time once values flow.
bool CurrentValues(const char *label, const QString &typesFile, const QString &mainFile, double runSeconds) {
    test::ServerProcess server;
    if (!StartServer(server, {QStringLiteral("--types"), typesFile, QStringLiteral("--main"), mainFile,
                       QStringLiteral("--period"), QStringLiteral("0")}))
        return false;
    TTypeListV4 types;
    TMainDBParamsV4 root(QDir::tempPath(), types);
    TNewValueHub hub;
    CountingSink sink;
    hub.SetSink(&sink);
    TtcpClient client(&root, nullptr, &hub);
    if (!client.Connect(server.Path(), 81)) return false;
    TClientHandleThread &t = client.HandleThread();
    // More than ten applied frames means the log-on and definitions are past and values flow, so
    // the measured window holds pushes only.
    if (!WaitFor([&] { return t.FramesApplied() > 10; })) {
        std::fprintf(stderr, "%s: no values arrived\n", label);
        return false;
    }
    const auto f0 = t.FramesApplied(), r0 = t.RecordsApplied();
    const auto c0 = Clock::now();
    // The rates below divide by the measured time s, not runSeconds, because the sleep can
    // overrun.
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
    const auto f1 = t.FramesApplied(), r1 = t.RecordsApplied();
    const double s = Seconds(Clock::now() - c0);
    // The sink is declared after the hub and destroyed before it, and the client is destroyed
    // first; detaching here keeps the client's thread from calling a destroyed sink while the
    // client shuts down.
    hub.SetSink(nullptr);
    const std::string name(label);
    Figure(("current_values_" + name + "_frames_per_s").c_str(), (f1 - f0) / s, "frames/s");
    Figure(("current_values_" + name + "_records_per_s").c_str(), (r1 - r0) / s, "records/s");
    Figure(("current_values_" + name + "_records_per_frame").c_str(), double(r1 - r0) / double(f1 - f0), "records");
    return true;
}

// Log-on of a fresh terminal until its definitions are received and loaded (the moment the
// receive thread asks for current values), over several log-ons to one server.
bool Logon(const char *label, const QString &typesFile, const QString &mainFile) {
    test::ServerProcess server;
    if (!StartServer(server, {QStringLiteral("--types"), typesFile, QStringLiteral("--main"), mainFile}))
        return false;
    std::vector<double> ms;
    // Each run builds its own type list, root and client, so no run reuses definitions loaded by
    // another.
    for (int run = 0; run < 5; ++run) {
        TTypeListV4 types;
        TMainDBParamsV4 root(QDir::tempPath(), types);
        TtcpClient client(&root);
        const auto c0 = Clock::now();
        if (!client.Connect(server.Path(), 81)) return false;
        // Polls every 200 µs until the phase reaches phSubscribe, so the timing resolution stays
        // far below the log-on time.
        while (client.HandleThread().CurrentPhase() < TClientHandleThread::phSubscribe) {
            if (Clock::now() - c0 > std::chrono::seconds(60)) {
                std::fprintf(stderr, "%s: definitions did not load\n", label);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ms.push_back(Seconds(Clock::now() - c0) * 1e3);
        // Channel 1 must exist after loading, otherwise the time measured would not be a complete
        // log-on.
        if (root.Units.FindInUnit(1) == nullptr) return false;
    }
    std::sort(ms.begin(), ms.end());
    const std::string name(label);
    // With five sorted runs, index 5 / 2 = 2 picks the third value, the median.
    Figure(("current_logon_" + name + "_ms").c_str(), ms[ms.size() / 2], "ms");
    Figure(("current_logon_" + name + "_best_ms").c_str(), ms.front(), "ms");
    Figure(("definitions_" + name + "_main_KiB").c_str(), double(QFileInfo(mainFile).size()) / 1024, "KiB");
    return true;
}

// Plain loopback TCP copy of the same number of bytes, in parts of the series frame size.
double LoopbackCopyMBs(std::size_t bytes) {
    TTcpListener listener;
    // Port 0 lets the listener pick a free port; a failure yields 0, which Series turns into a
    // ratio of 0.
    if (listener.Listen("127.0.0.1", 0) != 0) return 0;
    std::vector<unsigned char> chunk(500000, 0x5a);
    TTcpConnection writer;
    std::thread sender;
    // The clock starts before the sender connects, so the connect is part of the copy time.
    const auto c0 = Clock::now();
    sender = std::thread([&] {
        if (writer.Connect("127.0.0.1", listener.Port(), 5000) != 0) return;
        // The last part is shortened to what remains: for 1 200 000 bytes the writes are 500 000,
        // 500 000 and 200 000.
        for (std::size_t done = 0; done < bytes; done += chunk.size())
            writer.Write(chunk.data(), std::min(chunk.size(), bytes - done));
    });
    int fd = listener.Accept(5000);
    TTcpConnection reader(fd);
    std::vector<unsigned char> in(500000);
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(in.size(), bytes - done);
        // Reads exactly as many bytes as were sent, so the loop ends when the last write has
        // arrived.
        reader.ReadExact(in.data(), n);
        done += n;
    }
    const double s = Seconds(Clock::now() - c0);
    // The join comes after the clock stops, so thread teardown is not counted.
    sender.join();
    return bytes / s / 1e6;
}

bool Series() {
    test::ServerProcess server;
    // An empty argument list starts the server on its demo installation.
    if (!StartServer(server, QStringList{})) return false;  // the demo installation
    TTypeListV4 types;
    TMainDBParamsV4 root(QDir::tempPath(), types);
    TtcpClient client(&root);
    if (!client.Connect(server.Path(), 81)) return false;
    if (!WaitFor([&] { return client.HandleThread().CurrentPhase() >= TClientHandleThread::phSubscribe; })) return false;
    std::vector<std::int32_t> ids;
    int u = -1, c = -1;
    // The cursors u and c start at -1 and advance through every unit's channels; a smaller
    // installation ends the loop with fewer than twelve ids.
    while (ids.size() < 12)
        if (TInUnitV4 *ch = root.Units.NextInUnit(u, c, false, false))
            ids.push_back(ch->ChannelId());
        else
            break;
    auto requester = client.HandleThread().Series();
    Event done(Event::Reset::Manual);
    const TDateTime start = EncodeDate(2025, 1, 1);
    const TDateTime end = start + 30 - 1.0 / 86400;  // 30 days at 60 s: 43 200 records
    const auto c0 = Clock::now();
    if (requester->RequestSeries(ids, 0, start, end, &done) != 0) return false;
    if (done.WaitFor(60000) != Event::WaitResult::Signaled) return false;
    const TSeriesResult result = requester->Result(&done);
    if (!result.Complete) return false;
    // c0 to c1 covers the request and the whole transfer into the series file; c1 to c2 covers
    // reading it back.
    const auto c1 = Clock::now();
    TmeasMemStream file([&](std::int32_t id) { return root.Units.FindInUnit(id); });
    if (!file.OpenSeriesFile(result.FileName)) return false;
    double sum = 0;
    for (std::int64_t i = 0; i < file.RecordCount(); ++i) {
        file.ReadRecord(i);
        for (const auto &cell : file.Serie().Cells())
            if (cell.Present) sum += cell.Value;
    }
    const auto c2 = Clock::now();
    // The size is taken before the file is removed; it is the byte count both throughputs use.
    const double bytes = double(QFileInfo(result.FileName).size());
    QFile::remove(result.FileName);
    const double total = Seconds(c2 - c0);
    std::fprintf(stderr, "series: %lld records of %zu channels, %.0f bytes (checksum %g)\n",
                 static_cast<long long>(file.RecordCount()), ids.size(), bytes, sum);
    Figure("series_month_12ch_records", double(file.RecordCount()), "records");
    Figure("series_month_12ch_receive_s", Seconds(c1 - c0), "s");
    Figure("series_month_12ch_readback_s", Seconds(c2 - c1), "s");
    Figure("series_month_12ch_total_s", total, "s");
    const double seriesMBs = bytes / total / 1e6;
    // The copy moves the same byte count, so the ratio compares the series path with bare loopback
    // TCP.
    const double copyMBs = LoopbackCopyMBs(static_cast<std::size_t>(bytes));
    Figure("series_month_12ch_MB_per_s", seriesMBs, "MB/s");
    Figure("loopback_copy_same_bytes_MB_per_s", copyMBs, "MB/s");
    Figure("series_vs_loopback_copy", copyMBs > 0 ? seriesMBs / copyMBs : 0, "ratio");
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The Qt application object exists for the whole run, before any server process or client is
    // built.
    QCoreApplication app(argc, argv);
    const double runSeconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    QTemporaryDir dir;
    const QString demoTypes = QStringLiteral(MERVALO_DEMO_DIR "/types.xml");
    const QString demoMain = QStringLiteral(MERVALO_DEMO_DIR "/main.xml");
    std::string error;
    // Writes the larger installation into the temporary directory; the files exist only as long as
    // dir does.
    if (!server::WriteGeneratedInstallation(MERVALO_DEMO_DIR "/types.xml", 1000, dir.path().toStdString(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const QString largeTypes = dir.path() + QStringLiteral("/types.xml");
    const QString largeMain = dir.path() + QStringLiteral("/main.xml");
    bool ok = CurrentValues("demo", demoTypes, demoMain, runSeconds);
    // Each benchmark is called before `&& ok` is tested, so a failure does not skip the ones after
    // it.
    ok = Logon("16k", largeTypes, largeMain) && ok;
    ok = CurrentValues("16k", largeTypes, largeMain, runSeconds) && ok;
    ok = Series() && ok;
    return ok ? 0 : 1;
}
