/*
 * Turns the command line, and any configuration file it names, into TServerOptions. ParseArguments
 * handles options in order, each writing its own field, so a later option overrides an earlier
 * one. --config parses its file at that point: each line goes back through ParseArguments as a
 * one- or two-element argument list, and a --config inside a file is refused. A numeric value must
 * parse in full and pass its range check. The first error stops parsing with a message in
 * errorText, and fields set before it keep their values; ParseServerOptions then checks which
 * options must go together.
 */
#include "ServerOptions.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <type_traits>

namespace mervalo::server {

std::string ServerUsage() {
    return "Usage: mervalo_server [options]\n"
           "  --port N          TCP port to listen on (default 81; 0 picks a free port)\n"
           "  --types FILE      type definitions document (default: the demo installation)\n"
           "  --main FILE       main definitions document (default: the demo installation)\n"
           "  --period SECONDS  how often current values are pushed (default 1; 0: as fast as possible)\n"
           "  --slices N        send the values of each period in N parts spread evenly over the period,\n"
           "                    every part holding every N-th channel, as an acquisition that reads\n"
           "                    its devices through the cycle delivers them (default 1: all at once)\n"
           "  --failing-channel ID\n"
           "                    the simulated channel ID reports a device error (its type's first\n"
           "                    error code) in every other 5-second slot of the clock, so that every\n"
           "                    run sees a device error within its first 5 seconds\n"
           "  --refuse-logon    answer every log-on as refused\n"
           "  --ignore-changes  leave configuration changes of terminals unanswered\n"
           "  --bases DIR       record the values in monthly measurement files in DIR, one row per\n"
           "                    channel and slot of the installation's measurement raster, answer\n"
           "                    series requests from those files, and keep the configuration changes\n"
           "                    terminals made in DIR/configuration-changes.xml (laid over --main at\n"
           "                    the next start)\n"
           "  --backfill-days N with --bases: write N days (up to 366, fractions allowed) of simulated\n"
           "                    history before the start into the monthly files first, where\n"
           "                    they hold nothing newer yet\n"
           "  --max-clients N   connections served at once (default 64); when all are taken a new one\n"
           "                    from an address that holds fewer connections than another displaces\n"
           "                    the newest connection of the address that holds the most; otherwise it\n"
           "                    displaces the oldest that has not logged on, or is closed at once\n"
           "                    when every one has logged on\n"
           "  --max-per-address N\n"
           "                    connections one address may hold (default 8); beyond that a new one\n"
           "                    displaces that address's oldest that has not logged on, or is closed\n"
           "  --idle-timeout SECONDS\n"
           "                    close a connection that has not subscribed to current values after\n"
           "                    SECONDS without a request (default 30), and one that has taken none\n"
           "                    of its answers for as long\n"
           "  --tls-cert FILE --tls-key FILE\n"
           "                    speak TLS 1.2 or later only, with this certificate (PEM, may hold the\n"
           "                    chain) and its private key (PEM); a plain client gets nothing\n"
           "  --frame-timeout SECONDS\n"
           "                    a request must arrive whole within SECONDS of its first byte (default 10)\n"
           "  --line DEVICE     read the installation's devices on the serial line DEVICE (a Modbus RTU\n"
           "                    line, or a pseudo-terminal of mervalo_devsim) instead of simulating\n"
           "                    values; logged reads are stored in the bases directory (--bases,\n"
           "                    default ./bases) and series are answered from there; a line that\n"
           "                    fails is reopened after 1, 2, 4 ... 30 s until values come again\n"
           "  --users FILE      check log-ons against the accounts in FILE (written by mervalo_users):\n"
           "                    a terminal with an account gets its role (viewer, operator, engineer),\n"
           "                    one without logs on as an anonymous viewer; only engineers change the\n"
           "                    configuration. Without --users every log-on is an anonymous viewer and\n"
           "                    configuration changes are refused\n"
           "  --allow-plain-passwords\n"
           "                    take passwords over a plain connection from addresses that are not\n"
           "                    loopback too (refused otherwise)\n"
           "  --config FILE     read options from FILE, one a line as on the command line (\"--port 81\";\n"
           "                    the value is the rest of the line, spaces included); blank lines and\n"
           "                    lines starting with # are skipped; options are taken in order, so one\n"
           "                    given after --config overrides the file's\n"
           "  --help            show this text\n";
}

namespace {

// The whole text as one number (a finite one for floating-point types).
template <typename T>
bool ParseNumber(const std::string &v, T &out) {
    T n{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be consumed and from_chars takes no leading space or '+', so "81x", "
    // 81", "+81" and an empty value all fail. For an unsigned target, "-1" fails too.
    if (ec != std::errc() || p != v.data() + v.size()) return false;
    // from_chars accepts "inf" and "nan" for floating-point types; this check turns them away.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(n)) return false;
    // out keeps its earlier value on every failure.
    out = n;
    return true;
}

// Declared ahead because ParseConfigFile and ParseArguments call each other.
bool ParseArguments(const std::vector<std::string> &args, TServerOptions &out, std::string &errorText, bool inFile);

std::string Trimmed(const std::string &s) {
    // Also strips '\r', so a file with CRLF line endings reads the same as one with LF. A line of
    // only blanks becomes empty.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Each line is one option and its value, as they would stand on the command line.
bool ParseConfigFile(const std::string &path, TServerOptions &out, std::string &errorText) {
    std::error_code ec;
    std::ifstream in(path);
    // A folder opens as a stream that reads nothing: it would pass for an empty file.
    if (!in || std::filesystem::is_directory(path, ec)) {
        errorText = "cannot read the configuration file " + path;
        return false;
    }
    std::string line;
    // number counts every line, skipped ones included, so error messages point at the file's real
    // line.
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first space or tab only, so the value keeps its inner spaces: "--bases
        // /data/my bases" gives "/data/my bases".
        const auto gap = line.find_first_of(" \t");
        std::vector<std::string> args{line.substr(0, gap)};
        // An option with no value becomes a one-element list, and value() then reports it as
        // missing.
        if (gap != std::string::npos) args.push_back(Trimmed(line.substr(gap)));
        // rfind with position 0 tests only for the "--" prefix.
        if (args[0].rfind("--", 0) != 0) {
            errorText = path + ":" + std::to_string(number) + ": not an option: " + line;
            return false;
        }
        std::string error;
        // inFile set to true is what makes a nested --config fail.
        if (!ParseArguments(args, out, error, true)) {
            errorText = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // The loop ends at end of file as well as on an error; only bad() marks a real read failure.
    if (in.bad()) {
        errorText = "cannot read the configuration file " + path;
        return false;
    }
    return true;
}

bool ParseArguments(const std::vector<std::string> &args, TServerOptions &out, std::string &errorText, bool inFile) {
    // Takes the next argument whatever it looks like, so in "--users --port 81", "--port" becomes
    // the users file and "81" is then an unknown option.
    auto value = [&](std::size_t &i, std::string &v) {
        if (i + 1 >= args.size()) {
            errorText = "missing value for " + args[i];
            return false;
        }
        v = args[++i];
        return true;
    };
    // The option's value as a number the check accepts; false with errorText otherwise.
    auto number = [&](std::size_t &i, auto &target, auto accepted, const char *complaint) {
        std::string v;
        if (!value(i, v)) return false;
        std::remove_reference_t<decltype(target)> n{};
        if (!ParseNumber(v, n) || !accepted(n)) {
            errorText = complaint + v;
            return false;
        }
        target = n;
        return true;
    };
    // The value lambdas advance i past an option's value, so the loop's ++i lands on the next
    // option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            out.Help = true;
        } else if (a == "--refuse-logon") {
            out.RefuseLogon = true;
        } else if (a == "--ignore-changes") {
            out.IgnoreChanges = true;
        } else if (a == "--allow-plain-passwords") {
            out.AllowPlainPasswords = true;
        } else if (a == "--users") {
            if (!value(i, out.UsersFile)) return false;
        } else if (a == "--port") {
            unsigned port = 0;
            // Parsed as unsigned and then range-checked: 65536 is refused, and 0 passes through to
            // ask for a free port.
            if (!number(i, port, [](unsigned p) { return p <= 65535; }, "bad port: ")) return false;
            out.Port = static_cast<std::uint16_t>(port);
        } else if (a == "--config") {
            std::string path;
            if (!value(i, path)) return false;
            // The value is taken before this check, so "--config" inside a file is reported as
            // nesting even when the path is missing.
            if (inFile) {
                errorText = "--config cannot be used inside a configuration file";
                return false;
            }
            // The file's options take effect here, at the position of --config among the
            // arguments, and a file error comes back already prefixed with path and line.
            if (!ParseConfigFile(path, out, errorText)) return false;
        } else if (a == "--types") {
            if (!value(i, out.TypesFile)) return false;
        } else if (a == "--bases") {
            if (!value(i, out.BasesDir)) return false;
        } else if (a == "--backfill-days") {
            if (!number(i, out.BackfillDays, [](double d) { return d >= 0 && d <= 366; }, "bad number of days: "))
                return false;
        } else if (a == "--line") {
            if (!value(i, out.LineDevice)) return false;
        } else if (a == "--main") {
            if (!value(i, out.MainFile)) return false;
        } else if (a == "--period") {
            if (!number(i, out.PeriodSeconds, [](double p) { return p >= 0 && p <= 86400; }, "bad period: "))
                return false;
        } else if (a == "--slices") {
            if (!number(i, out.Slices, [](int n) { return n >= 1 && n <= 1000; }, "bad slice count: ")) return false;
        } else if (a == "--failing-channel") {
            // Any non-zero id passes, negative ones included.
            if (!number(i, out.FailingChannel, [](std::int32_t id) { return id != 0; }, "bad channel id: "))
                return false;
        } else if (a == "--max-clients") {
            if (!number(i, out.MaxClients, [](int n) { return n >= 1 && n <= 100000; }, "bad client count: "))
                return false;
        } else if (a == "--max-per-address") {
            if (!number(i, out.MaxPerAddress, [](int n) { return n >= 1 && n <= 100000; }, "bad connection count: "))
                return false;
        } else if (a == "--tls-cert") {
            if (!value(i, out.TlsCertFile)) return false;
        } else if (a == "--tls-key") {
            if (!value(i, out.TlsKeyFile)) return false;
        } else if (a == "--idle-timeout" || a == "--frame-timeout") {
            // A positive number of seconds, at most a day.
            if (!number(i, a == "--idle-timeout" ? out.IdleSeconds : out.FrameSeconds,
                        [](double s) { return s > 0 && s <= 86400; }, "bad time-out: "))
                return false;
        } else {
            // Inside a file, ParseConfigFile prefixes this with the path and line number.
            errorText = "unknown option: " + a;
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseServerOptions(const std::vector<std::string> &args, TServerOptions &out, std::string &errorText) {
    if (!ParseArguments(args, out, errorText, false)) return false;
    // Certificate and key must be given both or neither; only one of them fails.
    if (out.TlsCertFile.empty() != out.TlsKeyFile.empty()) {
        errorText = "--tls-cert and --tls-key go together";
        return false;
    }
    // Only a positive count is checked, so "--backfill-days 0" passes with any other options.
    if (out.BackfillDays > 0 && (out.BasesDir.empty() || !out.LineDevice.empty())) {
        errorText = "--backfill-days needs --bases (and no --line)";
        return false;
    }
    return true;
}

}  // namespace mervalo::server
