#pragma once
// The report thread: takes table and graph requests from the report frame, runs them one at a
// time through its generator (a graph before a table requested at the same time), shows
// progress in a status slot every 200 ms, and keeps the two result files open for the frame,
// the export and the printout. One instance lives as long as the data source.
//
// Threads: the Set*/Request* calls come from the GUI thread; the loop runs the jobs; the
// readers (TableLayout, ReadTableRows, TableCellText, ...) may be called from any thread and
// hold a lock only for the read. The GUI learns of a new table from WM_WORKER_PROGRESS 0x10003
// and reads TableLayout then; the report chart is ChartGen().Data(), read like the live chart.
// Result files are deleted when a new report replaces them and when the thread is destroyed.

#include "chart/ChartGen.h"
#include "common/DateTime.h"
#include "common/Event.h"
#include "common/StatusLog.h"
#include "reports/ReportCells.h"
#include "reports/ReportGenTCP.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/MeasMemStream.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mervalo {

class MainWindowPort;
class TGroup;
class TInUnitV4;
class TMainDBParamsV4;

// WM_WORKER_PROGRESS codes of this thread (high word 1: the report frame).
namespace ReportProgress {
inline constexpr std::uint32_t Started = 0x10000;
inline constexpr std::uint32_t TableBegin = 0x10002;
inline constexpr std::uint32_t TableEnd = 0x10003;
inline constexpr std::uint32_t GraphBegin = 0x10012;
inline constexpr std::uint32_t GraphEnd = 0x10013;
}  // namespace ReportProgress
inline constexpr int kReportPageNotify = 2;

struct TReportColumn {
    QString Title;
    int Width = 0;
};

// The table's columns: the date column, then one per channel slot of the file.
struct TReportTableLayout {
    std::vector<TReportColumn> Columns;
    std::int64_t RowCount = 0;
    std::uint64_t Generation = 0;  // grows with every table loaded
};

// What a table or a graph on screen shows.
struct TReportSource {
    std::uint8_t Kind = ReportKind::Group;
    TInUnitV4 *Channel = nullptr;
    TGroup *Group = nullptr;
    TDateTime Begin = 0, End = 0;
    QString File;
};

// One row of the table as the screen shows it.
struct TReportRow {
    QString Date;                // "yyyy-mm-dd hh:nn:ss"; empty when the record does not exist
    std::vector<QString> Cells;  // per value column
    std::vector<bool> Marked;    // per value column: drawn in red
};

class TReportThr : public ILogicReportThread {
public:
    static constexpr int kWaitStepMs = 200;
    static constexpr int kDateColumnWidth = 125;
    static constexpr int kValueColumnWidth = 75;

    // port: where the window messages go (the process's main port when null); requesters:
    // where the series requests go (the active connection when empty). Starts the thread.
    explicit TReportThr(TMainDBParamsV4 *params, MainWindowPort *port = nullptr,
                        TSeriesRequesterSource requesters = {});
    // Stops and joins the thread and the generator, closes the readers and deletes the files.
    ~TReportThr() override;
    TReportThr(const TReportThr &) = delete;
    TReportThr &operator=(const TReportThr &) = delete;

    // GUI thread: the next report.
    void SetTableRange(TDateTime begin, TDateTime end);
    void SetGraphRange(TDateTime begin, TDateTime end);
    void SetReqTableKind(std::uint8_t kind);
    void SetReqGraphKind(std::uint8_t kind);
    void SetReqChannel(TInUnitV4 *channel);
    void SetReqGroup(TGroup *group);
    void RequestTable();
    void RequestGraph();

    void Stop() override;
    void Wait() override;

    // Why the table or graph on screen has no data (no connection, a failed answer); empty
    // when it came as asked.
    QString TableFailure() const;
    QString GraphFailure() const;
    // The table on screen. Columns are 0-based value columns (the date column not counted).
    TReportTableLayout TableLayout() const;
    std::int64_t TableRecordCount() const;
    int TableColumnCount() const;
    // Rows [first, first + count) clipped to the table, with cells as the screen shows them.
    std::vector<TReportRow> ReadTableRows(std::int64_t first, std::int64_t count, std::uint32_t options = 0) const;
    int TableCellText(std::int64_t record, int column, std::uint32_t options, bool quote, QString &text) const;
    // The same unquoted, with whether a file writes it in quotes; an empty slot gives -1.
    TCellText TableCell(std::int64_t record, int column, std::uint32_t options) const;
    // "yyyy-mm-dd", the separator (one blank when empty), "hh:nn:ss"; non-zero with empty text
    // when the record does not exist.
    int TableDateText(std::int64_t record, const QString &separator, QString &text) const;
    // "name [unit]" of the column's channel; -1 with empty text without a record or a channel.
    int TableColumnTitle(int column, QString &text) const;
    TReportSource TableSource() const;
    TReportSource GraphSource() const;

    static int FormatCell(const TInUnitV4 *channel, double value, std::int32_t status, std::uint32_t options,
                          bool quote, QString &text) {
        return mervalo::FormatCell(channel, value, status, options, quote, text);
    }
    static QString StatusErrorText(const TInUnitV4 *channel, std::int32_t status) {
        return mervalo::StatusErrorText(channel, status);
    }

    TChartGen &ChartGen() { return chartGen_; }
    const TChartData &Chart() const { return chartGen_.Data(); }
    TReportGenTCP &Generator() { return *generator_; }

private:
    void Execute();
    void PrepareTable();
    void BuildTable();
    void PrepareGraph();
    void BuildGraph();
    // Waits for the generator, updating the status slot; false when the thread was stopped.
    bool WaitForGenerator(const char *format);
    void Progress(std::uint32_t code);
    void PageNotify();
    MainWindowPort *Port() const;

    TMainDBParamsV4 *params_;
    MainWindowPort *port_;
    std::unique_ptr<TReportGenTCP> generator_;
    Event wakeEvent_{Event::Reset::Manual};
    Event generatorDone_{Event::Reset::Manual};
    TChartGen chartGen_;

    // The reports on screen, and the readers over their files.
    mutable std::mutex tableMutex_;
    TReportSource table_;
    std::unique_ptr<TmeasMemStream> tableReader_;
    TReportTableLayout tableLayout_;
    TReportSource graph_;
    std::pair<int, std::int32_t> graphSource_{-1, -1};
    QString tableFailure_, graphFailure_;  // under tableMutex_  // kind and id of the graph shown (report thread)
    std::unique_ptr<TmeasMemStream> graphReader_;

    std::atomic<bool> tableRequested_{false};
    std::atomic<bool> graphRequested_{false};
    std::atomic<bool> terminated_{false};

    // Written by the GUI thread before a request.
    mutable std::mutex reqMutex_;
    TDateTime reqGraphBegin_ = 0, reqGraphEnd_ = 0;
    TDateTime reqTableBegin_ = 0, reqTableEnd_ = 0;
    std::uint8_t reqTableKind_ = ReportKind::Group, reqGraphKind_ = ReportKind::Group;
    TInUnitV4 *reqChannel_ = nullptr;
    TGroup *reqGroup_ = nullptr;

    TStatusSlot *statusEntry_ = nullptr;
    std::thread thread_;
};

}  // namespace mervalo
