/*
 * Parses the command-line arguments into the program options, checking each value against its
 * range. Any unknown option, missing value or bad value fails with errorText naming it. Fields not
 * given keep the caller's values. A link path is required unless help was asked for.
 */
#include "Options.h"

#include <QDateTime>
#include <QString>

#include <charconv>

namespace mervalo::devsim {

namespace {

bool ToInt(const std::string &s, int lo, int hi, int &out) {
    int v = 0;
    // The whole string must parse: "12x", " 12" and "+12" fail, as do values outside lo..hi.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ToDouble(const std::string &s, double lo, double hi, double &out) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The negated test also rejects "nan", which from_chars accepts and every comparison fails.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

}  // namespace

std::string DevsimUsage() {
    return "usage: mervalo_devsim [--main FILE] [--types FILE] --link PATH [options]\n"
           "  --link PATH           symbolic link to the simulated line's serial device (replaced only\n"
           "                        when it is a stale link to a pseudo-terminal; removed at exit)\n"
           "  --baud N              line speed; every answer byte is paced at it (default: the\n"
           "                        installation's baud rate, 9600 when it names none)\n"
           "  --no-pacing           answer at once, for fast tests\n"
           "  --no-logger           no data logger at address 255\n"
           "  --logger-major N      major version the data logger reports (default 1)\n"
           "  --logger-clock-offset S  the data logger's clock runs S seconds ahead (negative: behind),\n"
           "                        from the start and after every setting of it\n"
           "  --new-device TYPEID   a device of that type waiting to be installed at 255; repeat for\n"
           "                        more, each appears when the one before has been given an address\n"
           "  --start YYYY-MM-DDTHH:MM:SS  simulated start time (default: now)\n"
           "  --time-scale X        simulated seconds per real second (default 1; 0 stops the clock)\n"
           "  --drop-every N        leave out every N-th answer\n"
           "  --corrupt-every N     spoil the CRC of every N-th answer\n"
           "  --delay-ms N          wait N ms more before every answer\n"
           "  --fault-address A     the three options above concern answers of address A only\n"
           "  --verbose             print every request and answer\n"
           "  --help\n";
}

// Options may come in any order and a repeated option overrides the earlier one, except
// --new-device, which accumulates.
bool ParseDevsimOptions(const std::vector<std::string> &args, TDevsimOptions &out, std::string &errorText) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Consumes the next argument whatever it is, so "--main --link" takes "--link" as the file
        // name.
        auto value = [&](std::string &v) {
            if (i + 1 >= args.size()) {
                errorText = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto intValue = [&](int lo, int hi, int &target) {
            std::string v;
            if (!value(v)) return false;
            if (!ToInt(v, lo, hi, target)) {
                errorText = "bad value for " + a + ": " + v;
                return false;
            }
            return true;
        };
        std::string v;
        // --help does not stop parsing; a later bad option still fails.
        if (a == "--help" || a == "-h") out.Help = true;
        else if (a == "--main") { if (!value(out.MainFile)) return false; }
        else if (a == "--types") { if (!value(out.TypesFile)) return false; }
        else if (a == "--link") { if (!value(out.LinkPath)) return false; }
        else if (a == "--baud") { if (!intValue(50, 4000000, out.Baud)) return false; }
        else if (a == "--no-pacing") out.Pacing = false;
        else if (a == "--no-logger") out.Logger = false;
        else if (a == "--logger-major") { if (!intValue(1, 256, out.LoggerMajor)) return false; }
        else if (a == "--logger-clock-offset") {
            if (!value(v)) return false;
            // The bound is 31,536,000 seconds, 365 days either way.
            if (!ToDouble(v, -31536000, 31536000, out.LoggerClockOffset)) {
                errorText = "bad value for --logger-clock-offset: " + v;
                return false;
            }
        }
        else if (a == "--verbose") out.Verbose = true;
        else if (a == "--new-device") {
            int id = 0;
            // Any int but the lowest is accepted; the type id is checked against the definitions
            // only when they load.
            if (!intValue(-2147483647, 2147483647, id)) return false;
            out.NewDeviceTypes.push_back(id);
        } else if (a == "--start") {
            if (!value(v)) return false;
            // The date must be ISO, e.g. 2000-01-31T08:00:00, or it is rejected.
            const QDateTime dt = QDateTime::fromString(QString::fromStdString(v), Qt::ISODate);
            if (!dt.isValid()) {
                errorText = "bad value for --start: " + v;
                return false;
            }
            out.Start = FromQDateTime(dt);
        } else if (a == "--time-scale") {
            if (!value(v)) return false;
            // 0 is allowed and stops the simulated clock.
            if (!ToDouble(v, 0, 1e6, out.TimeScale)) {
                errorText = "bad value for --time-scale: " + v;
                return false;
            }
        } else if (a == "--drop-every") { if (!intValue(0, 1000000, out.Faults.DropEvery)) return false; }
        else if (a == "--corrupt-every") { if (!intValue(0, 1000000, out.Faults.CorruptEvery)) return false; }
        else if (a == "--delay-ms") { if (!intValue(0, 60000, out.Faults.DelayMs)) return false; }
        else if (a == "--fault-address") { if (!intValue(1, 255, out.Faults.Address)) return false; }
        else {
            // The first unknown argument ends parsing, including stray positional words.
            errorText = "unknown option " + a;
            return false;
        }
    }
    // Checked after every argument is parsed, so --help anywhere makes --link optional.
    if (!out.Help && out.LinkPath.empty()) {
        errorText = "--link PATH is required";
        return false;
    }
    return true;
}

}  // namespace mervalo::devsim
