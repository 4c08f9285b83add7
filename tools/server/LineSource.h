#pragma once
// The server on a real Modbus line (--line DEVICE): the terminal's own acquisition path reads
// the installation's devices on DEVICE. Every value read becomes the channel's current value
// for the connections, each handed to a connection once; the logged reads are stored by the
// operations thread's database writer in the bases directory, from which the series are
// answered.
//
// A line that fails (its device path gone or now naming another device, a read or write on it
// failing, or every device silent for three read cycles) is logged once and reopened with a
// growing pause (1, 2, 4 ... 30 s) until values come again, which is logged too. A line that
// another program holds when the server starts is an error of the start.

#include "Installation.h"
#include "Sources.h"

#include "acquisition/MBOpThr.h"
#include "common/Event.h"
#include "model/TypeListV4.h"
#include "serverlink/NewValueSink.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>

namespace mervalo {
class TMainDBParamsV4;
class TMeasureLog;
}  // namespace mervalo

namespace mervalo::server {

class TLineSource : public TValueSource, private TNewValueSink {
public:
    using LogFunction = std::function<void(const std::string &)>;
    // Read cycles in which every device stays silent before the line counts as failed.
    static constexpr int kSilentCycles = 3;
    static constexpr int kFirstRetrySeconds = 1;
    static constexpr int kLongestRetrySeconds = 30;
    // How long Start waits for the first opening of the line.
    static constexpr int kFirstOpeningSeconds = 10;

    TLineSource(QString device, QString basesDir, TMBOpOptions line = {}, LogFunction log = {});
    // Closes the line (the data logger is handed over) before anything is freed.
    ~TLineSource() override;
    TLineSource(const TLineSource &) = delete;
    TLineSource &operator=(const TLineSource &) = delete;

    // Loads the installation's documents (mainFile names them in errors), starts the
    // supervisor's loop and waits for its first opening of the line; non-zero with error set
    // on failure, also when another program holds the line.
    int Start(const TServerInstallation &installation, const std::string &mainFile, std::string &error);
    void Stop();
    // The latest value of every channel read so far.
    void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) override;
    // The values read since the cursor, each channel's latest, in channel order.
    void NewValues(TDateTime now, std::vector<TCurrentRecord> &out, std::uint64_t &cursor) override;
    QString BasesDir() const { return basesDir_; }

private:
    using Clock = std::chrono::steady_clock;
    struct TLatest {
        TCurrentRecord Record;
        std::uint64_t Sequence = 0;
        int SilentReads = 0;  // consecutive reads without an answer
    };

    void NewValue(TInUnitV4 *channel, std::int32_t state) override;
    // The watch over the line: notices a failure, reopens, notices the recovery.
    void Watch();
    void Log(const std::string &text) const;
    // Why the line counts as failed now; empty while it does not.
    std::string FailureNow();
    bool AllSilent();

    const QString device_;
    const QString basesDir_;
    const TMBOpOptions line_;
    const LogFunction print_;
    TTypeListV4 types_;
    std::unique_ptr<TMainDBParamsV4> root_;
    TNewValueHub hub_;
    std::unique_ptr<TMeasureLog> log_;
    std::thread loop_;

    std::mutex mutex_;  // the operations thread writes, connection threads and the watch read
    std::unordered_map<std::int32_t, TLatest> latest_;
    std::uint64_t sequence_ = 0;
    bool answeredSinceReopen_ = false;

    // The watch's own state (its thread only).
    std::thread watch_;
    Event stopWatch_{Event::Reset::Manual};
    dev_t openedDevice_ = 0;  // what the path named when the line came up
    bool running_ = false;     // the supervisor had the port open at the last look
    bool failed_ = false;
    Clock::time_point failedAt_{};
    Clock::time_point nextAttempt_{};
    int retrySeconds_ = kFirstRetrySeconds;
    int attempts_ = 0;
};

}  // namespace mervalo::server
