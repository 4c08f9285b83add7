/*
 * Runs table and graph reports on its own thread. The GUI thread stores the next request under
 * reqMutex_, sets a flag and wakes the loop, which takes a graph request before a table request,
 * copies it into graph_ or table_, starts the generator and polls its done event. The file a
 * finished job leaves is opened by a fresh TmeasMemStream; for a table the column layout and row
 * count are rebuilt, for a graph the chart is refilled from it. tableMutex_ guards the shown
 * sources, readers, layout and failure texts, so the read methods can run on other threads while
 * the loop replaces them.
 */
#include "reports/ReportThr.h"

#include "common/CaughtError.h"
#include "common/Translate.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "monthdb/DBreadManBase.h"
#include "ports/MainWindowPort.h"

#include <QFile>

namespace mervalo {

namespace {

// Gives "name [unit]", e.g. channel Flow with unit m3/h becomes "Flow [m3/h]"; the channel must
// not be null.
QString ColumnTitle(const TInUnitV4 *channel) {
    return channel->Name + QStringLiteral(" [") + channel->PhUnit + QLatin1Char(']');
}

// An empty name stands for no file, so nothing is removed.
void RemoveFile(const QString &name) {
    if (!name.isEmpty()) QFile::remove(name);
}

}  // namespace

// The thread starts last, once the generator, both readers and the date column exist, since
// Execute uses them at once.
TReportThr::TReportThr(TMainDBParamsV4 *params, MainWindowPort *port, TSeriesRequesterSource requesters)
    : params_(params),
      port_(port),
      generator_(std::make_unique<TReportGenTCP>(params, std::move(requesters))),
      tableReader_(std::make_unique<TmeasMemStream>(params)),
      graphReader_(std::make_unique<TmeasMemStream>(params)) {
    tableLayout_.Columns.push_back({Translate("Measure Date"), kDateColumnWidth});
    thread_ = std::thread([this] { Execute(); });
}

// The loop is stopped and joined first, so no build replaces readers or files while they are torn
// down.
TReportThr::~TReportThr() {
    Stop();
    Wait();
    // The frame reads the table file while it shows it: it lets go before the file goes.
    try {
        if (MainWindowPort *p = Port()) p->RegisterReportThread(nullptr);
    } catch (...) {
        LogCaughtError(Translate("Report thread"));
    }
    // Stop makes the generator's fetch wait give up; Join comes before ResultFile so the name read
    // cannot change afterwards.
    generator_->Stop();
    generator_->Join();
    // A job cut short by the stop may have finished after all: its file is ours too.
    const QString last = generator_->ResultFile();
    generator_.reset();
    // Readers are closed before the files they read are removed.
    std::lock_guard lock(tableMutex_);
    tableReader_.reset();
    graphReader_.reset();
    RemoveFile(table_.File);
    RemoveFile(graph_.File);
    // A name equal to table_.File or graph_.File was removed just above; only a file from a job
    // whose wait was cut short is left to remove.
    if (last != table_.File && last != graph_.File) RemoveFile(last);
}

// Only stores the value; the loop reads kind, group and channel in Prepare* and the ranges in
// Build*, so a Set* call made before pickup still changes the pending job.
void TReportThr::SetTableRange(TDateTime begin, TDateTime end) {
    std::lock_guard lock(reqMutex_);
    reqTableBegin_ = begin;
    reqTableEnd_ = end;
}

void TReportThr::SetGraphRange(TDateTime begin, TDateTime end) {
    std::lock_guard lock(reqMutex_);
    reqGraphBegin_ = begin;
    reqGraphEnd_ = end;
}

void TReportThr::SetReqTableKind(std::uint8_t kind) {
    std::lock_guard lock(reqMutex_);
    reqTableKind_ = kind;
}

void TReportThr::SetReqGraphKind(std::uint8_t kind) {
    std::lock_guard lock(reqMutex_);
    reqGraphKind_ = kind;
}

void TReportThr::SetReqChannel(TInUnitV4 *channel) {
    std::lock_guard lock(reqMutex_);
    reqChannel_ = channel;
}

void TReportThr::SetReqGroup(TGroup *group) {
    std::lock_guard lock(reqMutex_);
    reqGroup_ = group;
}

// The flag is set before the event, and the loop resets the event before testing flags, so a
// request is either seen in the current pass or wakes the next wait; repeated requests before
// pickup give one job.
void TReportThr::RequestTable() {
    tableRequested_ = true;
    wakeEvent_.Set();
}

void TReportThr::RequestGraph() {
    graphRequested_ = true;
    wakeEvent_.Set();
}

void TReportThr::Stop() {
    terminated_ = true;
    wakeEvent_.Set();
}

// Joining from the loop's own thread would deadlock, so that case returns at once.
void TReportThr::Wait() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// MainPort() is asked on every call rather than stored.
MainWindowPort *TReportThr::Port() const { return port_ ? port_ : MainPort(); }

void TReportThr::Progress(std::uint32_t code) {
    if (MainWindowPort *p = Port()) p->WorkerProgress(code);
}

void TReportThr::PageNotify() {
    if (MainWindowPort *p = Port()) p->PageNotify(kReportPageNotify);
}

// Registration with the frame is done on this thread before the loop; an exception there is logged
// and the loop still runs.
void TReportThr::Execute() {
    try {
        Progress(ReportProgress::Started);
        if (MainWindowPort *p = Port()) p->RegisterReportThread(this);
    } catch (...) {
        LogCaughtError(Translate("Report thread"));
    }
    // The slot is released once the loop ends.
    statusEntry_ = TStatusLog::Instance().RegisterSlot();
    while (!terminated_) {
        try {
            // Cleared before the flags are looked at: a request made from here on wakes the wait.
            wakeEvent_.ResetEvent();
            bool found = false;
            // exchange reads and clears the flag in one step, so a request made during the build
            // sets it again and is served in the next pass.
            if (graphRequested_.exchange(false)) {
                found = true;
                PrepareGraph();
                BuildGraph();
            }
            // Checked between jobs, so a stop during the graph does not start a pending table.
            if (terminated_) break;
            if (tableRequested_.exchange(false)) {
                found = true;
                PrepareTable();
                BuildTable();
            }
            if (terminated_) break;
            // With no request the slot's text is cleared and the thread sleeps until a Request* or
            // Stop sets the event.
            if (!found) {
                TStatusLog::Instance().UpdateSlot(statusEntry_, QString(), -1, false);
                wakeEvent_.Wait();
            }
        } catch (...) {
            // An exception in one pass is logged and the loop carries on instead of ending the
            // thread.
            LogCaughtError(Translate("Report thread"));
        }
    }
    TStatusLog::Instance().ReleaseSlot(statusEntry_);
}

// Polls in steps of kWaitStepMs so the status line is refreshed and a stop is noticed within one
// step while the generator still runs.
bool TReportThr::WaitForGenerator(const char *format) {
    for (;;) {
        if (terminated_) {
            // The page is still notified so the frame can update after a cut-short report; the
            // caller then skips the generator's result.
            PageNotify();
            return false;
        }
        // The slot is updated once more after the signal, so it shows the final progress.
        const bool done = generatorDone_.WaitFor(kWaitStepMs) == Event::WaitResult::Signaled;
        const std::int32_t progress = generator_->Progress();
        const QString reached = progress == -1
                                    ? Translate("Initialisation")
                                    : FormatDateTime(QStringLiteral("yyyy-mm-dd  hh:nn:ss"), generator_->ProgressTime());
        TStatusLog::Instance().UpdateSlot(statusEntry_, Translate(format).arg(reached), progress, true);
        if (done) return true;
    }
}

void TReportThr::PrepareTable() {
    {
        // scoped_lock takes both mutexes together without risk of deadlock against code that locks
        // them in another order.
        std::scoped_lock lock(reqMutex_, tableMutex_);
        table_.Kind = reqTableKind_;
        table_.Group = reqGroup_;
        table_.Channel = reqChannel_;
    }
    Progress(ReportProgress::TableBegin);
    PageNotify();
}

void TReportThr::BuildTable() {
    const QString initText = Translate("Initialisation of the  report (table)");
    TStatusLog::Instance().UpdateSlot(statusEntry_, initText, -1, true);
    Log(initText, TLogLevel::Info);

    TReportSource job;
    {
        std::scoped_lock lock(reqMutex_, tableMutex_);
        table_.Begin = reqTableBegin_;
        table_.End = reqTableEnd_;
        // The frame hid the table (0x10002) before this: the old file may go.
        tableReader_ = std::make_unique<TmeasMemStream>(params_);
        RemoveFile(table_.File);
        table_.File.clear();
        tableFailure_.clear();
        tableLayout_.Columns.resize(1);
        tableLayout_.RowCount = 0;
        // The job is copied so the generator runs and is waited on without either lock held.
        job = table_;
    }

    // Reset before the job so a signal left by the previous job cannot end this wait at once.
    generatorDone_.ResetEvent();
    // A refused job leaves File empty and the new reader unopened, and the layout below is built
    // from that reader.
    if (generator_->StartReport(job.Kind, job.Channel, job.Group, job.Begin, job.End, &generatorDone_)) {
        // On a stop the layout stays reset; a file the generator still produces is removed by the
        // destructor.
        if (!WaitForGenerator(TranslateLater("Generating of the table [%1]"))) return;
        std::lock_guard lock(tableMutex_);
        table_.File = generator_->ResultFile();
        tableFailure_ = generator_->Failure();
        // A failed job leaves File empty and the reader unopened, with the reason in
        // tableFailure_.
        if (!table_.File.isEmpty()) tableReader_->OpenSeriesFile(table_.File);
    }

    std::int64_t records = 0;
    {
        std::lock_guard lock(tableMutex_);
        // Column 0 is the date and each cell of the file adds one value column, so a file with 3
        // cells gives 4 columns; Generation grows even when the shape repeats.
        tableLayout_.Columns.assign(1, {Translate("Measure Date"), kDateColumnWidth});
        for (const TmeasSerieCell &cell : tableReader_->Serie().Cells())
            tableLayout_.Columns.push_back(
                {cell.Channel ? ColumnTitle(cell.Channel) : Translate("[unknown]"), kValueColumnWidth});
        records = tableReader_->RecordCount();
        tableLayout_.RowCount = records;
        ++tableLayout_.Generation;
    }
    PageNotify();
    Progress(ReportProgress::TableEnd);
    Log(TranslatePlural("Creating of the report (table) done (record: %1)",
                        "Creating of the report (table) done (records: %1)", records)
            .arg(records),
        TLogLevel::Info);
    PageNotify();
}

void TReportThr::PrepareGraph() {
    // The pair is the graph's kind and the group id or channel id, -1 when missing; group 7 gives
    // {0, 7}.
    std::pair<int, std::int32_t> source;
    {
        std::scoped_lock lock(reqMutex_, tableMutex_);
        graph_.Kind = reqGraphKind_;
        graph_.Group = reqGroup_;
        graph_.Channel = reqChannel_;
        source = {graph_.Kind, graph_.Kind == ReportKind::Group ? (graph_.Group ? graph_.Group->Id : -1)
                                                                : (graph_.Channel ? graph_.Channel->ChannelId() : -1)};
    }
    // Lines hidden through the legend stay hidden over a new range of the same group or channel.
    if (source != graphSource_) chartGen_.ForgetHidden();
    // Touched only on this thread, so no lock is needed.
    graphSource_ = source;
    Progress(ReportProgress::GraphBegin);
    PageNotify();
}

void TReportThr::BuildGraph() {
    TReportSource job;
    {
        std::scoped_lock lock(reqMutex_, tableMutex_);
        // The time axis follows the requested range even when the job gives no data.
        chartGen_.SetTimeAxis(reqGraphBegin_, reqGraphEnd_);
        graph_.Begin = reqGraphBegin_;
        graph_.End = reqGraphEnd_;
    }
    const QString initText = Translate("Initialisation of the report (graph)");
    TStatusLog::Instance().UpdateSlot(statusEntry_, initText, -1, true);
    Log(initText, TLogLevel::Info);
    {
        std::lock_guard lock(tableMutex_);
        // A fresh reader and no old file before the job starts, as for the table.
        graphReader_ = std::make_unique<TmeasMemStream>(params_);
        RemoveFile(graph_.File);
        graph_.File.clear();
        graphFailure_.clear();
        job = graph_;
    }

    std::vector<TInUnitV4 *> channels;
    generatorDone_.ResetEvent();
    if (generator_->StartReport(job.Kind, job.Channel, job.Group, job.Begin, job.End, &generatorDone_)) {
        if (!WaitForGenerator(TranslateLater("Generating of the graph [%1]"))) return;
        std::lock_guard lock(tableMutex_);
        graph_.File = generator_->ResultFile();
        graphFailure_ = generator_->Failure();
        // A job without an answer shows no channel series, like a refused one.
        if (!graph_.File.isEmpty() && graphReader_->OpenSeriesFile(graph_.File)) channels = generator_->Channels();
    }

    // The chart is rebuilt even with no channels, so an empty or failed result clears the previous
    // graph.
    chartGen_.SuspendRepaint();
    chartGen_.ClearChart();
    chartGen_.SuspendRepaint();  // stays off while the points go in
    chartGen_.PrepareAxes();
    chartGen_.CreateSeries(channels);
    if (!channels.empty()) {
        TmeasMemStream &reader = *graphReader_;  // only this thread replaces it
        // Column k feeds slot k, which keeps the column's channel.
        const auto &cells = reader.Serie().Cells();
        // One slot per file column in file order, so slotOfColumn is the identity: column 2 feeds
        // slot 2, which carries cell 2's id and channel.
        std::vector<TDBSliceSlot> sliceSlots(cells.size());
        std::vector<int> slotOfColumn(cells.size());
        for (std::size_t k = 0; k < cells.size(); ++k) {
            sliceSlots[k].ChannelId = cells[k].Id;
            sliceSlots[k].Channel = cells[k].Channel;
            slotOfColumn[k] = static_cast<int>(k);
        }
        // The predicate lets a long append end early once the thread is stopped.
        chartGen_.AppendSeriesFile(reader, sliceSlots, slotOfColumn, [this] { return terminated_.load(); });
    }
    PageNotify();
    chartGen_.FinishChart();
    Progress(ReportProgress::GraphEnd);
    Log(Translate("Creating of the report (graph) done"), TLogLevel::Info);
    PageNotify();
}

QString TReportThr::TableFailure() const {
    std::lock_guard lock(tableMutex_);
    return tableFailure_;
}

QString TReportThr::GraphFailure() const {
    std::lock_guard lock(tableMutex_);
    return graphFailure_;
}

TReportTableLayout TReportThr::TableLayout() const {
    std::lock_guard lock(tableMutex_);
    return tableLayout_;
}

std::int64_t TReportThr::TableRecordCount() const {
    std::lock_guard lock(tableMutex_);
    return tableReader_->RecordCount();
}

int TReportThr::TableColumnCount() const {
    std::lock_guard lock(tableMutex_);
    return tableReader_->ChannelCount();
}

TReportSource TReportThr::TableSource() const {
    std::lock_guard lock(tableMutex_);
    return table_;
}

TReportSource TReportThr::GraphSource() const {
    std::lock_guard lock(tableMutex_);
    return graph_;
}

TCellText TReportThr::TableCell(std::int64_t record, int column, std::uint32_t options) const {
    std::int32_t status = 0;
    double value = 0;
    TInUnitV4 *channel = nullptr;
    std::lock_guard lock(tableMutex_);
    // Any non-zero read result gives an empty text with Result -1.
    if (tableReader_->ReadValue(record, column, status, value, channel) != 0) return {QString(), -1, false};
    return FormatCellText(channel, value, status, options);
}

int TReportThr::TableCellText(std::int64_t record, int column, std::uint32_t options, bool quote,
                              QString &text) const {
    const TCellText cell = TableCell(record, column, options);
    // Quotes only when the caller asks and the formatted cell says a file writes it quoted.
    text = quote && cell.Quoted ? QuotedField(cell.Text) : cell.Text;
    return cell.Result;
}

int TReportThr::TableDateText(std::int64_t record, const QString &separator, QString &text) const {
    TDateTime time = 0;
    {
        // The lock covers only the read; formatting runs without it.
        std::lock_guard lock(tableMutex_);
        if (tableReader_->ReadTime(record, time) != 0) {
            text.clear();
            return -1;
        }
    }
    text = FormatDateTime(QStringLiteral("yyyy-mm-dd"), time) +
           (separator.isEmpty() ? QStringLiteral(" ") : separator) + FormatDateTime(QStringLiteral("hh:nn:ss"), time);
    return 0;
}

int TReportThr::TableColumnTitle(int column, QString &text) const {
    std::int32_t status = 0;
    double value = 0;
    TInUnitV4 *channel = nullptr;
    text.clear();
    std::lock_guard lock(tableMutex_);
    // Record 0 supplies the column's channel, so a table without records has no titles; here only
    // a negative read result fails, while TableCell fails on any non-zero one.
    if (tableReader_->ReadValue(0, column, status, value, channel) < 0 || !channel) return -1;
    text = ColumnTitle(channel);
    return 0;
}

std::vector<TReportRow> TReportThr::ReadTableRows(std::int64_t first, std::int64_t count,
                                                  std::uint32_t options) const {
    std::vector<TReportRow> rows;
    std::lock_guard lock(tableMutex_);
    TmeasMemStream &reader = *tableReader_;
    // Clipped at both ends: a negative count reads nothing, a negative first starts at 0, and the
    // end stops at RecordCount; first 250 with count 10 on 255 records gives 5 rows.
    const std::int64_t end = std::min(reader.RecordCount(), first + std::max<std::int64_t>(count, 0));
    const int columns = reader.ChannelCount();
    for (std::int64_t r = std::max<std::int64_t>(first, 0); r < end; ++r) {
        TReportRow row;
        TDateTime time = 0;
        // A record whose time cannot be read keeps an empty Date.
        if (reader.ReadTime(r, time) == 0) row.Date = FormatDateTime(QString::fromLatin1(DateFormats::IsoSeconds), time);
        row.Cells.resize(static_cast<std::size_t>(columns));
        row.Marked.resize(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            std::int32_t status = 0;
            double value = 0;
            TInUnitV4 *channel = nullptr;
            // A failed cell read leaves that cell empty and unmarked but keeps the row, so Cells
            // holds one entry per value column.
            if (reader.ReadValue(r, c, status, value, channel) != 0) continue;
            TCellText cell = FormatCellText(channel, value, status, options);
            row.Cells[static_cast<std::size_t>(c)] = std::move(cell.Text);
            // A non-zero format result marks the cell.
            row.Marked[static_cast<std::size_t>(c)] = cell.Result != 0;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace mervalo
