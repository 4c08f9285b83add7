#pragma once
// The worker behind the "Current measurement" page. It owns the current-values table, the
// device-error list and the live chart; value producers hand it fresh values through NewValue
// (it registers itself as the sink of the receive thread's value hub), the GUI asks for
// rebuilds through request flags, and the loop does the heavy work: statistics and chart
// history from the monthly files, draining the value queues. Where the terminal's own month
// files hold nothing for the chart's span (a terminal that does not record, the usual case
// with a server), the history of the span comes from the server with the series request the
// reports use; the table keeps draining while the answer is awaited.
//
// A request flag is a plain mark, never a count: any number of requests before the loop looks
// gives one run, and since the loop clears a flag before its work, a request made during the
// work gives exactly one more run.
//
// Messages go to the main window through MainWindowPort, synchronously; the GUI thread must
// never wait for this thread while it handles them. One message is posted instead: after a
// pass that changed what the page shows, WM_CURRENT_TABLE 2 tells the page to look; it is
// posted again only once the page has looked (ViewsSeen), so any number of values between two
// looks cost one message, and nothing is posted while nothing changes. Table rows, error rows and the chart are
// read by the GUI from the objects returned by CurrentTable(), ErrorTable() and ChartGen()
// (each guarded by a short lock); the time that the table's and the device-info page's "to"
// pickers show is TableEndTime() and ErrorEndTime().

#include "chart/ChartGen.h"
#include "common/DateTime.h"
#include "common/Event.h"
#include "livetable/CurrTableGen.h"
#include "livetable/ErrorTableGen.h"
#include "monthdb/ChartHistory.h"
#include "monthdb/DBreadManBase.h"
#include "serverlink/LogicInterfaces.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/SeriesFetch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mervalo {

class MainWindowPort;
class TMainDBParamsV4;
class TDBReadManODBC;
class TGroup;
class TInUnitV4;

// WM_WORKER_PROGRESS codes of this thread (high word 2: the current frame).
namespace CurrProgress {
inline constexpr std::uint32_t Started = 0x20000;
inline constexpr std::uint32_t TableBegin = 0x20002;
inline constexpr std::uint32_t TableEnd = 0x20003;
inline constexpr std::uint32_t ChartNoSource = 0x20011;
inline constexpr std::uint32_t ChartBegin = 0x20012;
inline constexpr std::uint32_t ChartEnd = 0x20013;
inline constexpr std::uint32_t ErrorsBegin = 0x20022;
inline constexpr std::uint32_t ErrorsEnd = 0x20023;
// Codes this thread never sends; the page hides the view they name, as on the begin codes.
inline constexpr std::uint32_t TableHide1 = 0x20001;
inline constexpr std::uint32_t TableHide4 = 0x20004;
inline constexpr std::uint32_t ChartHide4 = 0x20014;
inline constexpr std::uint32_t ErrorsHide1 = 0x20021;
inline constexpr std::uint32_t ErrorsHide4 = 0x20024;
}  // namespace CurrProgress

class TCurrChartThr : public TNewValueSink, public ILogicChartThread {
public:
    enum : std::uint8_t { SourceGroup = 0, SourceChannel = 1 };
    enum : std::uint8_t { Idle = 0, BusyTable = 1, BusyChart = 2, BusyErrors = 3 };

    // Builds the owned objects and starts the loop. The row list is handed to the main window
    // (WM_CURRENT_TABLE) before this returns. hub may be null (no producer registration).
    // requesters: where chart history is asked for (the active connection when empty).
    TCurrChartThr(TMainDBParamsV4 *params, MainWindowPort *port, TNewValueHub *hub = &CurrentValuesHub(),
                  TSeriesRequesterSource requesters = {});
    // Unregisters from the hub, stops and joins, withdraws itself from the main window
    // (WM_REGISTER_OBJECT 3 with none), then frees the error list, the table (which withdraws
    // its rows from the main window), the reader and the chart.
    ~TCurrChartThr() override;
    TCurrChartThr(const TCurrChartThr &) = delete;
    TCurrChartThr &operator=(const TCurrChartThr &) = delete;

    // Producer threads; never blocks on the loop.
    void NewValue(TInUnitV4 *channel, std::int32_t state) override;

    // GUI thread; none of them blocks.
    void RequestTable();
    void RequestChart();
    void RequestZoomReset();
    void RequestErrors();
    // The values stopped: the live chart shows a break after its last point. Any thread.
    void RequestBreak();
    void SetTablePeriod(TDateTime from, TDateTime to);
    void SetErrorPeriod(TDateTime from, TDateTime to);
    void SetReqGroup(TGroup *group);
    void SetReqChannel(TInUnitV4 *channel);
    // Requests a chart when the kind differs from the one shown.
    void SelectSourceKind(std::uint8_t kind);
    void SetHighlightId(std::int32_t id) { highlightId_ = id; }
    std::int32_t HighlightId() const { return highlightId_; }
    // Thick line for HighlightId, unless a chart rebuild is running (it applies it at its end).
    void ApplyHighlight();
    // GUI thread, before it copies what changed: the next change posts WM_CURRENT_TABLE 2 again.
    void ViewsSeen() { viewsPosted_.store(false); }

    // Terminated mark and wake-up; the loop finishes its pass. Join waits for the end.
    void Stop() override;
    void Join() override;
    bool Terminated() const { return terminated_; }

    std::uint8_t BusyWith() const { return busyWith_; }
    std::uint8_t SourceKind() const { return sourceKind_; }
    double ChartSpan() const { return chartSpan_; }
    TDateTime TableEndTime() const { return tableEndTime_; }
    TDateTime ErrorEndTime() const { return errorEndTime_; }

    TcurrTableGen &CurrentTable() { return *currentTable_; }
    TerrorTableGen &ErrorTable() { return *errorTable_; }
    TChartGen &ChartGen() { return *chartGen_; }

private:
    void Execute();
    void Pass(bool &idle);
    void RebuildTable();
    void RebuildChart(bool zoomReset);
    bool ChooseChartChannels();
    // Appends the server's stored slices of [begin, end]; the number of slices.
    long AppendServerHistory(TDateTime begin, TDateTime end);
    void ReloadErrors();
    void Progress(std::uint32_t code);
    // What the page shows changed: tell it, unless it has not looked since it was last told.
    void ViewsChanged();

    TMainDBParamsV4 *params_;
    MainWindowPort *port_;
    TNewValueHub *hub_;
    TSeriesRequesterSource requesters_;
    Event wakeEvent_{Event::Reset::Auto};

    std::unique_ptr<TChartGen> chartGen_;
    std::unique_ptr<TDBReadManODBC> dbReader_;
    std::unique_ptr<TChartHistory> chartHistory_;  // the chart's stored history
    std::unique_ptr<TcurrTableGen> currentTable_;
    std::unique_ptr<TerrorTableGen> errorTable_;

    std::atomic<bool> chartRequested_{false};
    std::atomic<bool> zoomResetRequested_{false};
    std::atomic<bool> tableRequested_{false};
    std::atomic<bool> errorsRequested_{false};
    std::atomic<bool> breakRequested_{false};
    std::atomic<bool> terminated_{false};
    // A producer changed the error list or the pickers' times (and queued values): the next pass
    // tells the page even when it drains nothing.
    std::atomic<bool> valuesArrived_{false};
    std::atomic<bool> viewsPosted_{false};
    std::atomic<std::uint8_t> busyWith_{Idle};
    std::atomic<std::int32_t> highlightId_{-1};
    std::atomic<TDateTime> tableEndTime_{0};
    std::atomic<TDateTime> errorEndTime_{0};

    // Written by the GUI thread, read by the loop.
    mutable std::mutex reqMutex_;
    std::uint8_t reqSourceKind_ = SourceGroup;
    TInUnitV4 *reqChannel_ = nullptr;
    TGroup *reqGroup_ = nullptr;
    TDateTime tablePeriodFrom_ = 0, tablePeriodTo_ = 0;
    TDateTime errorPeriodFrom_ = 0, errorPeriodTo_ = 0;

    // The loop's own.
    std::atomic<std::uint8_t> sourceKind_{SourceGroup};
    TInUnitV4 *sourceChannel_ = nullptr;
    TGroup *sourceGroup_ = nullptr;
    std::pair<int, std::int32_t> shownSource_{-1, -1};  // kind and id of the chart's source
    std::vector<TInUnitV4 *> chartChannels_;
    std::vector<TDBSliceSlot> chartCells_;
    std::atomic<double> chartSpan_{0};

    std::thread thread_;
};

}  // namespace mervalo
