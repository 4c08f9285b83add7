// bench_acquisition [cycles] [baud...]
// The operations thread reads 30 channels (two generated 16-input scanners, the last two inputs
// disabled) from mervalo_devsim, which paces every byte it sends at the baud rate and keeps
// the 3.5-character silence. A cycle is timed from RequestRead to the last value handed on;
// the physical time is what the same frames need on a real line: every character 10 bits at
// the baud rate plus the silence before each answer and between the cycle's transactions, and
// one time-out for every request that got no answer. The frames are taken from the
// simulator's own trace, not from what the master believes it sent. Prints
// "figure: acquisition_cycle_vs_physical_<baud> <median measured / physical> ratio" and the
// parts of it; at 9600 baud also the same for a cycle in which one device is silent (the
// second scanner, four of its inputs enabled): acquisition_cycle_one_silent_device_*, and
// one in which that device answers every request later than the time-out:
// acquisition_cycle_one_late_device_*.

#include "acquisition/MBMaster.h"
#include "acquisition/MBOpThr.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "serverlink/NewValueSink.h"
#include "support/DevsimProcess.h"

#include "GeneratedInstallation.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mervalo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScanners = 2;
constexpr int kChannels = 30;  // of the 32 inputs; the last two are disabled
// With the second scanner (address 3) silent: its first four inputs stay enabled.
constexpr int kSilentAddress = 3;
constexpr int kSilentChannels = 16 + 4;
constexpr int kSilentTimeoutMs = 200;
// The late device answers this long after each request, between one and two time-outs.
constexpr int kLateDelayMs = 300;

// The fault the second scanner shows.
enum class Fault { None, Silent, Late };

void Figure(const std::string &name, double value, const char *unit) {
    std::printf("figure: %s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

QByteArray ReadAll(const std::string &path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the live values the operations thread hands on.
class CycleSink : public TNewValueSink {
public:
    void NewValue(TInUnitV4 *, std::int32_t state) override {
        if (state != 0) return;
        std::lock_guard lock(mutex_);
        // Only the last value wakes the waiter, so the bench takes no turns during the cycle.
        if (++count_ == target_) changed_.notify_all();
    }
    void Reset(int target) {
        std::lock_guard lock(mutex_);
        count_ = 0;
        target_ = target;
    }
    bool WaitForTarget(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= target_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int target_ = 0;
};

// The line's silence between frames: 3.5 characters, a fixed 1.75 ms above 19200 baud.
double SilenceSeconds(int baud) { return baud > 19200 ? 0.00175 : 3.5 * 10.0 / baud; }

struct Traffic {
    long transactions = 0;  // requests sent, every attempt counted
    long answers = 0;
    long characters = 0;
    long lateAnswers = 0;  // answers of the faulty device
};

// The simulator's trace ("<- hex" for a request, "-> hex" for its answer), leaving out the
// search for a data logger at 255 that precedes the cycles.
Traffic CycleTraffic(const std::string &trace) {
    Traffic t;
    std::istringstream in(trace);
    std::string line;
    bool lastWasCycleRequest = false;
    while (std::getline(in, line)) {
        const bool request = line.rfind("<- ", 0) == 0, answer = line.rfind("-> ", 0) == 0;
        if (!request && !answer) continue;
        std::istringstream bytes(line.substr(3));
        std::string hex;
        long n = 0;
        bool logger = false, faulty = false;
        while (bytes >> hex) {
            if (n == 0) {
                logger = hex == "FF";
                faulty = std::stoi(hex, nullptr, 16) == kSilentAddress;
            }
            ++n;
        }
        if (logger) {
            lastWasCycleRequest = false;
            continue;
        }
        if (request) ++t.transactions;
        if (answer && lastWasCycleRequest) ++t.answers;
        if (answer && faulty) ++t.lateAnswers;
        if (request || lastWasCycleRequest) t.characters += n;
        lastWasCycleRequest = request;
    }
    return t;
}

struct SpeedResult {
    bool ok = false;
    double measured = 0;  // median cycle, seconds
    double physical = 0;  // one cycle's frames on a physical line, seconds
    double transactions = 0;
};

SpeedResult RunSpeed(int baud, int cycles, const std::string &dir, Fault fault) {
    SpeedResult result;
    const bool faulty = fault != Fault::None;
    const std::string link = dir + "/line" + std::to_string(baud) + (fault == Fault::Silent ? "s" : fault == Fault::Late ? "l" : "");
    const std::string types = dir + "/types.xml", main = dir + "/main.xml";
    const int channels = faulty ? kSilentChannels : kChannels;
    std::vector<double> times;
    {
        std::vector<std::string> args{"--types", types, "--main", main, "--baud", std::to_string(baud), "--no-logger", "--verbose"};
        if (fault == Fault::Silent)
            args.insert(args.end(), {"--drop-every", "1", "--fault-address", std::to_string(kSilentAddress)});
        if (fault == Fault::Late)
            args.insert(args.end(), {"--delay-ms", std::to_string(kLateDelayMs), "--fault-address", std::to_string(kSilentAddress)});
        test::DevsimProcess sim(dir, link, args);
        if (!sim.WaitReady()) {
            std::fprintf(stderr, "mervalo_devsim did not start:\n%s", sim.Output().c_str());
            return result;
        }
        TTypeListV4 typeList;
        TMainDBParamsV4 root(QString::fromStdString(dir + "/bases" + std::to_string(baud) + "/"), typeList);
        TtypeXMLstor::Load(ReadAll(types), typeList);
        LoadMainDefinitions(root, ReadAll(main));
        for (int id = channels + 1; id <= kScanners * server::kScannerChannels; ++id)
            if (TInUnitV4 *c = root.Units.FindInUnit(id)) c->State = 1;
        if (faulty) root.Params.Timeout = kSilentTimeoutMs;
        const double timeout = TMBOpThr::EffectiveTimeout(root.Params.Timeout) / 1000.0;

        TNewValueHub hub;
        CycleSink sink;
        hub.SetSink(&sink);
        TMBOpOptions options;
        options.BaudRate = baud;
        TMBOpThr thr(&root, options, nullptr, &hub,
                     std::make_unique<TMBMasterRTU>(QStringLiteral(MERVALO_BIN_DIR "/modbus.so")));
        if (thr.OpenPort(QString::fromStdString(link)) != 0) {
            std::fprintf(stderr, "cannot open %s\n", link.c_str());
            return result;
        }
        // The reader first looks for a data logger and, finding none, lets the cycles run.
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (!thr.LoggerAbsent() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));

        for (int k = 0; k <= cycles; ++k) {  // the first cycle warms up and is not timed
            sink.Reset(channels);
            const auto t0 = Clock::now();
            thr.RequestRead(false);
            if (!sink.WaitForTarget(std::chrono::seconds(60))) {
                std::fprintf(stderr, "a cycle at %d baud did not complete\n", baud);
                return result;
            }
            if (k > 0) times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        hub.SetSink(nullptr);
        thr.RequestStop();
        thr.StoppedEvent.WaitFor(5000);
        thr.Shutdown();
        sim.Stop();
        const Traffic traffic = CycleTraffic(sim.Output());
        const double perCycle = static_cast<double>(traffic.transactions) / (cycles + 1);
        const double chars = static_cast<double>(traffic.characters) / (cycles + 1);
        const double answers = static_cast<double>(traffic.answers) / (cycles + 1);
        result.transactions = perCycle;
        // A silence before every answer and between two requests; a time-out for every
        // request that went unanswered; the late device's delay before each of its answers.
        result.physical = chars * 10.0 / baud + (answers + perCycle - 1) * SilenceSeconds(baud) +
                          (perCycle - answers) * timeout;
        if (fault == Fault::Late) result.physical += static_cast<double>(traffic.lateAnswers) / (cycles + 1) * kLateDelayMs / 1000.0;
    }
    std::sort(times.begin(), times.end());
    result.measured = times[times.size() / 2];
    result.ok = result.physical > 0;
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<int> speeds;
    for (int i = 2; i < argc; ++i) speeds.push_back(std::atoi(argv[i]));
    if (speeds.empty()) speeds = {9600, 115200};

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    std::string error;
    if (!server::WriteGeneratedInstallation(MERVALO_RESOURCES_DIR "/demo/types.xml", kScanners, dir, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    auto report = [&](int baud, Fault fault) {
        const SpeedResult r = RunSpeed(baud, cycles, dir, fault);
        if (!r.ok) {
            ++failures;
            return;
        }
        const std::string cycle = fault == Fault::Silent ? "cycle_one_silent_device"
                                  : fault == Fault::Late ? "cycle_one_late_device"
                                                         : "cycle";
        const std::string suffix = "_" + std::to_string(baud);
        Figure("acquisition_" + cycle + "_ms" + suffix, r.measured * 1000, "ms");
        Figure("acquisition_physical_" + cycle + "_ms" + suffix, r.physical * 1000, "ms");
        Figure("acquisition_transactions_per_" + cycle + suffix, r.transactions, "transactions");
        Figure("acquisition_" + cycle + "_vs_physical" + suffix, r.measured / r.physical, "ratio");
    };
    for (int baud : speeds) report(baud, Fault::None);
    if (std::find(speeds.begin(), speeds.end(), 9600) != speeds.end()) {
        report(9600, Fault::Silent);
        report(9600, Fault::Late);
    }
    return failures == 0 ? 0 : 1;
}
