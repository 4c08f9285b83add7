#pragma once
// The simulated line's end that a master opens: a pseudo-terminal whose slave side is made
// reachable under a chosen path by a symbolic link. The link may replace only an earlier link
// to a pseudo-terminal (a previous run's); anything else at the path is left alone.

#include <string>

namespace mervalo::devsim {

class TPtyLink {
public:
    TPtyLink() = default;
    // Removes the link when it still points at this pseudo-terminal, then closes both sides.
    ~TPtyLink();
    TPtyLink(const TPtyLink &) = delete;
    TPtyLink &operator=(const TPtyLink &) = delete;

    // False with errorText when the pseudo-terminal cannot be made or the path not linked.
    bool Open(const std::string &linkPath, int baud, std::string &errorText);

    int Master() const { return master_; }
    const std::string &SlaveName() const { return slaveName_; }

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up between two clients
    std::string slaveName_;
    std::string linkPath_;
    bool linked_ = false;
};

// True when the path may be (re)linked: nothing is there, or a symbolic link into /dev/pts.
bool MayReplaceLink(const std::string &path, std::string &reason);

}  // namespace mervalo::devsim
