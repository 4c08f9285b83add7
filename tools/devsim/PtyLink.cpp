/*
 * Opens a pseudo-terminal master, opens its slave side itself, sets that side raw at the requested
 * speed, and points a symbolic link at the slave's name. Open first asks MayReplaceLink about the
 * path, so only a missing entry or an earlier link into /dev/pts is ever replaced. Master and
 * SlaveName hold usable values only after Open has returned true. After a failed Open, any
 * descriptors it already got stay in the members, and the destructor closes them.
 */
#include "PtyLink.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace mervalo::devsim {

namespace {

// Target of a symbolic link as readlink reports it, or an empty string when the path cannot be
// read as a link.
std::string ReadLink(const std::string &path) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Any rate not listed here falls to B9600; that covers 9600 itself as well as rates such as 300.
speed_t SpeedFor(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

}  // namespace

bool MayReplaceLink(const std::string &path, std::string &reason) {
    struct stat st {};
    // lstat examines the link itself rather than its target, so a dangling link left by an earlier
    // run still counts as a link.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        reason = path + " exists and is not a symbolic link";
        return false;
    }
    // rfind at position 0 is a prefix test: "/dev/pts/3" passes, while "/dev/ttyS0" or a relative
    // target fails.
    if (ReadLink(path).rfind("/dev/pts/", 0) != 0) {
        reason = path + " is a symbolic link to something other than a pseudo-terminal";
        return false;
    }
    return true;
}

bool TPtyLink::Open(const std::string &linkPath, int baud, std::string &errorText) {
    if (!MayReplaceLink(linkPath, errorText)) return false;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; the slave is
    // opened with the same flag below.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        errorText = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        errorText = std::string("pseudo-terminal name: ") + std::strerror(errno);
        return false;
    }
    slaveName_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        errorText = slaveName_ + ": " + std::strerror(errno);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios tio {};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    // cfsetspeed sets the input and output speed together.
    cfsetspeed(&tio, SpeedFor(baud));
    tcsetattr(slave_, TCSANOW, &tio);

    struct stat st {};
    // Nothing is at the path, so the link is made directly; any other case was already accepted by
    // MayReplaceLink.
    if (lstat(linkPath.c_str(), &st) != 0) {
        if (symlink(slaveName_.c_str(), linkPath.c_str()) != 0) {
            errorText = linkPath + ": " + std::strerror(errno);
            return false;
        }
    } else {
        // Replace an earlier run's link in one step.
        const std::string temp = linkPath + ".devsim-" + std::to_string(getpid());
        unlink(temp.c_str());
        if (symlink(slaveName_.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), linkPath.c_str()) != 0) {
            errorText = linkPath + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
    }
    // The link is recorded only on success, so the destructor never unlinks a path that this
    // object did not link.
    linkPath_ = linkPath;
    linked_ = true;
    return true;
}

TPtyLink::~TPtyLink() {
    // If another run has since pointed the path at its own pseudo-terminal, the two targets differ
    // and the link is left in place.
    if (linked_ && ReadLink(linkPath_) == slaveName_) unlink(linkPath_.c_str());
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

}  // namespace mervalo::devsim
