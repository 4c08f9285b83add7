#pragma once
// The receive thread of the server link: runs the conversation (log-on, type definitions, main
// definitions, current-values subscription), applies every pushed current value to the channel
// model and hands the channel to the current-values thread, and answers series requests into
// a series file. Created by TtcpClient and started once connected; the only reader and writer
// of the connection from then on. It ends when the connection closes or when told to.

#include "model/ConfigChanges.h"
#include "serverlink/Frame.h"
#include "serverlink/SeriesAnswer.h"
#include "serverlink/SeriesRequester.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace mervalo {

class MainWindowPort;
class TMainDBParamsV4;
class TNewValueHub;
class TTcpConnection;

// Current-value records one frame may carry.
inline constexpr std::uint32_t kMaxCurrentRecords = 1001;
inline constexpr std::size_t kCurrentRecordSize = 24;

class TClientHandleThread {
public:
    enum Phase : std::uint8_t {
        phLogon = 0,
        phLogonRefused = 1,
        phTypes = 2,
        phMainDefinitions = 3,
        phSubscribe = 4,
        phRunning = 5,
    };
    static constexpr int kDefaultRepeatMs = 10000;

    TClientHandleThread(TMainDBParamsV4 *root, std::shared_ptr<TTcpConnection> connection, MainWindowPort *port,
                        TNewValueHub &values);
    ~TClientHandleThread();  // stops and joins
    TClientHandleThread(const TClientHandleThread &) = delete;
    TClientHandleThread &operator=(const TClientHandleThread &) = delete;

    void Start();
    // Sets the terminate mark and waits for the thread.
    void Stop();
    bool Running() const { return running_.load(); }
    bool Started() const { return thread_.joinable(); }
    // The thread saw the server close the connection and said so in the status log.
    bool CloseLogged() const { return closeLogged_.load(); }

    // Called from the report generator's thread; see TSeriesRequester.
    int RequestSeries(const std::vector<std::int32_t> &ids, std::uint8_t kind, TDateTime start, TDateTime end,
                      Event *done) {
        return series_->RequestSeries(ids, kind, start, end, done);
    }
    // The request block, which requesters may keep beyond the life of this thread.
    std::shared_ptr<TSeriesRequestBlock> Series() const { return series_; }
    std::uint8_t CurrentPhase() const { return phase_.load(); }
    // True once a type or main definitions document of this connection could not be loaded.
    bool DefinitionsFailed() const { return definitionsFailed_.load(); }

    // How long an unanswered request waits before it is sent again, and how long an open series
    // answer may stay silent before a newer request goes out anyway (tests shorten it).
    void SetRepeatPeriodMs(int ms) { repeatMs_ = ms; }
    // Starts the conversation at a later phase (benchmarks that load definitions themselves).
    void SetStartPhase(std::uint8_t phase) { phase_ = phase; }

    // Counters for the benchmark: current-value frames and records applied so far.
    std::uint64_t FramesApplied() const { return framesApplied_.load(std::memory_order_relaxed); }
    std::uint64_t RecordsApplied() const { return recordsApplied_.load(std::memory_order_relaxed); }

private:
    void Execute();
    void Pass();
    void SendPhaseRequest();
    void HandleFrame();
    void HandleLogon();
    void HandleTypes();
    void HandleMainDefinitions();
    void HandleCurrentValues();
    void HandleSeriesPart();
    void SendSeriesRequest();
    void SendConfigChanges();
    void HandleConfigChangesAnswer();

    TMainDBParamsV4 *root_;
    std::shared_ptr<TTcpConnection> connection_;
    MainWindowPort *port_;
    TNewValueHub &values_;

    std::atomic<std::uint8_t> phase_{phLogon};
    std::uint8_t lastSentPhase_ = 6;  // none yet, so phase 0 sends at once
    std::int64_t lastSendTick_ = 0;
    int repeatMs_ = kDefaultRepeatMs;

    TFrameBuffer receive_;
    TFrameBuffer send_;
    std::shared_ptr<TSeriesRequestBlock> series_;
    TSeriesAnswer seriesAnswer_;

    // Configuration changes: the batch on the wire, and whether this server answers at all.
    TConfigOutbox::Batch changesSent_;
    bool changesAwaited_ = false;
    bool changesUnanswered_ = false;
    std::int64_t changesSentTick_ = 0;

    // Current values with a time no calendar holds are reported once per connection.
    bool absurdTimeLogged_ = false;

    std::atomic<std::uint64_t> framesApplied_{0};
    std::atomic<std::uint64_t> recordsApplied_{0};
    std::atomic<bool> definitionsFailed_{false};
    std::atomic<bool> terminate_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> closeLogged_{false};
    std::thread thread_;
};

}  // namespace mervalo
