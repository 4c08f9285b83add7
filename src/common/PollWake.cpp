#include "common/PollWake.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mervalo {

TPollWake::TPollWake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TPollWake::~TPollWake() {
    if (fd_ >= 0) ::close(fd_);
}

void TPollWake::Set() {
    const std::uint64_t one = 1;
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then it is set already.
    }
}

void TPollWake::Clear() {
    std::uint64_t count = 0;
    if (fd_ >= 0 && ::read(fd_, &count, sizeof count) < 0) {
        // Not set: nothing to clear.
    }
}

}  // namespace mervalo
