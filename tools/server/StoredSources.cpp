/*
 * Puts the bases directory behind the two source interfaces. TRecordingValues passes the inner
 * source's values straight through and, on the first push that reaches a new raster slot, queues
 * one row per channel at that slot's start into the TDBThr writer, tracking each channel's error
 * status so an error episode gets its start time and description. TStoredSeries answers series
 * requests by reading the same files with a fresh TDBReadManODBC per request and writing one
 * record per read time slice. StartRecording configures and starts the writer that
 * TRecordingValues feeds, and BasesDirectory normalizes the path the writer is given.
 */
#include "StoredSources.h"

#include "Simulation.h"

#include "monthdb/DBReadManODBC.h"
#include "serverlink/ByteOrder.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mervalo::server {

TRecordingValues::TRecordingValues(const TServerInstallation &installation, TValueSource &inner, TDBThr &writer,
                                   TDateTime recordedUntil)
    : installation_(installation), inner_(inner), writer_(writer),
      recordedSlotMs_(recordedUntil > 0 ? ToMilliseconds(recordedUntil) : std::numeric_limits<std::int64_t>::min()) {}

void TRecordingValues::CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) {
    // The caller always gets the inner values at now; recording is only a side effect.
    inner_.CurrentValues(now, out);
    const std::int64_t slot = installation_.SlotAt(ToMilliseconds(now));
    std::lock_guard lock(mutex_);
    // Only the first caller reaching a new slot records it: with a 60 s interval, pushes at
    // 12:00:10 and 12:00:40 share slot 12:00:00 and only the first writes; a caller whose clock
    // lags behind writes nothing.
    if (slot <= recordedSlotMs_) return;
    recordedSlotMs_ = slot;
    // Values of the slot's start, not of now, so the stored row matches what a simulated series
    // gives at that raster instant.
    inner_.CurrentValues(FromMilliseconds(slot), slotValues_);
    for (const TCurrentRecord &r : slotValues_) {
        TChannelTrack &track = channels_[r.Id];
        std::int32_t status = r.Status;
        // Only valid values are checked against the limits; device errors and no answer keep their
        // own status.
        if (status == 0)
            if (const TServedChannel *c = installation_.Find(r.Id)) status = c->StoredStatus(r.Value, status);
        // A new error episode starts when the status turns non-zero or changes to another error;
        // only then is a description sent.
        const bool begins = status != 0 && status != track.Status;
        std::int32_t errorId = -1;
        // The writer receives the previous status and episode start, so the track is updated only
        // after queueing.
        writer_.QueueValue(r.Id, MeasureFile::kSourceLive, r.Time, r.Value, status, track.Status, track.ErrStart,
                           begins ? TDBThr::DefaultErrorDescription(status) : QString(), errorId);
        if (begins) track.ErrStart = r.Time;
        track.Status = status;
    }
}

void TStoredSeries::WriteSeries(const TSeriesRequest &request, TSeriesSink &sink) {
    const std::vector<unsigned char> header = SeriesFileHeader(request.Ids);
    if (!sink.Write(header.data(), header.size())) return;
    if (!std::isfinite(request.Start) || !std::isfinite(request.End) || request.End < request.Start) return;

    std::vector<std::int32_t> ids;
    for (std::int32_t id : request.Ids)
        if (id != -1 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    if (ids.empty()) return;

    // One reader per request: each connection thread reads with its own connection.
    TDBReadManODBC reader(basesDir_);
    std::vector<TDBSliceSlot> cells(request.Ids.size());
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].ChannelId = request.Ids[i];
    const int high = static_cast<int>(cells.size()) - 1;
    const std::size_t recordSize = SeriesRecordSize(cells.size());
    std::vector<unsigned char> record(recordSize);
    std::uint64_t written = header.size();

    reader.PrepareMeasureQuery(ids, request.Start, request.End);
    // A non-zero first-row result leaves the answer at the header alone.
    if (reader.FirstMeasureRow() != 0) return;
    int result = 0;
    // One record per time slice; the loop runs while the reader returns 0, and the slice read by
    // the call that returns non-zero is still sent.
    do {
        result = reader.ReadTimeSlice(cells.data(), high);
        std::fill(record.begin(), record.end(), 0);
        PutLE<double>(record.data(), cells.front().Time);
        for (std::size_t col = 0; col < cells.size(); ++col) {
            if (cells[col].ChannelId == -1 || !cells[col].Present) continue;
            unsigned char *item = record.data() + 8 + col * 24;
            item[0] = 1;
            PutLE<double>(item + 8, cells[col].Value);
            PutLE<std::int32_t>(item + 16, cells[col].Status);
        }
        written += recordSize;
        // The limit counts the header; unlike the simulated series, records already sent stay, and
        // the one that would cross the limit is dropped.
        if (written > kMaxSeriesBytes) return;  // the answer ends at the size limit
        if (!sink.Write(record.data(), record.size())) return;
    } while (result == 0);
}

QString BasesDirectory(const QString &dir) {
    // For example "bases/./x/" becomes "bases/x/", and "/" stays "/", since cleanPath keeps a root
    // slash.
    QString clean = QDir::cleanPath(dir);
    if (!clean.endsWith(QLatin1Char('/'))) clean += QLatin1Char('/');
    return clean;
}

std::unique_ptr<TDBThr> StartRecording(const QString &basesDir, const TServerInstallation &installation) {
    auto writer = std::make_unique<TDBThr>(BasesDirectory(basesDir), nullptr);
    // Interval and gap channels are set before StartLive.
    writer->SetInterval(installation.MeasureSeconds);
    std::vector<std::int32_t> ids;
    for (const TServedChannel &c : installation.Channels) ids.push_back(c.Id);
    writer->SetGapChannels(std::move(ids));
    writer->StartLive();
    return writer;
}

}  // namespace mervalo::server
