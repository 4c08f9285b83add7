#pragma once
// The server with a bases directory: every value it pushes is recorded in the monthly
// measurement files by the database writer, and series requests are answered from those files
// through the stored-measurement reader, so reports show what was stored.

#include "Installation.h"
#include "Sources.h"

#include "monthdb/DBThr.h"

#include <QString>
#include <mutex>
#include <unordered_map>

namespace mervalo::server {

// Hands the inner source's values to the connections and records the installation's raster,
// as the terminal's own writer stores logged reads: when a push falls into a slot of the
// measurement interval not recorded yet, one row per channel goes in for the slot's start,
// with the inner source's values of that instant (it gives the value of any instant). Pushes
// in between, from any number of connections and slices, record nothing. Values outside the
// channel's limits are stored with the limit status, as the terminal's own evaluation would.
class TRecordingValues : public TValueSource {
public:
    // recordedUntil: the newest time the files hold already; slots up to it are not written.
    TRecordingValues(const TServerInstallation &installation, TValueSource &inner, TDBThr &writer,
                     TDateTime recordedUntil = 0);
    void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) override;

private:
    struct TChannelTrack {
        std::int32_t Status = 0;
        TDateTime ErrStart = 0;
    };
    const TServerInstallation &installation_;
    TValueSource &inner_;
    TDBThr &writer_;
    std::mutex mutex_;  // connections call in from their own threads; the writer's counters are not shared
    std::unordered_map<std::int32_t, TChannelTrack> channels_;
    std::int64_t recordedSlotMs_;  // the last slot written
    std::vector<TCurrentRecord> slotValues_;
};

// Answers a series request with the stored rows of the requested channels: one record per
// stored time stamp, status words as the reader gives them.
class TStoredSeries : public TSeriesSource {
public:
    static constexpr std::uint64_t kMaxSeriesBytes = 1ull << 30;

    explicit TStoredSeries(const QString &basesDir) : basesDir_(basesDir) {}
    void WriteSeries(const TSeriesRequest &request, TSeriesSink &sink) override;

private:
    const QString basesDir_;
};

// The directory as the month files' writer takes it: cleaned, ending in a separator.
QString BasesDirectory(const QString &dir);

// Starts the writer on the directory for the installation: live writing from the start, the
// installation's interval and channels for the gap markers.
std::unique_ptr<TDBThr> StartRecording(const QString &basesDir, const TServerInstallation &installation);

}  // namespace mervalo::server
