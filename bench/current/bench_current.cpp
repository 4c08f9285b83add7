// bench_current: the "Current measurement" page on top of the main window while the reference
// server pushes a 16 000-channel installation once a second (in 25 parts spread over the
// second), and the build of a live chart of
// 12 channels over one day of 1-second points read from month files.
//
// Figures:
//   current_gui_busy_percent   share of wall time the GUI thread spends handling events
//   current_repaints_per_s     paint events of the table's viewport per second
//   current_delay_p50_ms / p99 from a value reaching the terminal to the paint of the viewport
//                              showing its row (rows in view)
//   current_model_delay_p50_ms / p99
//                              from a value reaching the terminal to the table model taking it
//   current_rows_shown_per_s   table rows that took a new value per second
//   current_chart_12x1day_ms   chart request until every point is in the chart view
//   current_idle_cpu_percent   processor time of this process (every thread) over a quiet minute
//                              of the whole terminal logged on to the demo installation (28
//                              channels pushed once a second), in % of one core
//   current_idle_chart_cpu_percent
//                              the same with the live chart of the first group open
//   current_idle_wakeups_per_s, current_idle_chart_wakeups_per_s
//                              voluntary context switches of the process per second meanwhile
//
// The main definitions of this size exceed one definitions frame, so the bench loads both
// documents itself and starts the conversation at the subscription (as bench_serverlink does).
// Optional arguments: seconds of the live run (10), "nochart" to skip the chart, "noidle" to
// skip the idle terminal, "idleonly" for the idle terminal alone, "idle=SECONDS" for the length
// of each idle measurement (60).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "support/ServerProcess.h"
#include "chart/ui/ChartView.h"
#include "common/DateTime.h"
#include "current/CurrChartThr.h"
#include "current/ui/CurrTableModels.h"
#include "current/ui/currFrame.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"
#include "pickers/ui/groupTreeFrame.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"
#include "shell/ui/TerminalComposition.h"
#include "shell/ui/TerminalStartup.h"
#include "common/Settings.h"
#include "serverlink/ui/netPathForm.h"

#include "../support/TimedApplication.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using namespace mervalo;
using mervalo::bench::Figure;
using mervalo::bench::NowNs;
using mervalo::bench::TimedApplication;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUnits = 4000;  // four channels each
constexpr int kChannels = kUnits * 4;
constexpr int kChartChannels = 12;
constexpr int kSlices = 25;

// Counts the paint events the table's viewport receives, and calls back on each (before the
// rows are painted).
class PaintCounter : public QObject {
public:
    int Paints = 0;
    std::function<void()> OnPaint;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) {
            ++Paints;
            if (OnPaint) OnPaint();
        }
        return QObject::eventFilter(o, e);
    }
};

// Between the receive thread and the refresh thread: notes when each channel's value arrived.
class StampingSink : public TNewValueSink {
public:
    explicit StampingSink(TCurrChartThr &thread) : thread_(thread), arrived_(kChannels + 1) {}
    void NewValue(TInUnitV4 *channel, std::int32_t state) override {
        const std::int32_t id = channel ? channel->ChannelId() : 0;
        if (id > 0 && id <= kChannels) arrived_[static_cast<std::size_t>(id)].store(NowNs(), std::memory_order_relaxed);
        records_.fetch_add(1, std::memory_order_relaxed);
        thread_.NewValue(channel, state);
    }
    std::int64_t ArrivedNs(std::int32_t id) const {
        return id > 0 && id <= kChannels ? arrived_[static_cast<std::size_t>(id)].load(std::memory_order_relaxed) : 0;
    }
    std::uint64_t Records() const { return records_.load(); }

private:
    TCurrChartThr &thread_;
    std::vector<std::atomic<std::int64_t>> arrived_;
    std::atomic<std::uint64_t> records_{0};
};

// Starts the reference server on a free port; says why on stderr when it does not come up.
bool StartServer(test::ServerProcess &server, const QStringList &args) {
    if (server.Start(args, false)) return true;
    std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.Output()));
    return false;
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteLargeInstallation(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<MainDefinitions>\n";
    for (int u = 1; u <= kUnits; ++u)
        doc += QStringLiteral("<Phdev id=\"%1\" typeID=\"1\" MBaddr=\"%2\" delFlag=\"False\" AddDate=\"3/2/2021\" "
                              "DelDate=\"12/30/1899\" name=\"Meter %1\"/>\n")
                   .arg(u)
                   .arg(u % 247 + 1)
                   .toLatin1();
    for (int u = 1; u <= kUnits; ++u)
        for (int r = 1; r <= 4; ++r)
            doc += QStringLiteral("<InUnit parID=\"%1\" IDReg=\"%2\" Deleted=\"False\" UState=\"0\" id=\"%3\" "
                                  "name=\"T%3\" PhUnit=\"C\" PointValue=\"10\" min=\"0.000000\" max=\"100.000000\" "
                                  "disp=\"%4\"/>\n")
                       .arg(u)
                       .arg(r)
                       .arg((u - 1) * 4 + r)
                       .arg(r - 1)
                       .toLatin1();
    doc += "<Param name=\"measTime\" value=\"60\"/>\n</MainDefinitions>\n";
    return f.write(doc) == doc.size();
}

// One day of 1-second points of channels 1..12 before now, in the month files of dir.
bool WriteChartHistory(const QString &dir, TDateTime end) {
    const TDateTime begin = end - 1.0;
    std::unique_ptr<TdbInfos> db;
    int month = -1;
    for (int s = 0; s < 86400; ++s) {
        const TDateTime t = begin + s / 86400.0;
        const DateParts d = DecodeDate(t);
        if (d.month != month) {
            if (db && !db->Commit()) return false;
            db = std::make_unique<TdbInfos>(dir);
            if (db->SwitchToMonth(t) != 0) return false;
            month = d.month;
        }
        for (int c = 1; c <= kChartChannels; ++c) {
            TMeasureDB r;
            r.ChannelId = c;
            r.Date = t;
            r.Value = 50 + 30 * std::sin((s + c * 600) / 3000.0);
            r.Id = 1;
            if (!db->InsertMeasure(r)) return false;
        }
    }
    return db && db->Commit();
}

template <typename Condition>
bool Pump(Condition done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// The 16 000-channel installation: the live table, then the chart of twelve channels.
int RunLive(TimedApplication &app, double runSeconds, bool withChart) {
    QTemporaryDir work;
    const QString typesFile = QStringLiteral(MERVALO_DEMO_DIR "/types.xml");
    const QString mainFile = work.filePath(QStringLiteral("main16000.xml"));
    if (!WriteLargeInstallation(mainFile)) return 1;
    const QString bases = work.filePath(QStringLiteral("bases")) + QLatin1Char('/');
    QDir().mkpath(bases);
    if (withChart) {
        const auto c0 = Clock::now();
        if (!WriteChartHistory(bases, Now())) {
            std::fprintf(stderr, "could not write the month files\n");
            return 1;
        }
        std::fprintf(stderr, "month files with %d x 86400 points written in %.1f s\n", kChartChannels,
                     std::chrono::duration<double>(Clock::now() - c0).count());
    }

    TTypeListV4 types;
    TMainDBParamsV4 root(bases, types);
    TtypeXMLstor::Load(ReadAll(typesFile), types);
    LoadMainDefinitions(root, ReadAll(mainFile));
    root.Params.ChartSpan = 86400;
    TGroup *group = root.Groups.AddGroup(QStringLiteral("Twelve"));
    for (int id = 1; id <= kChartChannels; ++id) group->AddChannel(root.Units.FindInUnit(id));

    TMainForm form;
    auto *frame = new TCurrentFrame;
    form.SetCurrentFrame(frame, frame);
    QtMainWindowPort port(form);
    form.resize(1200, 800);
    form.show();
    form.HandleMessage(WM_REGISTER_OBJECT, static_cast<TWParam>(TRegisterKind::ConfigRoot),
                       reinterpret_cast<TLParam>(&root));
    form.HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(&root), 0);
    // The table stays on top: new device errors do not call the error page.
    frame->SetDontShowErrors(true);

    auto thread = std::make_unique<TCurrChartThr>(&root, &port, nullptr);
    if (!Pump([&] { return frame->TableModel->rowCount() == kChannels && !frame->VST->isHidden(); }, 60)) {
        std::fprintf(stderr, "the table did not fill (%d rows)\n", frame->TableModel->rowCount());
        return 1;
    }

    test::ServerProcess server;
    // Once a second, in 25 parts spread over the second (every 25th channel each), as values
    // read through an acquisition cycle arrive.
    if (!StartServer(server, {QStringLiteral("--types"), typesFile, QStringLiteral("--main"), mainFile, QStringLiteral("--period"),
                              QStringLiteral("1"), QStringLiteral("--slices"), QString::number(kSlices)}))
        return 1;
    TNewValueHub hub;
    StampingSink sink(*thread);
    hub.SetSink(&sink);
    auto client = std::make_unique<TtcpClient>(&root, nullptr, &hub);
    client->HandleThread().SetStartPhase(TClientHandleThread::phSubscribe);
    if (!client->Connect(server.Path(), 81)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }

    // Delays from a value's arrival: to the model taking it (every row), and to the paint of
    // the viewport that shows it (rows inside the viewport when the model took the value).
    std::vector<double> modelDelays, delays;
    std::vector<std::int64_t> seen(kChannels + 1, 0);
    std::vector<std::int64_t> awaitingPaint;
    std::uint64_t rowsShown = 0;
    bool measuring = false;
    QObject::connect(frame->TableModel, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &a, const QModelIndex &b) {
                         if (!measuring) return;
                         const std::int64_t now = NowNs();
                         const QRect viewport = frame->VST->viewport()->rect();
                         for (int r = a.row(); r <= b.row(); ++r) {
                             const TcurrTableData *row = frame->TableModel->RowAt(r);
                             const std::int32_t id = row ? row->ChannelId : 0;
                             const std::int64_t arrived = sink.ArrivedNs(id);
                             if (arrived == 0 || arrived == seen[static_cast<std::size_t>(id)]) continue;
                             seen[static_cast<std::size_t>(id)] = arrived;
                             modelDelays.push_back((now - arrived) / 1e6);
                             ++rowsShown;
                             if (frame->VST->visualRect(frame->TableModel->index(r, 0)).intersects(viewport))
                                 awaitingPaint.push_back(arrived);
                         }
                     });
    PaintCounter paints;
    paints.OnPaint = [&] {
        const std::int64_t now = NowNs();
        for (const std::int64_t arrived : awaitingPaint) delays.push_back((now - arrived) / 1e6);
        awaitingPaint.clear();
    };
    frame->VST->viewport()->installEventFilter(&paints);

    if (!Pump([&] { return sink.Records() >= kChannels; }, 30)) {
        std::fprintf(stderr, "no values arrived\n");
        return 1;
    }
    measuring = true;
    const std::int64_t busy0 = app.BusyNs(), wall0 = NowNs();
    const std::uint64_t records0 = sink.Records();
    const int paints0 = paints.Paints;
    Pump([] { return false; }, runSeconds);
    const double wall = (NowNs() - wall0) / 1e9;
    measuring = false;
    Figure("current_gui_busy_percent", 100.0 * static_cast<double>(app.BusyNs() - busy0) / 1e9 / wall, "%");
    Figure("current_repaints_per_s", (paints.Paints - paints0) / wall, "repaints/s");
    Figure("current_delay_p50_ms", Percentile(delays, 0.50), "ms");
    Figure("current_delay_p99_ms", Percentile(delays, 0.99), "ms");
    Figure("current_model_delay_p50_ms", Percentile(modelDelays, 0.50), "ms");
    Figure("current_model_delay_p99_ms", Percentile(modelDelays, 0.99), "ms");
    Figure("current_records_per_s", static_cast<double>(sink.Records() - records0) / wall, "records/s");
    Figure("current_rows_shown_per_s", static_cast<double>(rowsShown) / wall, "rows/s");

    if (withChart) {
        // The chart of the twelve channels: from the request until the view holds every point.
        frame->CurrPageControl->setCurrentWidget(frame->TabSheet2);
        QTreeWidget *tree = frame->groupTreeFr->TreeV;
        const auto c0 = Clock::now();
        tree->setCurrentItem(tree->topLevelItem(0));
        const bool built = Pump(
            [&] {
                if (frame->CurrentChart->isHidden() || frame->CurrentChart->SeriesCount() != kChartChannels + 1)
                    return false;
                int points = 0;
                for (int k = 1; k <= kChartChannels; ++k) points += frame->CurrentChart->PointCount(k);
                return points >= kChartChannels * 86000;
            },
            300);
        if (!built) {
            std::fprintf(stderr, "the chart was not built\n");
            return 1;
        }
        // Drawn as well: one full repaint of the chart with every point.
        frame->CurrentChart->replot(QCustomPlot::rpImmediateRefresh);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - c0).count();
        Figure("current_chart_12x1day_ms", ms, "ms");
    }

    client.reset();
    hub.SetSink(nullptr);
    // The refresh thread's last messages need the GUI thread: free it elsewhere, keep pumping.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        thread.reset();
        stopped = true;
    });
    Pump([&] { return stopped.load(); }, 60);
    stopper.join();
    return 0;
}

// ---- The idle terminal ----------------------------------------------------------------------

// Processor time of the whole process (every thread) and its voluntary context switches.
struct ProcessUsage {
    double CpuSeconds = 0;
    long Switches = 0;
    static ProcessUsage Now() {
        ProcessUsage u;
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        u.CpuSeconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        u.Switches = r.ru_nvcsw;
        return u;
    }
};

// The terminal as the program builds it (every page, the logic thread and its workers), logged
// on to the reference server with the demo installation as scripts/demo starts it. An operator
// timer answers the log-on form and waits for every live channel's value; it is stopped before
// each measurement, which then runs with nothing of the benchmark awake but one single-shot
// timer at its end. First the table page at rest, then the live chart of the first group.
int RunIdle(double seconds) {
    QTemporaryDir work;
    // The terminal's settings (server paths, window placement) go to a folder of their own.
    Settings::RedirectTo(work.filePath(QStringLiteral("settings")));
    const QString serverBases = work.filePath(QStringLiteral("server-bases"));
    QDir().mkpath(serverBases);
    test::ServerProcess server;
    if (!StartServer(server, {QStringLiteral("--types"), QStringLiteral(MERVALO_DEMO_DIR "/types.xml"),
                              QStringLiteral("--main"), QStringLiteral(MERVALO_DEMO_DIR "/main.xml"),
                              QStringLiteral("--bases"), serverBases, QStringLiteral("--backfill-days"),
                              QStringLiteral("1"), QStringLiteral("--slices"), QStringLiteral("10")}))
        return 1;

    TMainForm *form = nullptr;
    TCurrentFrame *frame = nullptr;
    enum class Step { LogOn, Table, Chart, Closing } step = Step::LogOn;
    int failures = 0;
    QTimer operatorTimer;
    Clock::time_point readyAt{};

    // Measures `seconds` after a short settling pause, then runs `next`.
    std::function<void(const char *, const char *, std::function<void()>)> measure =
        [&](const char *cpuName, const char *wakeName, std::function<void()> next) {
            QTimer::singleShot(2000, [=] {
                const ProcessUsage u0 = ProcessUsage::Now();
                const auto w0 = Clock::now();
                QTimer::singleShot(static_cast<int>(seconds * 1000), [=] {
                    const ProcessUsage u1 = ProcessUsage::Now();
                    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
                    Figure(cpuName, 100.0 * (u1.CpuSeconds - u0.CpuSeconds) / wall, "%");
                    Figure(wakeName, static_cast<double>(u1.Switches - u0.Switches) / wall, "wakeups/s");
                    next();
                });
            });
        };
    const auto close = [&] {
        step = Step::Closing;
        operatorTimer.start();
        if (form) form->close();
    };
    const auto chartPoints = [&] {
        int n = 0;
        for (int k = 1; k < frame->CurrentChart->SeriesCount(); ++k) n += frame->CurrentChart->PointCount(k);
        return n;
    };
    int chartStart = -1;

    operatorTimer.setInterval(50);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *pathForm = qobject_cast<TserverPathForm *>(modal)) {
            pathForm->pathCB->setEditText(server.Path());
            pathForm->connectBT->click();
            return;
        }
        if (modal && step != Step::Closing) {
            std::fprintf(stderr, "unexpected window: %s\n", qPrintable(modal->windowTitle()));
            ++failures;
            close();
            return;
        }
        if (!frame && form) frame = form->findChild<TCurrentFrame *>();
        if (!frame || !frame->Model) return;
        const auto timedOut = [&] { return Clock::now() - readyAt > std::chrono::seconds(120); };
        switch (step) {
        case Step::LogOn: {
            if (readyAt == Clock::time_point{}) readyAt = Clock::now();
            // Every live channel shows a value it received.
            const TCurrTableModel *m = frame->TableModel;
            const int live = static_cast<int>(frame->Model->Units.InUnitIds(false, false).size());
            bool all = live > 0 && m->rowCount() == live;
            for (int r = 0; all && r < m->rowCount(); ++r) all = m->RowAt(r)->HasValue;
            if (!all) {
                if (timedOut()) {
                    std::fprintf(stderr, "the table did not fill\n");
                    ++failures;
                    close();
                }
                return;
            }
            operatorTimer.stop();
            step = Step::Table;
            // The simulated device errors would bring the error page to the front now and then;
            // the table (or the chart) stays in front, as in the measurement under load.
            frame->SetDontShowErrors(true);
            frame->SelectTablePage();
            std::fprintf(stderr, "logged on, %d channels\n", live);
            measure("current_idle_cpu_percent", "current_idle_wakeups_per_s", [&] {
                frame->CurrPageControl->setCurrentWidget(frame->TabSheet2);
                frame->CurrentPageControl->setCurrentWidget(frame->GroupsTabSheet);
                QTreeWidget *tree = frame->groupTreeFr->TreeV;
                tree->setCurrentItem(tree->topLevelItem(0));
                step = Step::Chart;
                readyAt = Clock::now();
                operatorTimer.start();
            });
            break;
        }
        case Step::Chart:
            // Shown, with its history and two more pushes of every line.
            if (frame->CurrentChart->isHidden() || frame->CurrentChart->SeriesCount() < 2) {
                if (timedOut()) {
                    std::fprintf(stderr, "the chart was not shown\n");
                    ++failures;
                    close();
                }
                return;
            }
            if (chartStart < 0) chartStart = chartPoints();
            if (chartPoints() < chartStart + 2 * (frame->CurrentChart->SeriesCount() - 1)) return;
            operatorTimer.stop();
            std::fprintf(stderr, "chart of %d lines, %d points\n", frame->CurrentChart->SeriesCount() - 1,
                         chartPoints());
            measure("current_idle_chart_cpu_percent", "current_idle_chart_wakeups_per_s", close);
            break;
        case Step::Table:
        case Step::Closing:
            break;
        }
    });
    operatorTimer.start();
    const QStringList params{QStringLiteral("-b"), work.filePath(QStringLiteral("terminal-bases"))};
    const int rc = RunTerminal(params, TerminalFactories(), [&](TMainForm &f) {
        form = &f;
        InstallTerminalFrames(f, params);
    });
    operatorTimer.stop();
    return rc == 0 && failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const double runSeconds = args.value(0).toDouble() > 0 ? args.value(0).toDouble() : 10.0;
    const bool withChart = !args.contains(QStringLiteral("nochart"));
    double idleSeconds = 60;
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("idle="))) idleSeconds = a.mid(5).toDouble();
    if (!args.contains(QStringLiteral("idleonly"))) {
        const int rc = RunLive(app, runSeconds, withChart);
        if (rc != 0) return rc;
    }
    if (args.contains(QStringLiteral("noidle")) || idleSeconds <= 0) return 0;
    return RunIdle(idleSeconds);
}
