// bench_reports [bases dir] [runs]: the report page over one month of the 12-channel group of
// the report fixture at 60 s, stored by the reference server in its monthly files.
//
// The month is back-filled into the bases dir once (kept between runs; default
// build/bench-reports-bases), then the server answers from the files. Measured on the page as
// the operator meets it, each figure the median of the runs:
//   report_table_shown_ms  Refresh on the table page to the page's own paint of the table
//   report_graph_shown_ms  Refresh on the graph page to the page's own paint of the chart with
//                          every point
//   report_export_csv_ms   the table written to a CSV file

#include "support/ServerProcess.h"

#include "Backfill.h"
#include "Installation.h"

#include "chart/ui/ChartView.h"
#include "common/DateTime.h"
#include "common/StatusLog.h"
#include "model/Groups.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "pickers/ui/groupTreeFrame.h"
#include "reports/PrintRep.h"
#include "reports/ReportThr.h"
#include "reports/ui/ReportTableModel.h"
#include "reports/ui/repFrame.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace mervalo;

namespace {

constexpr std::int32_t kWholePlant = 1;  // the fixture's 12-channel group
constexpr double kMonthDays = 30;

void Figure(const char *name, double value, const char *unit) { std::printf("figure: %s %.6g %s\n", name, value, unit); }

QString Fixture(const char *name) { return QStringLiteral(MERVALO_FIXTURES_DIR "/") + QLatin1String(name); }

class NullPort : public MainWindowPort {
public:
    void Send(TMainMessage, TWParam, TLParam) override {}
    void Post(TMainMessage, TWParam, TLParam) override {}
};

template <typename Condition>
bool Pump(Condition condition, int timeoutMs = 120000) {
    QElapsedTimer t;
    t.start();
    // Waits for events as the terminal's own loop does: spinning here would take one of the
    // two cores from the server and the report thread that are being timed.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        loop.exec();
    }
    return true;
}

// Counts the paints a widget gets from the page's own event loop.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++count_;
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    QString bases = args.value(0, QStringLiteral(MERVALO_BIN_DIR "/../bench-reports-bases"));
    bases = QDir::cleanPath(QDir(bases).absolutePath()) + QLatin1Char('/');
    const int runs = std::max(1, args.value(1, QStringLiteral("3")).toInt());
    QDir().mkpath(bases);
    const QString types = Fixture("serverlink/types.xml"), main = Fixture("reports/main.xml");

    // The month (and a day more) of history, written once.
    server::TServerInstallation installation;
    std::string error;
    if (!server::LoadInstallation(types.toStdString(), main.toStdString(), installation, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    server::TBackfillResult filled;
    if (!server::BackfillHistory(bases, installation, kMonthDays + 1, Now(), filled, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (filled.Records > 0)
        std::fprintf(stderr, "history: %lld values in %.1f s\n", static_cast<long long>(filled.Records),
                     timer.elapsed() / 1000.0);

    test::ServerProcess server;
    if (!server.Start({QStringLiteral("--types"), types, QStringLiteral("--main"), main, QStringLiteral("--bases"), bases,
                       QStringLiteral("--period"), QStringLiteral("3600")},
                      false)) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.Output()));
        return 1;
    }

    TTypeListV4 typeList;
    TMainDBParamsV4 root(bases, typeList);
    NullPort clientPort;
    TNewValueHub hub;
    TtcpClient client(&root, &clientPort, &hub);
    if (!client.Connect(server.Path(), 81) ||
        !Pump([&] { return client.HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }, 20000)) {
        std::fprintf(stderr, "no connection to the server\n");
        return 1;
    }

    TMainForm form;
    auto *frame = new TReportFrame;
    form.SetReportFrame(frame, frame);
    form.HandleMessage(WM_REGISTER_OBJECT, static_cast<TWParam>(TRegisterKind::ConfigRoot),
                       reinterpret_cast<TLParam>(&root));
    form.HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(&root), 0);
    form.resize(1280, 900);
    form.MainPageControl->setCurrentWidget(form.ReportsSheet);
    form.show();
    QtMainWindowPort port(form);
    auto thread = std::make_unique<TReportThr>(&root, &port);
    Pump([&] { return frame->ReportThr == thread.get(); });

    frame->RepPageControl->setCurrentWidget(frame->RepGroupTabSheet);
    frame->groupTreeFr->TreeV->setCurrentItem(frame->groupTreeFr->FindGroupNode(root.Groups.FindGroup(kWholePlant)));
    const TDateTime end = std::floor(Now() * 1440.0 - 2) / 1440.0;
    frame->SetPickedRange(end - kMonthDays, end);

    // The thread logs its "done" line after the page has handled the completion message.
    const auto doneLines = [](const QString &text) {
        int n = 0;
        for (const auto &e : TStatusLog::Instance().Entries()) n += e.Text.startsWith(text) ? 1 : 0;
        return n;
    };
    // A chart drawn with points is the new report's: the page empties the chart when it starts one.
    const auto chartPoints = [&] {
        int n = 0;
        for (int s = 0; s < frame->ShowDataChart->SeriesCount(); ++s) n += frame->ShowDataChart->PointCount(s);
        return n;
    };
    PaintCounter tablePaints(frame->VST->viewport()), chartPaints(frame->ShowDataChart);
    // The paints counted when the first replot with points began: a replot may paint within it.
    int paintsBeforeReplot = 0, paintsBeforeDrawn = -1;
    QObject::connect(frame->ShowDataChart, &QCustomPlot::beforeReplot, [&] { paintsBeforeReplot = chartPaints.Count(); });
    QObject::connect(frame->ShowDataChart, &QCustomPlot::afterReplot, [&] {
        if (paintsBeforeDrawn < 0 && chartPoints() > 0) paintsBeforeDrawn = paintsBeforeReplot;
    });
    // Timed up to the first paint the page itself makes once the thread is done (and, for the
    // chart, once it has drawn the points): nothing here paints for the page.
    const auto refresh = [&](QWidget *page, const QString &doneText, const std::function<bool()> &painted) {
        frame->ShowDataPageControl->setCurrentWidget(page);
        QApplication::processEvents();
        const int before = doneLines(doneText);
        QElapsedTimer t;
        t.start();
        frame->RefreshRepBnt->click();
        if (!Pump([&] { return doneLines(doneText) > before && painted(); })) return -1.0;
        return t.nsecsElapsed() / 1e6;
    };
    std::vector<double> table, graph, exportCsv;
    std::int64_t rows = 0;
    int points = 0;
    QTemporaryDir out;
    for (int run = 0; run < runs; ++run) {
        const int tablePaintsBefore = tablePaints.Count();
        table.push_back(refresh(frame->ShowTableSheet, QStringLiteral("Creating of the report (table) done"), [&] {
            return frame->TableModel->rowCount() > 0 && tablePaints.Count() > tablePaintsBefore;
        }));
        rows = frame->TableModel->rowCount();
        paintsBeforeDrawn = -1;
        graph.push_back(refresh(frame->ShowGraphSheet, QStringLiteral("Creating of the report (graph) done"), [&] {
            return paintsBeforeDrawn >= 0 && chartPaints.Count() > paintsBeforeDrawn;
        }));
        points = chartPoints();

        QElapsedTimer t;
        t.start();
        const QString file = out.filePath(QStringLiteral("month.csv"));
        if (!TPrintRep(thread.get(), &root).ExportTable(file, TPrintRep::CsvFile)) return 1;
        exportCsv.push_back(t.nsecsElapsed() / 1e6);
        std::fprintf(stderr, "run %d: table %.0f ms (%lld rows), graph %.0f ms (%d points), csv %.0f ms (%lld bytes)\n",
                     run + 1, table.back(), static_cast<long long>(rows), graph.back(), points, exportCsv.back(),
                     static_cast<long long>(QFileInfo(file).size()));
    }
    if (rows < 43000) {
        std::fprintf(stderr, "the table has %lld rows, not a month\n", static_cast<long long>(rows));
        return 1;
    }
    Figure("report_table_shown_ms", Median(table), "ms");
    Figure("report_graph_shown_ms", Median(graph), "ms");
    Figure("report_export_csv_ms", Median(exportCsv), "ms");

    // Freed off the GUI thread: its last messages need this one.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        thread.reset();
        done = true;
    });
    Pump([&] { return done.load(); });
    stopper.join();
    return 0;
}
