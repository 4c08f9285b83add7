// mervalo_access_code: asks for a new code of the terminal's advanced options twice, without
// echo, and stores its salted hash in the system-scope setting "AccessCode", which the
// terminal checks the password dialog against. The code is read from a terminal only, so it
// never sits in a file, a pipe or the shell's history.

#include "HiddenPrompt.h"
#include "common/Settings.h"
#include "shell/AccessCode.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace mervalo;

namespace {

void Usage(std::FILE *to) {
    std::fputs("usage: mervalo_access_code [--system-dir DIR]\n"
               "Asks for the new access code of the advanced options twice and stores its salted hash\n"
               "as \"AccessCode\" in the system settings (DIR/Mervalo_Soft.ini; default DIR: /etc/xdg).\n",
               to);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--system-dir") == 0 && i + 1 < argc) {
            QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromLocal8Bit(argv[++i]));
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (!isatty(STDIN_FILENO)) {
        std::fputs("mervalo_access_code: the code is read from a terminal only; run it interactively.\n", stderr);
        return 2;
    }
    prompt::RestoreEchoOnSignals();

    std::string first, second;
    if (!prompt::ReadHidden("New access code: ", first, stdout) || !prompt::ReadHidden("Repeat the new access code: ", second, stdout)) {
        std::fputs("mervalo_access_code: no code read; nothing was changed.\n", stderr);
        return 1;
    }
    const bool same = first == second;
    const QString code = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    prompt::Wipe(first);
    prompt::Wipe(second);
    if (!same) {
        std::fputs("mervalo_access_code: the two codes differ; nothing was changed.\n", stderr);
        return 1;
    }
    if (code.isEmpty()) {
        std::fputs("mervalo_access_code: an empty code is not accepted; nothing was changed.\n", stderr);
        return 1;
    }

    QSettings settings = Settings::system();
    const QString file = QFileInfo(settings.fileName()).absoluteFilePath();
    settings.setValue(QStringLiteral("AccessCode"), HashAccessCode(code));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "mervalo_access_code: cannot write %s (run it as a user who may change it).\n",
                     file.toLocal8Bit().constData());
        return 1;
    }
    std::printf("The access code was changed in %s.\n", file.toLocal8Bit().constData());
    return 0;
}
