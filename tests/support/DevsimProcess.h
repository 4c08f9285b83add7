#pragma once
// The real mervalo_devsim program started by a test on a link inside a temporary folder; its
// output goes to a file beside the link. Stopped (killed) by the destructor.

#include "support/WaitUntil.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace mervalo::test {

class DevsimProcess {
public:
    DevsimProcess(const std::string &dir, const std::string &link, const std::vector<std::string> &args)
        : link_(link), out_(dir + "/devsim.out") {
        std::vector<std::string> all{MERVALO_BIN_DIR "/mervalo_devsim", "--link", link};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DevsimProcess() { Stop(SIGKILL); }
    DevsimProcess(const DevsimProcess &) = delete;
    DevsimProcess &operator=(const DevsimProcess &) = delete;

    // True once the link points at the simulated line; false when the program ended first.
    bool WaitReady() {
        return WaitUntil([&] {
            struct stat st {};
            return Exited() || (lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && Output().find(" -> ") != std::string::npos);
        }) && !Exited();
    }

    bool Exited() {
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return pid_ <= 0;
    }
    // The exit code after the signal, or -1 when it did not end in time.
    int Stop(int signal = SIGTERM) {
        if (pid_ > 0) kill(pid_, signal);
        return WaitExit();
    }
    int WaitExit() {
        WaitUntil([&] { return Exited(); });
        return pid_ > 0 ? -1 : exitCode_;
    }

    std::string Output() const {
        std::ifstream in(out_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string link_, out_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace mervalo::test
