/*
 * Turns the terminal's echo off around one line read from standard input and puts it back
 * afterwards, keeping the earlier settings in g_saved so the signal handler can restore them too.
 */
#include "HiddenPrompt.h"

#include <csignal>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace mervalo::prompt {

namespace {

termios g_saved{};
volatile std::sig_atomic_t g_echoOff = 0;

void RestoreEcho() {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_echoOff = 0;
}

// Restores the echo, then re-raises the signal with its default action, so the tool still ends as
// that signal would have ended it.
void OnSignal(int sig) {
    RestoreEcho();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void RestoreEchoOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, OnSignal);
}

// Echo goes off before the prompt is written, so nothing typed after the prompt is shown.
bool ReadHidden(const char *prompt, std::string &line, std::FILE *to) {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so whatever is written after the answer starts on a new
    // line.
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
    g_echoOff = 1;
    std::fputs(prompt, to);
    std::fflush(to);
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    RestoreEcho();
    return ok;
}

void Wipe(std::string &secret) {
    volatile char *p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace mervalo::prompt
