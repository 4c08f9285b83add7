#pragma once
// A pseudo-terminal pair and a device peer on its master side, for tests and the benchmark.
// The code under test opens the slave side by path, as it would a serial device; the peer
// reads whole request frames from the master side and answers them through a handler
// running on the peer's own thread. Header-only, plain C++ and POSIX.

#include <pty.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mbtest {

using Bytes = std::vector<std::uint8_t>;

inline std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CRC-16/MODBUS written out bit by bit, independent of the library's table version.
inline std::uint16_t Crc16(const std::uint8_t *data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Appends the CRC, low byte first.
inline Bytes Sealed(Bytes frame) {
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// A read answer carrying the given words.
inline Bytes ReadAnswer(std::uint8_t slave, const std::vector<std::uint16_t> &words) {
    Bytes f{slave, 0x03, static_cast<std::uint8_t>(2 * words.size())};
    for (std::uint16_t w : words) {
        f.push_back(static_cast<std::uint8_t>(w >> 8));
        f.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return Sealed(f);
}

inline std::uint16_t Word(const Bytes &f, std::size_t at) { return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]); }

class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        path_ = name;
    }
    ~PtyPair() {
        close(master_);
        close(slave_);  // kept open meanwhile so the master never sees a hang-up
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string &Path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

struct SeenRequest {
    Bytes Frame;
    std::int64_t FirstByteNs = 0;  // when its first byte could be read
};

// Frames requests by function code and hands each to the handler. The handler answers with
// Send (or not at all); Send notes the time just before the answer's last byte goes out.
class Peer {
public:
    using Handler = std::function<void(Peer &, const Bytes &request, int index)>;

    explicit Peer(int fd, Handler handler) : fd_(fd), handler_(std::move(handler)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Peer() { Stop(); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    int Fd() const { return fd_; }

    void Send(const Bytes &answer) {
        if (answer.empty()) return;
        if (answer.size() > 1) WriteAll(answer.data(), answer.size() - 1);
        const std::int64_t t = NowNs();
        WriteAll(answer.data() + answer.size() - 1, 1);
        std::lock_guard lock(mutex_);
        answerNs_.push_back(t);
    }

    // Blocks until n requests were seen or the time-out passed; gives the count seen.
    std::size_t WaitRequests(std::size_t n, int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
        return requests_.size();
    }
    std::vector<SeenRequest> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::int64_t> AnswerTimes() {
        std::lock_guard lock(mutex_);
        return answerNs_;
    }

private:
    void WriteAll(const std::uint8_t *p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    // Waits up to ms for data; false on time-out, stop or hang-up.
    bool Readable(int ms) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, ms);
        return r > 0 && (p.revents & POLLIN);
    }

    bool ReadExact(Bytes &f, std::size_t upTo) {
        while (f.size() < upTo) {
            if (!Readable(100)) return false;
            std::uint8_t buf[512];
            const ssize_t n = read(fd_, buf, upTo - f.size() < sizeof buf ? upTo - f.size() : sizeof buf);
            if (n <= 0) return false;
            f.insert(f.end(), buf, buf + n);
        }
        return true;
    }

    std::size_t FrameLength() {
        switch (f_[1]) {
        case 0x03:
        case 0x06:
            return 8;
        case 0x10:
            if (!ReadExact(f_, 7)) return 0;
            return 9 + f_[6];
        case 0x11:
            return 4;
        default:
            return f_.size();
        }
    }

    void Run() {
        while (!stop_) {
            if (!Readable(10)) continue;
            const std::int64_t first = NowNs();
            f_.clear();
            if (!ReadExact(f_, 2)) continue;
            const std::size_t len = FrameLength();
            if (len == 0 || !ReadExact(f_, len)) continue;
            int index = 0;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({f_, first});
                index = static_cast<int>(requests_.size()) - 1;
            }
            cv_.notify_all();
            handler_(*this, f_, index);
        }
    }

    int fd_;
    Handler handler_;
    Bytes f_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SeenRequest> requests_;
    std::vector<std::int64_t> answerNs_;
    std::thread thread_;
};

}  // namespace mbtest
