#pragma once
// The receive thread of the server link: runs the conversation (log-on, type definitions, main
// definitions, current-values subscription), applies every pushed current value to the channel
// model and hands the channel to the current-values thread, and answers series requests into
// a series file. Created by TtcpClient and started once connected; the only reader and writer
// of the connection from then on. It ends when the connection closes or when told to.
//
// Between frames it sleeps in poll() on the socket and on its wake-up, which a stop, a series
// request and a configuration change set; a time-out is armed only while an answer is awaited
// (a repeated request, a series answer given up, unconfirmed changes).

#include "common/PollWake.h"
#include "model/ConfigChanges.h"
#include "ports/UserDialogs.h"
#include "serverlink/Frame.h"
#include "serverlink/SeriesAnswer.h"
#include "serverlink/SeriesRequester.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>
#include <memory>
#include <thread>

namespace mervalo {

class MainWindowPort;
class TMainDBParamsV4;
class TNewValueHub;
class TTcpConnection;

// What the server lets this connection do, from byte 0 of the log-on answer.
enum class TServerRole : std::uint8_t { Anonymous = 0, Viewer = 1, Operator = 2, Engineer = 3 };

// The log-on answer's first field when the server refused the credentials.
enum TLogonOutcome : std::uint32_t {
    kLogonAccepted = 0,
    kLogonWrongCredentials = 1,
    kLogonPlainPassword = 2,
    kLogonTryLater = 3,
};
// What the operator is told about a refused log-on of this outcome; empty for an outcome that
// is no refusal of the credentials (accepted, or refused for another reason).
QString LogonRefusalText(std::uint32_t outcome);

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
    // Sent with the log-on; an empty user name logs on without an account. Before Start.
    void SetCredentials(const TLogonCredentials &credentials) { credentials_ = credentials; }
    // The first field of the last log-on answer (kLogonAccepted before one came).
    std::uint32_t LogonOutcome() const { return logonOutcome_.load(); }
    TServerRole Role() const { return role_.load(); }

    // Counters for the benchmark: current-value frames and records applied so far.
    std::uint64_t FramesApplied() const { return framesApplied_.load(std::memory_order_relaxed); }
    std::uint64_t RecordsApplied() const { return recordsApplied_.load(std::memory_order_relaxed); }
    // Passes of the loop so far: one per frame, wake-up or time-out, none while nothing happens.
    std::uint64_t Passes() const { return passes_.load(std::memory_order_relaxed); }

private:
    void Execute();
    void Pass();
    // What is due to the server now: the phase's request, a series request, configuration changes.
    void SendDue();
    // Milliseconds until something is due without a frame or a wake-up (-1: nothing).
    int NextDueMs() const;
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
    // The server refused a whole batch because this connection may not change the configuration.
    void ChangesNotPermitted(const QString &reason);
    void HandleConfigPush();
    // Drops the pending edits the server refused as made on what another terminal changed
    // since, and shows those objects as the server has them; returns the positions it took.
    std::vector<std::size_t> ReloadConflicts(const std::vector<std::size_t> &refused,
                                             const std::vector<QString> &reasons);

    TMainDBParamsV4 *root_;
    std::shared_ptr<TTcpConnection> connection_;
    MainWindowPort *port_;
    TNewValueHub &values_;

    std::atomic<std::uint8_t> phase_{phLogon};
    TLogonCredentials credentials_;
    std::atomic<std::uint32_t> logonOutcome_{kLogonAccepted};
    std::atomic<TServerRole> role_{TServerRole::Anonymous};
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
    std::atomic<std::uint64_t> passes_{0};
    std::atomic<bool> definitionsFailed_{false};
    std::atomic<bool> terminate_{false};
    std::atomic<bool> running_{false};
    // Ends the wait for a frame: a stop, a series request, a configuration change.
    TPollWake wake_;
    std::atomic<bool> closeLogged_{false};
    std::thread thread_;
};

}  // namespace mervalo
