// The serial device under termios, and the clock that times the inter-frame gap.

#include "modbus/Line.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace mbrtu {

namespace {

struct SpeedEntry {
    int Baud;
    speed_t Code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(int baud, speed_t &code) {
    for (const SpeedEntry &e : kSpeeds)
        if (e.Baud == baud) {
            code = e.Code;
            return true;
        }
    return false;
}

timespec ToTimespec(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / kTicksPerSecond), static_cast<long>(ns % kTicksPerSecond)};
}

// Waits for events on fd until the absolute monotonic time limitNs; 0 on time-out.
int WaitFor(int fd, short events, std::int64_t limitNs, short &revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        const timespec ts = ToTimespec(limitNs - MonotonicNs());
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR) continue;
        revents = p.revents;
        return r;
    }
}

// The end of the gap spun on the clock, and the timer slack of the gap's sleep.
constexpr std::int64_t kSpinNs = 10000;
constexpr int kSleepSlackNs = 1000;

void SleepNs(std::int64_t ns) {
    timespec ts = ToTimespec(ns);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

bool HasFineClock() {
    timespec res{};
    return clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= 1000;
}

int OpenDevice(const char *path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Not shared: a second opener (ours or anyone honouring the tty's exclusive mode) fails.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        errno = reason;
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    return fd;
}

void CloseDevice(int fd) {
    if (fd < 0) return;
    ioctl(fd, TIOCNXCL);
    close(fd);
}

bool ApplyLine(int fd, int baud) {
    speed_t code{};
    if (!SpeedCode(baud, code)) return false;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;  // reads are timed by poll, never by the line discipline
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // DTR and RTS not driven; a device without modem lines (a pseudo-terminal) has none to drop.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
    return true;
}

void Purge(int fd) { tcflush(fd, TCIOFLUSH); }

// A read that finds nothing returns at once; asking the line discipline how much is queued
// instead takes a lock that the driver's delivery of incoming bytes holds, and stalls the
// exchange for milliseconds on a busy machine.
std::size_t Drop(int fd) {
    std::size_t dropped = 0;
    std::uint8_t sink[256];
    for (;;) {
        const ssize_t n = read(fd, sink, sizeof sink);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return dropped;
    }
}

void ClearLineError(int fd) {
    // termios keeps no sticky error state; dropping whatever is queued is the nearest reset.
    tcflush(fd, TCIOFLUSH);
}

int WriteFrame(int fd, const std::uint8_t *data, std::size_t length, int timeoutMs) {
    const std::int64_t limit = MonotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno != 0 ? errno : EIO;
        short revents = 0;
        const int r = WaitFor(fd, POLLOUT, limit, revents);
        if (r < 0) return errno != 0 ? errno : EIO;
        if (r == 0) return ETIMEDOUT;
        if (revents & (POLLERR | POLLNVAL | POLLHUP)) return EIO;
    }
    return 0;
}

std::size_t ReadFrame(int fd, std::uint8_t *buffer, std::size_t want, int totalMs, int intervalMs,
                      int &error, std::int64_t &lastByteNs) {
    error = 0;
    const std::int64_t totalLimit = MonotonicNs() + static_cast<std::int64_t>(totalMs) * 1000000;
    std::int64_t limit = totalLimit;
    std::size_t got = 0;
    while (got < want) {
        short revents = 0;
        const int r = WaitFor(fd, POLLIN, limit, revents);
        if (r == 0) break;
        if (r < 0) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        if ((revents & (POLLERR | POLLNVAL)) || !(revents & (POLLIN | POLLHUP))) {
            error = EIO;
            break;
        }
        const ssize_t n = read(fd, buffer + got, want - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            lastByteNs = MonotonicNs();
            // After a byte, a silence longer than the interval ends the answer.
            const std::int64_t intervalLimit = lastByteNs + static_cast<std::int64_t>(intervalMs) * 1000000;
            limit = intervalLimit < totalLimit ? intervalLimit : totalLimit;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or an error (a hung-up line): nothing more will come.
        if (n < 0) error = errno != 0 ? errno : EIO;
        else if (revents & POLLHUP) error = EIO;
        break;
    }
    return got;
}

void RecomputeGap(TMBConnection *h) {
    if (HasFineClock() && h->Baud >= 10) {
        h->TicksPerMs = kTicksPerSecond / 1000;
        h->GapTicks = static_cast<std::int64_t>(h->CharSpace) * kTicksPerSecond / (h->Baud / 10);
        h->GapSleepMs = 0;
    } else {
        h->GapTicks = 0;
        h->TicksPerMs = 0;
        const int ms = h->Baud > 0 ? static_cast<int>(static_cast<std::int64_t>(h->CharSpace) * 10000 / h->Baud) : 0;
        h->GapSleepMs = ms < 2 ? 2 : ms;
    }
}

// The gap is slept to its last few microseconds and only those are spun: spinning longer
// costs the thread's CPU, and on a busy machine it also costs the rate, since the threads
// that deliver the answer wait for the core. The thread's timer slack (50 us by default)
// would make every sleep that late, so it is kept at a microsecond for the sleep and given
// back after it.
void WaitGap(TMBConnection *h) {
    if (h->GapTicks == 0) {
        SleepNs(static_cast<std::int64_t>(h->GapSleepMs) * 1000000);
        return;
    }
    const std::int64_t deadline = h->Deadline;
    std::int64_t now = MonotonicNs();
    if (deadline - now > kSpinNs) {
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (slack > kSleepSlackNs) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kSleepSlackNs), 0, 0, 0);
        const timespec ts = ToTimespec(deadline - kSpinNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (slack > kSleepSlackNs) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
        now = MonotonicNs();
    }
    while (now < deadline) now = MonotonicNs();
    h->Now = now;
}

void StartGap(TMBConnection *h) { h->Deadline = MonotonicNs() + h->GapTicks; }

std::size_t DropStale(TMBConnection *h) {
    const std::size_t n = Drop(h->Port);
    h->Discarded += static_cast<std::int64_t>(n);
    return n;
}

void MarkDirty(TMBConnection *h, std::int64_t silentSince) {
    const std::int64_t now = MonotonicNs();
    h->LineDirty = 1;
    h->DirtySince = silentSince < now ? silentSince : now;
    // A byte that was on the wire when the line went dirty still arrives within a character.
    const std::int64_t character = h->Baud > 0 ? 10 * kTicksPerSecond / h->Baud : 0;
    h->QuietNotBefore = now + character;
}

void WaitQuiet(TMBConnection *h) {
    const int quietMs = h->QuietMs >= 0 ? h->QuietMs : h->ReadTotalMs;
    const std::int64_t quiet = static_cast<std::int64_t>(quietMs) * 1000000;
    const std::int64_t start = MonotonicNs();
    // The silence may be asked for from a moment still to come (an answer owed until then).
    const std::int64_t giveUp = (h->DirtySince > start ? h->DirtySince : start) + 10 * quiet;
    // Silence is counted from the line's last byte: a line that stayed silent through the
    // time-out is quiet already, one that still carries bytes is waited for.
    std::int64_t last = h->DirtySince;
    for (;;) {
        if (DropStale(h) > 0) {
            const std::int64_t now = MonotonicNs();
            if (now > last) last = now;  // the silence may be asked for from a later moment
        }
        const std::int64_t now = MonotonicNs();
        const std::int64_t quietAt = last + quiet > h->QuietNotBefore ? last + quiet : h->QuietNotBefore;
        if (now >= quietAt) {
            h->LineDirty = 0;
            return;
        }
        if (now >= giveUp) {
            h->DirtySince = now;
            h->QuietNotBefore = now;
            return;
        }
        const std::int64_t until = quietAt < giveUp ? quietAt : giveUp;
        short revents = 0;
        if (WaitFor(h->Port, POLLIN, until, revents) < 0 || (revents & (POLLERR | POLLNVAL | POLLHUP))) {
            // A failing device gives no silence to wait for; the send reports its trouble.
            h->LineDirty = 0;
            return;
        }
    }
}

}  // namespace mbrtu
