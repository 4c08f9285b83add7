#pragma once
// The device simulator on a pseudo-terminal link inside a temporary folder, and the demo
// installation loaded into a configuration root, with serial port 1 mapped to the link through
// the user setting. Each test gets its own simulator process, stopped by the destructor.

#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace mervalo::test {

inline QByteArray DemoDocument(const char *name) {
    QFile f(QStringLiteral(MERVALO_RESOURCES_DIR "/demo/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DevsimLine {
public:
    explicit DevsimLine(std::vector<std::string> args = {}) {
        link_ = dir_.path().toStdString() + "/line";
        out_ = dir_.path().toStdString() + "/devsim.out";
        std::vector<std::string> all{MERVALO_BIN_DIR "/mervalo_devsim", "--link", link_, "--no-pacing"};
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
        ready_ = pid_ > 0 && WaitUntil([&] {
                     struct stat st {};
                     return lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
                 });
        Settings::user().setValue(SerialPortSettingName(1), Path());
    }
    ~DevsimLine() {
        Settings::user().remove(SerialPortSettingName(1));
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    DevsimLine(const DevsimLine &) = delete;
    DevsimLine &operator=(const DevsimLine &) = delete;

    bool Ready() const { return ready_; }
    QString Path() const { return QString::fromStdString(link_); }

private:
    QTemporaryDir dir_;
    std::string link_, out_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The demo installation with its own bases directory.
struct DemoRoot {
    explicit DemoRoot(const QString &name) : root(FreshDir(name) + QLatin1Char('/'), types) {
        TtypeXMLstor::Load(DemoDocument("types.xml"), types);
        LoadMainDefinitions(root, DemoDocument("main.xml"));
    }
    TTypeListV4 types;
    TMainDBParamsV4 root;
};

}  // namespace mervalo::test
