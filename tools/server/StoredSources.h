#pragma once
// The server with a bases directory: every value it pushes is recorded in the monthly
// measurement files by the database writer, and series requests are answered from those files
// through the stored-measurement reader, so reports show what was stored.

#include "Installation.h"
#include "Sources.h"

#include "acquisition/DBThr.h"

#include <QString>
#include <mutex>
#include <unordered_map>

namespace mervalo::server {

// Hands the inner source's values to the connections and records each value once: a value is
// recorded when it is newer than the last one recorded for its channel. Values outside the
// channel's limits are stored with the limit status, as the terminal's own evaluation would.
class TRecordingValues : public TValueSource {
public:
    TRecordingValues(const TServerInstallation &installation, TValueSource &inner, TDBThr &writer)
        : installation_(installation), inner_(inner), writer_(writer) {}
    void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) override;

private:
    struct TChannelTrack {
        TDateTime LastTime = 0;
        std::int32_t Status = 0;
        TDateTime ErrStart = 0;
    };
    const TServerInstallation &installation_;
    TValueSource &inner_;
    TDBThr &writer_;
    std::mutex mutex_;  // connections call in from their own threads; the writer's counters are not shared
    std::unordered_map<std::int32_t, TChannelTrack> channels_;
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
