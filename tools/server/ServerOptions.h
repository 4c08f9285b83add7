#pragma once
// Command line of the reference server.

#include <cstdint>
#include <string>
#include <vector>

namespace mervalo::server {

struct TServerOptions {
    std::uint16_t Port = 81;        // 0: any free port (printed at start)
    std::string TypesFile;          // empty: the demo installation's
    std::string MainFile;
    double PeriodSeconds = 1.0;     // 0: push current values as fast as the link takes them
    int Slices = 1;                 // the values of one period go out in this many parts spread over it
    std::int32_t FailingChannel = 0;  // set: this channel fails every other 5 seconds
    bool RefuseLogon = false;
    bool IgnoreChanges = false;     // behave as a server that does not know configuration changes
    std::string BasesDir;           // set: record pushed values there and answer series from them
    double BackfillDays = 0;        // with BasesDir: simulated history written before the start
    int MaxClients = 64;            // connections served at once (see the usage text for who makes room)
    int MaxPerAddress = 8;          // connections one peer address may hold at once
    double IdleSeconds = 30;        // a connection that takes no values may stay this long without a request
    double FrameSeconds = 10;       // a request frame must be complete this long after its first byte
    std::string TlsCertFile;        // both set: TLS only, with this certificate (chain) and key
    std::string TlsKeyFile;
    std::string LineDevice;         // set: read the devices on this serial line instead of simulating
    std::string UsersFile;          // set: log-ons are checked against these accounts
    bool AllowPlainPasswords = false;  // take passwords over plain connections from other hosts too
    bool Help = false;
};

std::string ServerUsage();
// False with errorText set for an unknown option or a bad value. "--config FILE" takes the
// file's lines as options where it stands (errors name the file and line).
bool ParseServerOptions(const std::vector<std::string> &args, TServerOptions &out, std::string &errorText);

}  // namespace mervalo::server
