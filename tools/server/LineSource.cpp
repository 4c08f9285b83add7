#include "LineSource.h"

#include "acquisition/MeasureLog.h"
#include "common/ProgramFiles.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"

#include <QByteArray>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervalo::server {

namespace {

constexpr int kWatchMs = 250;

bool Silent(std::int32_t status) { return status == ChannelStatus::NoAnswer || status == ChannelStatus::FaultyAnswer; }

// The device the path names now; 0 when it names none.
dev_t DeviceOf(const QString &path) {
    struct stat st {};
    if (stat(path.toLocal8Bit().constData(), &st) != 0) return 0;
    return S_ISCHR(st.st_mode) ? st.st_rdev : 0;
}

// Whether the path can be opened as a line right now (opened and closed again at once).
bool Openable(const QString &path) {
    const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

TLineSource::TLineSource(QString device, QString basesDir, TMBOpOptions line, LogFunction log)
    : device_(std::move(device)),
      basesDir_(basesDir.endsWith(QLatin1Char('/')) ? basesDir : basesDir + QLatin1Char('/')), line_(line),
      print_(std::move(log)) {}

TLineSource::~TLineSource() { Stop(); }

void TLineSource::Log(const std::string &text) const {
    if (print_) print_(text);
}

int TLineSource::Start(const TServerInstallation &installation, const std::string &mainFile, std::string &error) {
    root_ = std::make_unique<TMainDBParamsV4>(basesDir_, types_);
    try {
        TtypeXMLstor::Load(QByteArray::fromStdString(installation.TypesDocument), types_);
        LoadMainDefinitions(*root_, QByteArray::fromStdString(installation.MainDocument));
    } catch (const std::exception &e) {
        error = std::string("bad definitions: ") + e.what();
        return -1;
    }
    if (root_->Units.Count() == 0) {
        error = "no units in " + mainFile;
        return -1;
    }
    hub_.SetSink(this);
    TMeasureLogEnv env;
    env.Line = line_;
    env.PortPath = device_;
    env.ModbusLibrary = ModbusLibraryFile();
    env.Hub = &hub_;
    // No pages here (no page threads): the connections read the values from this source.
    log_ = std::make_unique<TMeasureLog>(root_.get(), std::move(env));
    loop_ = std::thread([this] { log_->Run(); });
    watch_ = std::thread([this] { Watch(); });
    // A line another program holds is not shared: the server says why and ends, as it does
    // on a TCP port that is taken. A device that is not there yet is waited for.
    const auto deadline = Clock::now() + std::chrono::seconds(kFirstOpeningSeconds);
    while (log_->State() <= TMeasureLog::StOpening && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (log_->State() == TMeasureLog::StPortError && log_->LineHeldElsewhere()) {
        error = log_->OpenProblem().toStdString();
        Stop();
        return -1;
    }
    return 0;
}

void TLineSource::Stop() {
    stopWatch_.Set();
    if (watch_.joinable()) watch_.join();
    if (loop_.joinable()) {
        log_->RequestClose();
        loop_.join();
    }
    log_.reset();
    hub_.SetSink(nullptr);
}

void TLineSource::NewValue(TInUnitV4 *channel, std::int32_t state) {
    if (state != 0) return;
    TCurrentRecord r;
    r.Id = channel->ChannelId();
    r.Time = channel->GetTime(0);
    r.Value = channel->GetValue(0);
    r.Status = channel->GetStatus(0);
    std::lock_guard lock(mutex_);
    TLatest &latest = latest_[r.Id];
    latest.Record = r;
    latest.Sequence = ++sequence_;
    latest.SilentReads = Silent(r.Status) ? latest.SilentReads + 1 : 0;
    if (!Silent(r.Status)) answeredSinceReopen_ = true;
}

void TLineSource::CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) {
    std::uint64_t everything = 0;  // every value read has a sequence number of 1 or more
    NewValues(now, out, everything);
}

void TLineSource::NewValues(TDateTime, std::vector<TCurrentRecord> &out, std::uint64_t &cursor) {
    out.clear();
    std::lock_guard lock(mutex_);
    for (const auto &[id, latest] : latest_)
        if (latest.Sequence > cursor) out.push_back(latest.Record);
    cursor = sequence_;
    std::sort(out.begin(), out.end(), [](const TCurrentRecord &a, const TCurrentRecord &b) { return a.Id < b.Id; });
}

bool TLineSource::AllSilent() {
    std::lock_guard lock(mutex_);
    if (latest_.empty()) return false;
    for (const auto &[id, latest] : latest_)
        if (latest.SilentReads < kSilentCycles) return false;
    return true;
}

std::string TLineSource::FailureNow() {
    if (openedDevice_ != 0) {
        const dev_t now = DeviceOf(device_);
        if (now == 0) return "its device is gone";
        if (now != openedDevice_) return "the path now names another device";
    }
    if (const int error = log_->LineFailure(); error != 0) return "it failed: " + qt_error_string(error).toStdString();
    if (AllSilent()) return "no device answered for " + std::to_string(kSilentCycles) + " read cycles";
    return {};
}

void TLineSource::Watch() {
    const std::string line = "line " + device_.toStdString();
    while (stopWatch_.WaitFor(kWatchMs) != Event::WaitResult::Signaled) {
        const bool running = log_->State() == TMeasureLog::StRunning;
        if (running && !running_) openedDevice_ = DeviceOf(device_);  // the port was just opened
        running_ = running;
        if (!running) continue;  // opening, restarting or closing: the supervisor is at it

        if (!failed_) {
            const std::string why = FailureNow();
            if (why.empty()) continue;
            failed_ = true;
            failedAt_ = Clock::now();
            retrySeconds_ = kFirstRetrySeconds;
            attempts_ = 0;
            nextAttempt_ = failedAt_ + std::chrono::seconds(retrySeconds_);
            Log(line + " failed: " + why + "; reopening it (after 1 s, then at growing intervals up to " +
                std::to_string(kLongestRetrySeconds) + " s)");
            continue;
        }

        bool answered = false;
        {
            std::lock_guard lock(mutex_);
            answered = answeredSinceReopen_;
        }
        if (attempts_ > 0 && answered && FailureNow().empty()) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - failedAt_).count();
            Log(line + " is back after " + std::to_string(seconds) + " s (" + std::to_string(attempts_) +
                (attempts_ == 1 ? " attempt to reopen it)" : " attempts to reopen it)"));
            failed_ = false;
            continue;
        }
        if (Clock::now() < nextAttempt_) continue;
        ++attempts_;
        nextAttempt_ = Clock::now() + std::chrono::seconds(retrySeconds_ = std::min(retrySeconds_ * 2, kLongestRetrySeconds));
        // Not there yet: the next attempt later. A device path that names a device is there
        // (the line may hold it exclusively, so it is not opened to see).
        if (DeviceOf(device_) == 0 && !Openable(device_)) continue;
        {
            std::lock_guard lock(mutex_);
            answeredSinceReopen_ = false;
            for (auto &[id, latest] : latest_) latest.SilentReads = 0;
        }
        openedDevice_ = 0;
        running_ = false;
        // The supervisor closes the port (handing the data logger over) and opens the path anew.
        log_->RequestRestart();
    }
}

}  // namespace mervalo::server
