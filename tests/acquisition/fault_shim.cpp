// Preloaded into a server under test: moves its wall clock and makes files refuse writes, as a
// test asks while the server runs. The test writes the file named by MERVALO_FAULTS, lines of
//   clock_offset_ms=N     the wall clock (CLOCK_REALTIME, gettimeofday, time) runs N ms off
//   readonly=PATH         opening PATH for writing fails with EPERM (an immutable file)
//   full=PREFIX           writes to files under PREFIX fail with ENOSPC (a full disk)
// The monotonic clock is left alone. The file is read again at most every 20 ms.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec *);
using OpenFn = int (*)(const char *, int, ...);
using OpenatFn = int (*)(int, const char *, int, ...);
using PwriteFn = ssize_t (*)(int, const void *, size_t, off_t);
using WriteFn = ssize_t (*)(int, const void *, size_t);

template <class F>
F Next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Plain arrays: the shim may run before any constructor of this library has (other libraries
// read the clock while they are set up).
struct Faults {
    long long offsetMs;
    char readonly[1024];
    char full[1024];
};

std::mutex mutex;
Faults current;
std::atomic<long long> offsetMs{0};
std::atomic<bool> anyFileFault{false};
long long lastLoadNs = -1;

// Reads the monotonic clock through a raw system call, so it never enters the clock_gettime
// wrapper below, which would call Refresh again.
long long MonotonicNs() {
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Reads the control file through system calls: the wrappers below must not run for it.
void Refresh() {
    const long long now = MonotonicNs();
    std::unique_lock lock(mutex, std::try_to_lock);
    // Returns at once when another thread holds the lock (it is reloading already) or when less
    // than 20 ms (20,000,000 ns) have passed since the last load. The value -1 of lastLoadNs means
    // no load yet, so the first call always reads.
    if (!lock.owns_lock() || (lastLoadNs >= 0 && now - lastLoadNs < 20000000LL)) return;
    lastLoadNs = now;
    const char *path = std::getenv("MERVALO_FAULTS");
    // lastLoadNs is already updated, so without MERVALO_FAULTS the lookup is only repeated every
    // 20 ms.
    if (!path) return;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return;
    char buffer[4096];
    // A single read of at most 4095 bytes, leaving room for the terminator; anything further in
    // the file is not seen.
    const long n = syscall(SYS_read, fd, buffer, sizeof buffer - 1);
    syscall(SYS_close, fd);
    if (n < 0) return;
    buffer[n] = 0;
    // Starts from zeros, so a line taken out of the control file clears that fault at the next
    // load. Unknown lines are ignored, and a later line with the same key overwrites an earlier
    // one.
    Faults f{};
    char *save = nullptr;
    for (char *line = strtok_r(buffer, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
        // For example, "clock_offset_ms=-1500" gives an offset of -1500 ms.
        if (std::strncmp(line, "clock_offset_ms=", 16) == 0) f.offsetMs = std::atoll(line + 16);
        else if (std::strncmp(line, "readonly=", 9) == 0) std::snprintf(f.readonly, sizeof f.readonly, "%s", line + 9);
        else if (std::strncmp(line, "full=", 5) == 0) std::snprintf(f.full, sizeof f.full, "%s", line + 5);
    }
    current = f;
    // Published as atomics after the struct, so the clock and the early checks in the wrappers
    // read them without the lock.
    offsetMs = f.offsetMs;
    anyFileFault = f.readonly[0] != 0 || f.full[0] != 0;
}

void Shift(timespec *ts) {
    // Carries the offset into whole seconds. For example, tv_nsec 900,000,000 with offset -1000 ms
    // gives ns = -100,000,000. Division yields sec 0 and rest -100,000,000, which is corrected to
    // rest 900,000,000 and sec -1.
    const long long ns = ts->tv_nsec + offsetMs.load() * 1000000LL;
    long long sec = ns / 1000000000LL;
    long long rest = ns % 1000000000LL;
    if (rest < 0) {
        rest += 1000000000LL;
        --sec;
    }
    ts->tv_sec += sec;
    ts->tv_nsec = rest;
}

bool DeniedOpen(const char *path, int flags) {
    // Opens for reading are never refused. The readonly path must equal the given path string
    // exactly, with no normalisation.
    if (!anyFileFault || !path || (flags & O_ACCMODE) == O_RDONLY) return false;
    std::lock_guard lock(mutex);
    return current.readonly[0] != 0 && std::strcmp(current.readonly, path) == 0;
}

bool FullFile(int fd) {
    Refresh();
    if (!anyFileFault) return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // The /proc/self/fd link names the file the descriptor refers to. If it cannot be read, the
    // write goes through.
    const long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    std::lock_guard lock(mutex);
    // A prefix match on the resolved path: full=/tmp/bases covers /tmp/bases/x.mdb.
    return current.full[0] != 0 && std::strncmp(target, current.full, std::strlen(current.full)) == 0;
}

int OpenWith(OpenFn real, const char *path, int flags, mode_t mode) {
    // Refreshing before the check lets a changed control file take effect on the next open.
    Refresh();
    if (DeniedOpen(path, flags)) {
        errno = EPERM;
        return -1;
    }
    return real(path, flags, mode);
}

int OpenatWith(OpenatFn real, int dir, const char *path, int flags, mode_t mode) {
    Refresh();
    if (DeniedOpen(path, flags)) {
        errno = EPERM;
        return -1;
    }
    return real(dir, path, flags, mode);
}

// The mode argument is only passed with O_CREAT or O_TMPFILE, so it is only read then. Otherwise
// it is 0. Variadic arguments arrive promoted, hence va_arg with int.
mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int clock_gettime(clockid_t id, timespec *ts) {
    // Resolved once, on the first call, and kept for the life of the process.
    static const ClockGettime real = Next<ClockGettime>("clock_gettime");
    const int r = real(id, ts);
    // Only the realtime clocks are shifted, and only after the real call succeeded; every such
    // read may reload the control file.
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        Refresh();
        Shift(ts);
    }
    return r;
}

__attribute__((visibility("default"))) int gettimeofday(timeval *tv, void *) {
    timespec ts{};
    // Goes through the shifted clock_gettime, so gettimeofday, time and clock_gettime agree on the
    // offset.
    const int r = clock_gettime(CLOCK_REALTIME, &ts);
    if (r == 0 && tv) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return r;
}

__attribute__((visibility("default"))) time_t time(time_t *out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out) *out = ts.tv_sec;
    return ts.tv_sec;
}

__attribute__((visibility("default"))) int open(const char *path, int flags, ...) {
    static const OpenFn real = Next<OpenFn>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenWith(real, path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char *path, int flags, ...) {
    static const OpenFn real = Next<OpenFn>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenWith(real, path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char *path, int flags, ...) {
    static const OpenatFn real = Next<OpenatFn>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenatWith(real, dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char *path, int flags, ...) {
    static const OpenatFn real = Next<OpenatFn>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenatWith(real, dir, path, flags, mode);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void *data, size_t n, off_t at) {
    static const PwriteFn real = Next<PwriteFn>("pwrite");
    if (FullFile(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n, at);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void *data, size_t n, off_t at) {
    static const PwriteFn real = Next<PwriteFn>("pwrite64");
    if (FullFile(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n, at);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void *data, size_t n) {
    static const WriteFn real = Next<WriteFn>("write");
    // Descriptors 0 to 2 are exempt, so the server's console output keeps flowing while a disk is
    // reported full.
    if (fd > 2 && FullFile(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n);
}

}  // extern "C"
