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
//
// The main definitions of this size exceed one definitions frame, so the bench loads both
// documents itself and starts the conversation at the subscription (as bench_serverlink does).
// Optional arguments: seconds of the live run (10), and "nochart" to skip the chart.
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

#include "../support/TimedApplication.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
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

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const double runSeconds = args.value(0).toDouble() > 0 ? args.value(0).toDouble() : 10.0;
    const bool withChart = !args.contains(QStringLiteral("nochart"));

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
