// mervalo_devsim: a line of simulated field devices and a data logger behind a pseudo-terminal,
// for the local acquisition path, its tests and its benchmark. Runs until SIGINT, SIGTERM or
// SIGHUP, then removes its link.

#include "DeviceLine.h"
#include "Installation.h"
#include "LineServer.h"
#include "Options.h"
#include "PtyLink.h"
#include "../common/DemoFile.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace mervalo;
using namespace mervalo::devsim;

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    TDevsimOptions options;
    std::string error;
    if (!ParseDevsimOptions(args, options, error)) {
        std::fprintf(stderr, "mervalo_devsim: %s\n%s", error.c_str(), DevsimUsage().c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(DevsimUsage().c_str(), stdout);
        return 0;
    }
    if (options.TypesFile.empty()) options.TypesFile = tools::DemoFile("types.xml", MERVALO_DEMO_DIR);
    if (options.MainFile.empty()) options.MainFile = tools::DemoFile("main.xml", MERVALO_DEMO_DIR);

    QCoreApplication app(argc, argv);  // the model's text handling wants an application object
    TLineDefinition definition;
    if (!LoadLineDefinition(options.TypesFile, options.MainFile, options.NewDeviceTypes, definition, error)) {
        std::fprintf(stderr, "mervalo_devsim: %s\n", error.c_str());
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait for the next request returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    // The devices speak at the speed the installation's master uses, unless told otherwise.
    if (options.Baud == 0) options.Baud = definition.BaudRate > 0 ? definition.BaudRate : 9600;

    TScaledClock clock(options.Start.value_or(Now()), options.TimeScale);
    TDeviceLine line(clock, definition.Units, options.Logger, definition.Newcomers, options.Faults);
    if (line.Logger()) {
        line.Logger()->SetMajorVersion(options.LoggerMajor);
        line.Logger()->SetClockBias(options.LoggerClockOffset);
    }
    TPtyLink link;
    if (!link.Open(options.LinkPath, options.Baud, error)) {
        std::fprintf(stderr, "mervalo_devsim: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "mervalo_devsim: %s -> %s, %zu devices%s, %d waiting at 255, %d baud%s\n",
                 options.LinkPath.c_str(), link.SlaveName().c_str(), definition.Units.size(),
                 options.Logger ? " and a data logger" : "", line.WaitingNewcomers() + (line.DeviceAt(255) ? 1 : 0),
                 options.Baud, options.Pacing ? "" : " (not paced)");
    std::fflush(stdout);

    TLineServer server(link.Master(), line, options.Baud, options.Pacing, options.Verbose);
    server.Run(g_stop);

    const TLineCounters &c = line.Counters();
    std::fprintf(stdout, "mervalo_devsim: %ld requests, %ld answers, %ld dropped, %ld corrupted, %ld collisions, %ld bad frames\n",
                 c.Requests, c.Answers, c.Dropped, c.Corrupted, c.Collisions, c.BadFrames);
    return 0;
}
