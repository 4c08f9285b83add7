#pragma once
// Reading a secret from the terminal without echo, for the tools that set a code or a password.
// Called from a tool's main thread only.

#include <cstdio>
#include <string>

namespace mervalo::prompt {

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT bring the echo back before the tool ends, so an
// interrupted prompt never leaves the terminal without it.
void RestoreEchoOnSignals();
// Writes the prompt to `to` with the echo off and reads one line from standard input; false
// when standard input is no terminal or nothing could be read.
bool ReadHidden(const char *prompt, std::string &line, std::FILE *to);
// Overwrites the secret before it is let go.
void Wipe(std::string &secret);

}  // namespace mervalo::prompt
