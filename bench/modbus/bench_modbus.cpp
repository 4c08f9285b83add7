// bench_modbus [transactions] [baud...]
// Reads 5 registers from a libmodbus device on a pseudo-terminal, alternating rounds of our
// library (CharSpace 1) and of libmodbus's own master, and prints the median rates, their
// ratio and the master's CPU time per transaction, for each line speed given (default: the
// highest speed, where our one-character gap is 2.5 us, and 115200, where it is 87 us).
// libmodbus keeps no gap at all, so the ratio at a slow speed mostly shows our gap; it runs
// a second time with the same gap, waited as our library waits it.

#include "modbus/LibmodbusPeer.h"
#include "modbus/ModbusRTU.h"

#include <modbus.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace mbtest;

namespace {

constexpr int kSlave = 17;

std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Round {
    double PerSecond = 0;
    double CpuUsPerTx = 0;
};

// Runs n transactions; false when one of them failed.
bool Measure(int n, const std::function<bool()> &transaction, Round &out) {
    const std::int64_t wall0 = NowNs(), cpu0 = ThreadCpuNs();
    for (int i = 0; i < n; ++i)
        if (!transaction()) return false;
    const std::int64_t wall = NowNs() - wall0, cpu = ThreadCpuNs() - cpu0;
    out.PerSecond = n * 1e9 / static_cast<double>(wall);
    out.CpuUsPerTx = static_cast<double>(cpu) / n / 1000.0;
    return true;
}

// Waits until the absolute monotonic time as our library waits its gap: asleep (timer slack
// of a microsecond) but for the last 10 us, which are spun.
void WaitUntil(std::int64_t until) {
    constexpr std::int64_t kSpinNs = 10000;
    if (until - NowNs() > kSpinNs) {
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (slack > 1000) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        const std::int64_t at = until - kSpinNs;
        const timespec ts{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (slack > 1000) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
    }
    while (NowNs() < until) {
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Run(int n, int baud) {
    constexpr int kRounds = 5;

    PtyPair pty;
    LibmodbusPeer device(pty.Master(), {kSlave});
    std::vector<double> oursRate, oursCpu, theirsRate, theirsCpu, gappedRate, gappedCpu;

    for (int round = 0; round < kRounds; ++round) {
        {
            TMBConnection *h = nullptr;
            if (openMBmaster(&h, pty.Path().c_str()) != 1 || setMBspeed(h, baud) != 0) {
                std::fprintf(stderr, "cannot open %s at %d baud\n", pty.Path().c_str(), baud);
                return 1;
            }
            setCharSpace(h, 1);
            std::uint16_t dest[5];
            Round r;
            auto tx = [&] { return readHRs(h, kSlave, 10, 5, dest) == mbASK_done && dest[4] == 0x1000 + 14; };
            Measure(100, tx, r);
            if (!Measure(n, tx, r)) {
                std::fprintf(stderr, "our transaction failed\n");
                return 1;
            }
            oursRate.push_back(r.PerSecond);
            oursCpu.push_back(r.CpuUsPerTx);
            closeMBmaster(&h);
        }
        // libmodbus twice: as it is, and made to keep the same one-character gap from the end
        // of each answer, waited as ours is, so the engines compare like for like.
        for (bool gapped : {false, true}) {
            modbus_t *ctx = modbus_new_rtu(pty.Path().c_str(), baud, 'N', 8, 1);
            if (!ctx || modbus_set_slave(ctx, kSlave) != 0 || modbus_connect(ctx) != 0) {
                std::fprintf(stderr, "libmodbus cannot open %s\n", pty.Path().c_str());
                return 1;
            }
            const std::int64_t gapNs = 1000000000LL / (baud / 10);
            std::uint16_t dest[5];
            Round r;
            std::int64_t answered = 0;
            auto tx = [&] {
                if (gapped) WaitUntil(answered + gapNs);
                const bool ok = modbus_read_registers(ctx, 10, 5, dest) == 5 && dest[4] == 0x1000 + 14;
                answered = NowNs();
                return ok;
            };
            Measure(100, tx, r);
            if (!Measure(n, tx, r)) {
                std::fprintf(stderr, "libmodbus transaction failed\n");
                return 1;
            }
            (gapped ? gappedRate : theirsRate).push_back(r.PerSecond);
            (gapped ? gappedCpu : theirsCpu).push_back(r.CpuUsPerTx);
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }

    const double ours = Median(oursRate), theirs = Median(theirsRate);
    std::printf("# %d transactions x %d rounds, 5-register read, %d baud, our CharSpace 1\n", n, kRounds, baud);
    std::printf("figure: modbus_read5_ours_%d %.0f tx/s\n", baud, ours);
    std::printf("figure: modbus_read5_libmodbus_%d %.0f tx/s\n", baud, theirs);
    std::printf("figure: modbus_read5_ratio_ours_to_libmodbus_%d %.3f ratio\n", baud, ours / theirs);
    std::printf("figure: modbus_read5_libmodbus_with_gap_%d %.0f tx/s\n", baud, Median(gappedRate));
    std::printf("figure: modbus_read5_ratio_ours_to_libmodbus_with_gap_%d %.3f ratio\n", baud, ours / Median(gappedRate));
    std::printf("figure: modbus_read5_cpu_ours_%d %.2f us/tx\n", baud, Median(oursCpu));
    std::printf("figure: modbus_read5_cpu_libmodbus_%d %.2f us/tx\n", baud, Median(theirsCpu));
    std::printf("figure: modbus_read5_cpu_libmodbus_with_gap_%d %.2f us/tx\n", baud, Median(gappedCpu));
    std::printf("figure: modbus_read5_cpu_ratio_ours_to_libmodbus_%d %.3f ratio\n", baud, Median(oursCpu) / Median(theirsCpu));
    std::printf("figure: modbus_read5_cpu_ratio_ours_to_libmodbus_with_gap_%d %.3f ratio\n", baud,
                Median(oursCpu) / Median(gappedCpu));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::vector<int> bauds;
    for (int i = 2; i < argc; ++i) bauds.push_back(std::atoi(argv[i]));
    if (bauds.empty()) bauds = {4000000, 115200};
    for (int baud : bauds)
        if (int rc = Run(n, baud); rc != 0) return rc;
    return 0;
}
