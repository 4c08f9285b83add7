// mervalo_users: keeps the accounts file of mervalo_server --users. "add" reads the password
// from standard input (one line), or asks for it twice without echo when that is a terminal,
// and stores only its Argon2id hash; the file is replaced atomically.

#include "Accounts.h"
#include "HiddenPrompt.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace mervalo::accounts;
namespace prompt = mervalo::prompt;

namespace {

// The password of "add": asked twice on a terminal, otherwise the first line of the input.
bool ReadPassword(std::string &password) {
    if (!isatty(STDIN_FILENO)) {
        // Fails only when nothing could be read; a last line without a newline still counts.
        if (!std::getline(std::cin, password) && password.empty()) return false;
        // Strips the carriage return of CRLF input so it does not become part of the password.
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return true;
    }
    // Hooks signals first, so an interrupted hidden prompt does not leave the terminal without
    // echo.
    prompt::RestoreEchoOnSignals();
    std::string again;
    // Prompts go to stderr, so stdout carries only the result lines.
    if (!prompt::ReadHidden("Password: ", password, stderr) || !prompt::ReadHidden("Repeat the password: ", again, stderr)) return false;
    const bool same = password == again;
    // The repeat copy is wiped at once; the password itself is wiped on mismatch here or by main
    // after Put.
    prompt::Wipe(again);
    if (!same) {
        prompt::Wipe(password);
        std::fputs("mervalo_users: the two passwords differ; nothing was changed.\n", stderr);
        return false;
    }
    return true;
}

void Usage(std::FILE *to) {
    std::fputs("usage: mervalo_users FILE add NAME ROLE   add the account, or replace the one of that name;\n"
               "                                          the password is read from standard input (one\n"
               "                                          line), or asked twice on a terminal\n"
               "       mervalo_users FILE remove NAME     remove the account\n"
               "       mervalo_users FILE list            list the accounts: name and role\n"
               "ROLE: viewer (values, series, definitions), operator (also acknowledging alarms) or\n"
               "engineer (also configuration changes). FILE is what mervalo_server --users reads:\n"
               "one account a line, NAME:ROLE:HASH, the hash an Argon2id string; no password is stored.\n",
               to);
}

// Always returns 1, the exit code for every failure after argument checking.
int Fail(const std::string &text) {
    std::fprintf(stderr, "mervalo_users: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    // Help only when it is the sole argument; anything else counts as a file path.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 3) {
        Usage(stderr);
        return 2;
    }
    const std::string path = argv[1];
    const std::string command = argv[2];
    const int operands = argc - 3;
    // Exact operand counts make argv[3] and argv[4] valid wherever they are read below.
    if (!((command == "add" && operands == 2) || (command == "remove" && operands == 1) ||
          (command == "list" && operands == 0))) {
        Usage(stderr);
        return 2;
    }
    TAccountsFile file;
    std::string error;
    // "add" may start a file; the others need one.
    if (!file.Load(path, error, command == "add")) return Fail(error);

    if (command == "list") {
        for (const TAccount &a : file.Accounts()) std::printf("%s %s\n", a.Name.c_str(), RoleName(a.Role));
        return 0;
    }
    const std::string name = argv[3];
    if (command == "remove") {
        if (!file.Remove(name)) return Fail("no account named \"" + name + "\" in " + path + "; nothing was changed");
        if (!file.Save(path, error)) return Fail(error);
        std::printf("Account \"%s\" removed from %s.\n", name.c_str(), path.c_str());
        return 0;
    }
    // Role and name are checked before the password is asked for, so a typo costs no prompt.
    const std::optional<TRole> role = ParseRole(argv[4]);
    if (!role) return Fail(std::string("unknown role \"") + argv[4] + "\" (viewer, operator or engineer)");
    if (!ValidUserName(name, error)) return Fail(error);
    // Taken before Put, which replaces an account of the same name.
    const bool replaced = file.Find(name) != nullptr;
    std::string password;
    if (!ReadPassword(password)) return Fail("no password read; nothing was changed");
    const bool put = file.Put(name, *role, password, error);
    // Wiped whether or not Put succeeded.
    prompt::Wipe(password);
    if (!put) return Fail(error + "; nothing was changed");
    // The file is saved only after Put succeeded, so a failed add leaves it unchanged.
    if (!file.Save(path, error)) return Fail(error);
    std::printf("Account \"%s\" (%s) %s in %s.\n", name.c_str(), RoleName(*role), replaced ? "replaced" : "added",
                path.c_str());
    return 0;
}
