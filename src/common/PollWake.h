#pragma once
// A wake-up that a thread waits for in poll() beside its sockets: another thread sets it and
// the wait returns at once. It stays set until the waiting thread clears it, so a Set made
// between a check and the wait is never lost, and any number of Sets before the wait make one
// wake-up. Linux eventfd.

namespace mervalo {

class TPollWake {
public:
    TPollWake();
    ~TPollWake();
    TPollWake(const TPollWake &) = delete;
    TPollWake &operator=(const TPollWake &) = delete;

    // Any thread.
    void Set();
    // The waiting thread, before it looks for the work the wake-up announces.
    void Clear();
    // Readable (POLLIN) while set; -1 when the system gave no descriptor.
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace mervalo
