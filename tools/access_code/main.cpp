// mervalo_access_code: asks for a new code of the terminal's advanced options twice, without
// echo, and stores its salted hash in the system-scope setting "AccessCode", which the
// terminal checks the password dialog against. The code is read from a terminal only, so it
// never sits in a file, a pipe or the shell's history.

#include "common/Settings.h"
#include "shell/AccessCode.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace mervalo;

namespace {

termios g_saved{};
volatile std::sig_atomic_t g_echoOff = 0;

void RestoreEcho() {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_echoOff = 0;
}

// An interrupted prompt must not leave the terminal without echo.
void OnSignal(int sig) {
    RestoreEcho();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void Wipe(std::string &s) {
    volatile char *p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// Echo goes off before the prompt is written, so nothing typed after the prompt is shown.
bool ReadHidden(const char *prompt, std::string &line) {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
    g_echoOff = 1;
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    RestoreEcho();
    return ok;
}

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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, OnSignal);

    std::string first, second;
    if (!ReadHidden("New access code: ", first) || !ReadHidden("Repeat the new access code: ", second)) {
        std::fputs("mervalo_access_code: no code read; nothing was changed.\n", stderr);
        return 1;
    }
    const bool same = first == second;
    const QString code = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    Wipe(first);
    Wipe(second);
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
