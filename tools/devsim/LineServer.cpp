/*
 * Runs the line over the pseudo-terminal. Run polls for bytes and splits them into frames by
 * length or by silence. Serve passes each frame to the device line and schedules the answer.
 * SendAt writes the answer, paced per character when pacing is on. lineFreeNs_ carries the end of
 * the last transmission plus silence, so no answer starts before the line is free.
 */
#include "LineServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace mervalo::devsim {

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // The absolute deadline survives interruption, and a deadline already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Retries partial writes and interruptions; any other error or a zero write abandons the rest.
void WriteAll(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

TLineServer::TLineServer(int fd, TDeviceLine &line, int baud, bool pacing, bool verbose)
    : fd_(fd), line_(line), pacing_(pacing), verbose_(verbose), charNs_(10'000'000'000LL / std::max(baud, 1)),
      silenceNs_(baud > 19200 ? 1'750'000 : charNs_ * 7 / 2) {}

void TLineServer::Print(const char *what, const Bytes &frame) const {
    std::string hex;
    char b[4];
    for (std::uint8_t c : frame) {
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
    }
    std::fprintf(stdout, "%s %s\n", what, hex.c_str());
    std::fflush(stdout);
}

void TLineServer::SendAt(const Bytes &frame, std::int64_t startNs) {
    if (!pacing_) {
        SleepUntil(startNs);
        WriteAll(fd_, frame.data(), frame.size());
        lineFreeNs_ = NowNs() + silenceNs_;
        return;
    }
    // A fixed schedule from the first byte, so a late wake-up does not stretch the frame.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Byte i goes at start + i characters, so a late byte does not delay the ones after it.
        SleepUntil(startNs + static_cast<std::int64_t>(i) * charNs_);
        WriteAll(fd_, &frame[i], 1);
    }
    // The line is free one silence after the last character's slot, or after the last write when
    // that was later.
    lineFreeNs_ = std::max(NowNs(), startNs + static_cast<std::int64_t>(frame.size()) * charNs_) + silenceNs_;
}

void TLineServer::Serve(const Bytes &request, std::int64_t firstByteNs) {
    if (verbose_) Print("<-", request);
    const TLineAnswer answer = line_.Handle(request);
    // The request ends, on a physical line, once all its characters have crossed it.
    const std::int64_t requestEnd =
        pacing_ ? std::max(NowNs(), firstByteNs + static_cast<std::int64_t>(request.size()) * charNs_) : NowNs();
    if (answer.Frame.empty()) {
        // Even an unanswered request keeps the line busy until its trailing silence.
        lineFreeNs_ = std::max(lineFreeNs_, requestEnd + silenceNs_);
        return;
    }
    std::int64_t start = pacing_ ? std::max(requestEnd + silenceNs_, lineFreeNs_) : requestEnd;
    // The fault delay is added on top of the turnaround.
    start += static_cast<std::int64_t>(answer.DelayMs) * 1'000'000;
    SendAt(answer.Frame, start);
    if (verbose_) Print("->", answer.Frame);
}

void TLineServer::Run(const std::atomic<bool> &stop) {
    Bytes buffer;
    std::int64_t firstByteNs = 0, lastByteNs = 0;
    // At least 2 ms, so pty delivery jitter is not taken for the end of a frame.
    const std::int64_t gapNs = std::max<std::int64_t>(silenceNs_, 2'000'000);  // pty delivery jitter
    while (!stop) {
        int timeoutMs = 20;  // the logger's own recording runs between requests
        if (!buffer.empty()) {
            const std::int64_t left = lastByteNs + gapNs - NowNs();
            // Waits only until the gap after the last byte ends. The +1 rounds up, so poll does
            // not wake just before that, and 20 ms is the cap.
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left / 1'000'000 + 1, 0, 20));
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        // An interrupted poll just loops, so stop is checked again; any other error ends Run.
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (p.revents & POLLIN)) {
            std::uint8_t chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                const std::int64_t now = NowNs();
                if (buffer.empty()) firstByteNs = now;
                lastByteNs = now;
                buffer.insert(buffer.end(), chunk, chunk + n);
            }
        }
        while (!buffer.empty()) {
            // A length of zero or less means unknown, and the frame is then closed by silence.
            const int length = RequestLength(buffer.data(), buffer.size());
            const bool silent = NowNs() - lastByteNs >= gapNs;
            Bytes frame;
            if (length > 0 && buffer.size() >= static_cast<std::size_t>(length)) {
                frame.assign(buffer.begin(), buffer.begin() + length);
                buffer.erase(buffer.begin(), buffer.begin() + length);
            } else if (silent || buffer.size() > kMaxFrame) {
                // Unknown length, or a torn frame: what came before the silence is one frame.
                frame.swap(buffer);
            } else {
                break;
            }
            Serve(frame, firstByteNs);
            // The next frame already in the buffer is timed as if it began now.
            firstByteNs = NowNs();
        }
        // Runs on every pass, at most about 20 ms apart while the line is idle.
        line_.Tick();
    }
}

}  // namespace mervalo::devsim
