#include "ServerOptions.h"

#include <charconv>
#include <cmath>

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
           "  --bases DIR       record every pushed value in monthly measurement files in DIR and\n"
           "                    answer series requests from those files\n"
           "  --backfill-days N with --bases: write N days (up to 366, fractions allowed) of simulated\n"
           "                    history before the start into the monthly files first, where\n"
           "                    they hold nothing newer yet\n"
           "  --max-clients N   connections served at once (default 64); one more is closed at once\n"
           "  --idle-timeout SECONDS\n"
           "                    close a connection that has neither logged on nor subscribed after\n"
           "                    SECONDS without a request (default 30)\n"
           "  --frame-timeout SECONDS\n"
           "                    a request must arrive whole within SECONDS of its first byte (default 10)\n"
           "  --line DEVICE     read the installation's devices on the serial line DEVICE (a Modbus RTU\n"
           "                    line, or a pseudo-terminal of mervalo_devsim) instead of simulating\n"
           "                    values; logged reads are stored in the bases directory (--bases,\n"
           "                    default ./bases) and series are answered from there\n"
           "  --help            show this text\n";
}

namespace {

// A positive number of seconds, at most a day.
bool ParseSeconds(const std::string &v, double &out) {
    double seconds = -1;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return false;
    out = seconds;
    return true;
}

}  // namespace

bool ParseServerOptions(const std::vector<std::string> &args, TServerOptions &out, std::string &errorText) {
    auto value = [&](std::size_t &i, std::string &v) {
        if (i + 1 >= args.size()) {
            errorText = "missing value for " + args[i];
            return false;
        }
        v = args[++i];
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string v;
        if (a == "--help" || a == "-h") {
            out.Help = true;
        } else if (a == "--refuse-logon") {
            out.RefuseLogon = true;
        } else if (a == "--port") {
            if (!value(i, v)) return false;
            unsigned port = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc() || p != v.data() + v.size() || port > 65535) {
                errorText = "bad port: " + v;
                return false;
            }
            out.Port = static_cast<std::uint16_t>(port);
        } else if (a == "--types") {
            if (!value(i, out.TypesFile)) return false;
        } else if (a == "--bases") {
            if (!value(i, out.BasesDir)) return false;
        } else if (a == "--backfill-days") {
            if (!value(i, v)) return false;
            double days = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), days);
            if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(days) || days < 0 || days > 366) {
                errorText = "bad number of days: " + v;
                return false;
            }
            out.BackfillDays = days;
        } else if (a == "--line") {
            if (!value(i, out.LineDevice)) return false;
        } else if (a == "--main") {
            if (!value(i, out.MainFile)) return false;
        } else if (a == "--period") {
            if (!value(i, v)) return false;
            double period = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), period);
            if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(period) || period < 0 ||
                period > 86400) {
                errorText = "bad period: " + v;
                return false;
            }
            out.PeriodSeconds = period;
        } else if (a == "--slices") {
            if (!value(i, v)) return false;
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 1000) {
                errorText = "bad slice count: " + v;
                return false;
            }
            out.Slices = n;
        } else if (a == "--failing-channel") {
            if (!value(i, v)) return false;
            std::int32_t id = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
            if (ec != std::errc() || p != v.data() + v.size() || id == 0) {
                errorText = "bad channel id: " + v;
                return false;
            }
            out.FailingChannel = id;
        } else if (a == "--max-clients") {
            if (!value(i, v)) return false;
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 100000) {
                errorText = "bad client count: " + v;
                return false;
            }
            out.MaxClients = n;
        } else if (a == "--idle-timeout" || a == "--frame-timeout") {
            if (!value(i, v)) return false;
            if (!ParseSeconds(v, a == "--idle-timeout" ? out.IdleSeconds : out.FrameSeconds)) {
                errorText = "bad time-out: " + v;
                return false;
            }
        } else {
            errorText = "unknown option: " + a;
            return false;
        }
    }
    if (out.BackfillDays > 0 && (out.BasesDir.empty() || !out.LineDevice.empty())) {
        errorText = "--backfill-days needs --bases (and no --line)";
        return false;
    }
    return true;
}

}  // namespace mervalo::server
