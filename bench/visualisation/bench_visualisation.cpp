// The GUI thread's load while a visualisation of 200 gauges (every indicator kind) follows
// 200 channels that each get a new value every second, fed through the current-values rows
// as the refresh thread feeds them.
//   bench_visualisation [seconds]   (default 10)
// Prints:
//   visualisation_gui_busy_percent   share of wall time the GUI thread spends handling events
//   visualisation_values_shown_per_s values the gauges took over per second
#include "current/CurrentFixtures.h"
#include "livetable/CurrTableGen.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/Visual_Frame.h"

#include "../support/TimedApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace mervalo;
using mervalo::bench::Figure;
using mervalo::bench::NowNs;
using mervalo::bench::TimedApplication;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGauges = 200;

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    test::Installation inst(kGauges);
    TcurrTableGen table(nullptr);
    table.RebuildRows(inst.units);

    TVisualFrame frame;
    frame.resize(1900, 1100);
    frame.SetRowSource(&table.Rows());
    frame.SetEditMode(false);
    const TObjType kinds[] = {otHBar, otVBar,     otThermometer, otTank,     otHMeter,
                              otVMeter, ot120Meter, ot180Meter,   ot270Meter, otValue};
    int x = 0, y = 0, rowHeight = 0;
    for (int i = 0; i < kGauges; ++i) {
        TIndicatorObj *o = frame.Config->IndicatorList->AddIndicator(inst.ch(i)->ChannelId(), x, y,
                                                                     kinds[i % 10], false);
        if (!o) {
            std::fprintf(stderr, "channel %d has no row\n", i);
            return 1;
        }
        // A dense page: small gauges, twenty to a row, all of them on screen.
        o->Gauge->resize(90, 100);
        x += o->Gauge->width() + 4;
        rowHeight = std::max(rowHeight, o->Gauge->height());
        if (x > 1800) {
            x = 0;
            y += rowHeight + 5;
            rowHeight = 0;
        }
    }
    frame.Config->UpdateExtent();
    frame.switchAskIndicators->setChecked(true);
    frame.show();

    // The producer: a new value for every channel once a second.
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        int second = 0;
        while (!stop) {
            ++second;
            for (int i = 0; i < kGauges; ++i) {
                TInUnitV4 *c = inst.ch(i);
                test::Store(c, test::Sec(second), 50 + 45 * std::sin(second * 0.7 + i));
                table.EnqueueValue(c, 0);
                test::Commit(c);
            }
            table.DrainQueue();
            for (int t = 0; t < 100 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // Let the first values arrive and the page paint once before measuring.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 1500) app.processEvents(QEventLoop::AllEvents, 50);

    std::atomic<long> shown{0};
    double last = -1;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double v = frame.Config->IndicatorList->At(0)->Gauge->Props().Value;
        if (v != last) {
            last = v;
            shown += kGauges;
        }
    });
    sampler.start(100);

    const std::int64_t busy0 = app.BusyNs(), wall0 = NowNs();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    const double wall = (NowNs() - wall0) / 1e9;
    const double busy = static_cast<double>(app.BusyNs() - busy0) / 1e9;
    stop = true;
    producer.join();
    Figure("visualisation_gui_busy_percent", 100.0 * busy / wall, "%");
    Figure("visualisation_values_shown_per_s", static_cast<double>(shown) / wall, "values/s");
    return 0;
}
