/*
 * Runs the current-values worker: the constructor builds the table, error list, chart and readers,
 * then starts a thread that registers itself with the main window and calls Pass repeatedly.
 * Producers and the GUI only set atomic flags or mutex-guarded request fields and then signal the
 * auto-reset wake event. Each pass serves, in a fixed order, the table rebuild, the chart rebuild,
 * a break mark, live chart points, queued table values and the error reload. After a pass the page
 * is told of changes, and the loop sleeps only when the pass found nothing to do. The destructor
 * detaches from the hub before stopping, so no producer runs into freed objects.
 */
#include "current/CurrChartThr.h"

#include "common/CaughtError.h"
#include "common/Translate.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "monthdb/DBReadManODBC.h"
#include "ports/MainWindowPort.h"
#include "serverlink/MeasMemStream.h"

#include <QFile>

namespace mervalo {

TCurrChartThr::TCurrChartThr(TMainDBParamsV4 *params, MainWindowPort *port, TNewValueHub *hub,
                             TSeriesRequesterSource requesters)
    : params_(params),
      port_(port),
      hub_(hub),
      requesters_(requesters ? std::move(requesters) : TSeriesRequesterSource(ActiveSeriesRequester)) {
    dbReader_ = std::make_unique<TDBReadManODBC>(params_->DatabaseDir);
    chartHistory_ = std::make_unique<TChartHistory>(params_->DatabaseDir);
    chartGen_ = std::make_unique<TChartGen>();
    currentTable_ = std::make_unique<TcurrTableGen>(port_);
    errorTable_ = std::make_unique<TerrorTableGen>();
    // Every owned object exists before the sink is registered and before the thread starts,
    // because NewValue and Execute use them at once.
    if (hub_) hub_->SetSink(this);
    thread_ = std::thread([this] { Execute(); });
}

TCurrChartThr::~TCurrChartThr() {
    // No producer may still be inside NewValue once the objects go.
    if (hub_) hub_->SetSink(nullptr);
    Stop();
    Join();
    // The frame lets go of the error list and the chart before they are freed (a later
    // registration of a newer thread replaces this one anyway).
    if (port_) port_->RegisterObject(TRegisterKind::CurrThread, nullptr);
    errorTable_.reset();
    currentTable_.reset();
    dbReader_.reset();
    chartHistory_.reset();
    chartGen_.reset();
}

void TCurrChartThr::Stop() {
    terminated_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::Join() {
    // Joining is skipped when called on the loop's own thread, since a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TCurrChartThr::NewValue(TInUnitV4 *channel, std::int32_t state) {
    // On a zero result the table's newest time becomes the end time of both the table's and the
    // error page's pickers.
    if (currentTable_->EnqueueValue(channel, state) == 0) {
        const TDateTime t = currentTable_->NewestTime();
        tableEndTime_ = t;
        errorEndTime_ = t;
    }
    if (errorTable_->UpdateErrors(channel, state) == 0) {
        if (port_) port_->NewErrorRow();
        Progress(CurrProgress::ErrorsEnd);
        errorEndTime_ = currentTable_->NewestTime();
    }
    // A null channel still reaches the table and the error list, but it puts no point on the
    // chart.
    if (channel) chartGen_->QueueLivePoint(channel, state);
    // The mark makes the next pass tell the page even when its drains find nothing.
    valuesArrived_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::RequestTable() {
    tableRequested_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::RequestChart() {
    chartRequested_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::RequestZoomReset() {
    zoomResetRequested_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::RequestErrors() {
    errorsRequested_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::RequestBreak() {
    breakRequested_ = true;
    wakeEvent_.Set();
}

void TCurrChartThr::SetTablePeriod(TDateTime from, TDateTime to) {
    std::lock_guard lock(reqMutex_);
    tablePeriodFrom_ = from;
    tablePeriodTo_ = to;
}

void TCurrChartThr::SetErrorPeriod(TDateTime from, TDateTime to) {
    std::lock_guard lock(reqMutex_);
    errorPeriodFrom_ = from;
    errorPeriodTo_ = to;
}

void TCurrChartThr::SetReqGroup(TGroup *group) {
    std::lock_guard lock(reqMutex_);
    reqGroup_ = group;
}

void TCurrChartThr::SetReqChannel(TInUnitV4 *channel) {
    std::lock_guard lock(reqMutex_);
    reqChannel_ = channel;
}

void TCurrChartThr::SelectSourceKind(std::uint8_t kind) {
    // The kind is compared with the one shown, not the one requested, so choosing the shown kind
    // again requests nothing.
    if (kind == sourceKind_) return;
    {
        std::lock_guard lock(reqMutex_);
        reqSourceKind_ = kind;
    }
    RequestChart();
}

void TCurrChartThr::ApplyHighlight() {
    // While a chart rebuild runs, the series are being replaced, and RebuildChart applies
    // highlightId_ itself at its end.
    if (busyWith_ != BusyChart) {
        chartGen_->HighlightSeries(highlightId_);
        ViewsChanged();
    }
}

void TCurrChartThr::Progress(std::uint32_t code) {
    if (port_) port_->WorkerProgress(code);
}

void TCurrChartThr::ViewsChanged() {
    // Only the first change after ViewsSeen posts a message; for example, 50 values arriving
    // between two looks send one message.
    if (port_ && !viewsPosted_.exchange(true)) port_->PostCurrentChanged();
}

void TCurrChartThr::Execute() {
    try {
        Progress(CurrProgress::Started);
        // A failure while registering is only logged, and the loop still runs.
        if (port_) port_->RegisterObject(TRegisterKind::CurrThread, this);
    } catch (...) {
        LogCaughtError(Translate("Current values"));
    }
    for (;;) {
        bool idle = true;
        try {
            Pass(idle);
        } catch (...) {
            // One failing pass never ends the thread.
            busyWith_ = Idle;
            LogCaughtError(Translate("Current values"));
        }
        if (terminated_) break;
        if (valuesArrived_.exchange(false) || !idle) ViewsChanged();
        // With an auto-reset event, a Set made during an idle pass leaves the event signalled, so
        // Wait returns at once and the new flag is served on the next pass.
        if (idle) wakeEvent_.Wait();
    }
    // The readers' connections belong to this thread; they go with it.
    dbReader_.reset();
    chartHistory_.reset();
}

void TCurrChartThr::Pass(bool &idle) {
    if (tableRequested_.exchange(false)) {
        busyWith_ = BusyTable;
        RebuildTable();
        busyWith_ = Idle;
        idle = false;
    }
    if (chartRequested_.exchange(false)) {
        busyWith_ = BusyChart;
        // A zoom reset is taken only together with a chart rebuild; on its own it waits for the
        // next RequestChart.
        RebuildChart(zoomResetRequested_.exchange(false));
        busyWith_ = Idle;
        idle = false;
    }
    if (breakRequested_.exchange(false)) {
        // Values queued before the loss go in first, so the break follows the last of them.
        chartGen_->DrainLive();
        chartGen_->MarkBreak();
        idle = false;
    }
    if (chartGen_->DrainLive() == 0) {
        // The span is read once, so the trim and the live window use the same value.
        const double span = chartSpan_;
        chartGen_->TrimToSpan(span);
        chartGen_->RescaleValueAxis();
        chartGen_->ShowLiveWindow(span);
        idle = false;
    }
    if (currentTable_->DrainQueue() == 0) idle = false;
    if (errorsRequested_.exchange(false)) {
        busyWith_ = BusyErrors;
        ReloadErrors();
        busyWith_ = Idle;
        idle = false;
    }
}

void TCurrChartThr::RebuildTable() {
    Progress(CurrProgress::TableBegin);
    currentTable_->RebuildRows(params_->Units);
    TDateTime from = 0, to = 0;
    {
        std::lock_guard lock(reqMutex_);
        from = tablePeriodFrom_;
        to = tablePeriodTo_;
    }
    // A zero start or end of the period means no period: only the rows are rebuilt, and no
    // statistics are read.
    if (from != 0 && to != 0 && dbReader_) {
        int unitCursor = -1, chanCursor = -1;
        while (TInUnitV4 *ch = params_->Units.NextInUnit(unitCursor, chanCursor, false, true)) {
            double minimum = 0, maximum = 0, average = 0, sum = 0;
            std::int32_t count = 0;
            // The argument order puts the minimum before the period and the maximum after it. Only
            // the minimum, maximum, sum and count are stored on the channel.
            dbReader_->ChannelStatistics(ch->ChannelId(), minimum, from, to, maximum, average, sum, count);
            ch->Lowest = minimum;
            ch->Highest = maximum;
            ch->Sum = sum;
            ch->Count = count;
        }
        currentTable_->RefreshStatistics();
    }
    Progress(CurrProgress::TableEnd);
}

bool TCurrChartThr::ChooseChartChannels() {
    {
        std::lock_guard lock(reqMutex_);
        // The request is copied once under the lock, so a choice made later waits for the next
        // RequestChart.
        sourceKind_ = reqSourceKind_;
        sourceGroup_ = reqGroup_;
        sourceChannel_ = reqChannel_;
    }
    // Series hidden through the legend stay hidden while the source stays the same (by id: a
    // reconnection brings new objects for the same group or channel).
    const std::pair<int, std::int32_t> source{
        int(sourceKind_), sourceKind_ == SourceGroup ? (sourceGroup_ ? sourceGroup_->Id : -1)
                                                : (sourceChannel_ ? sourceChannel_->ChannelId() : -1)};
    if (source != shownSource_) chartGen_->ForgetHidden();
    shownSource_ = source;
    chartChannels_.clear();
    bool chosen = false;
    if (sourceKind_ == SourceGroup) {
        if (sourceGroup_) {
            // The slots are sized by MemberCount. Channels beyond that count are dropped, and if
            // there are fewer channels the remaining slots stay null and get ChannelId -1 below.
            chartChannels_.assign(static_cast<std::size_t>(sourceGroup_->MemberCount()), nullptr);
            int cursor = -1;
            std::size_t i = 0;
            while (TInUnitV4 *ch = sourceGroup_->NextChannel(cursor, false, true)) {
                if (i >= chartChannels_.size()) break;
                chartChannels_[i++] = ch;
            }
            // A chosen group counts even when it yields no channels; the result is false only when
            // the chosen group or channel is null.
            chosen = true;
        }
    } else if (sourceChannel_) {
        chartChannels_.push_back(sourceChannel_);
        chosen = true;
    }
    chartCells_.assign(chartChannels_.size(), TDBSliceSlot{});
    for (std::size_t i = 0; i < chartChannels_.size(); ++i) {
        chartCells_[i].Channel = chartChannels_[i];
        chartCells_[i].ChannelId = chartChannels_[i] ? chartChannels_[i]->ChannelId() : -1;
    }
    chartGen_->CreateSeries(chartChannels_);
    return chosen;
}

void TCurrChartThr::RebuildChart(bool zoomReset) {
    Progress(CurrProgress::ChartBegin);
    chartGen_->ClearChart();
    chartGen_->SuspendRepaint();
    if (!ChooseChartChannels()) {
        // With no source the chart stays cleared, and no axes or history are set up.
        Progress(CurrProgress::ChartNoSource);
        return;
    }
    chartGen_->PrepareAxes();
    // The span in seconds is divided by 86400 to give days, the unit that is subtracted from
    // Now(); for example, 3600 s gives about 0.0417.
    chartSpan_ = params_->Params.ChartSpan / 86400.0;
    const double span = chartSpan_;
    const TDateTime end = Now();
    const TDateTime begin = end - span;
    chartGen_->SetTimeAxis(begin, end);
    // high is the last slot index; it is -1 when there are no channels, which skips both history
    // sources.
    const int high = static_cast<int>(chartCells_.size()) - 1;
    long slices = 0;
    if (chartHistory_ && high >= 0)
        slices = chartHistory_->ReadSlices(chartCells_.data(), high, begin, end,
                                           [&] { chartGen_->AppendSlice(chartCells_.data(), high); });
    // The server is asked only when the terminal's own files gave no slice for the span.
    if (slices == 0 && high >= 0) AppendServerHistory(begin, end);
    chartGen_->FinishChart();
    if (zoomReset) chartGen_->UndoZoom();
    // The highlight is applied here because ApplyHighlight skips it while this rebuild runs.
    chartGen_->HighlightSeries(highlightId_);
    Progress(CurrProgress::ChartEnd);
}

long TCurrChartThr::AppendServerHistory(TDateTime begin, TDateTime end) {
    std::vector<std::int32_t> ids;
    for (const TDBSliceSlot &slot : chartCells_) ids.push_back(slot.ChannelId);
    TSeriesFetchWait wait;
    // Another choice of the operator makes this history useless: the next pass rebuilds.
    wait.Stop = [this] { return terminated_.load() || chartRequested_.load(); };
    // The table keeps showing live values meanwhile; the chart's live points wait in its queue.
    wait.EachStep = [this] {
        if (currentTable_->DrainQueue() == 0) ViewsChanged();
    };
    QString file;
    if (FetchSeries(requesters_(), ids, begin, end, wait, file) != TSeriesFetchResult::Complete) return 0;

    long slices = 0;
    {
        TmeasMemStream reader(params_);
        if (reader.OpenSeriesFile(file)) {
            // The answer's columns by their channel, in case the server ordered them otherwise.
            const std::vector<std::int32_t> &columns = reader.ChannelIds();
            // slotOf maps column k to a chart slot. For example, columns {12, 5} against slot ids
            // {5, 12} give {1, 0}; columns that match no slot, or are -1, stay -1.
            std::vector<int> slotOf(columns.size(), -1);
            for (std::size_t k = 0; k < columns.size(); ++k)
                for (std::size_t i = 0; i < chartCells_.size(); ++i)
                    if (columns[k] != -1 && chartCells_[i].ChannelId == columns[k]) slotOf[k] = static_cast<int>(i);
            slices = chartGen_->AppendSeriesFile(reader, chartCells_, slotOf, [this] { return terminated_.load(); });
        }
    }
    // The reader's scope has ended by this point, so it is destroyed before its file is removed.
    QFile::remove(file);
    return slices;
}

void TCurrChartThr::ReloadErrors() {
    TDateTime from = 0, to = 0;
    {
        std::lock_guard lock(reqMutex_);
        from = errorPeriodFrom_;
        to = errorPeriodTo_;
    }
    // The query is prepared before the list is cleared, and the rows are then read for as long as
    // FirstErrorRow and NextErrorRow return zero.
    if (dbReader_) dbReader_->PrepareErrorQuery(from, to);
    Progress(CurrProgress::ErrorsBegin);
    errorTable_->ClearErrors();
    if (dbReader_ && dbReader_->FirstErrorRow() == 0) {
        do {
            TDBErrorRow row;
            dbReader_->ReadErrorRow(row);
            // A channel is looked up only for rows marked Present; the others are recorded with no
            // channel.
            errorTable_->RecordHistoricError(row, row.Present ? params_->Units.FindInUnit(row.ChannelId) : nullptr);
        } while (dbReader_->NextErrorRow() == 0);
    }
    Progress(CurrProgress::ErrorsEnd);
}

}  // namespace mervalo
