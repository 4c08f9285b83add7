// mervalo_server: the reference server the terminal, the demo and the tests talk to.

#include "Backfill.h"
#include "Installation.h"
#include "LineSource.h"
#include "ReferenceServer.h"
#include "ServedDefinitions.h"
#include "ServerOptions.h"
#include "Simulation.h"
#include "StoredSources.h"

#include "../common/DemoFile.h"
#include "common/DateTime.h"
#include "common/StatusLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

using namespace mervalo;
using namespace mervalo::server;

namespace {

// Connection threads print concurrently; the mutex keeps each stamped line whole.
std::mutex g_printMutex;
// Read by the signal handler; it holds the server only between a successful Start and the end of
// Run.
std::atomic<TReferenceServer *> g_server{nullptr};

void Print(const std::string &text) {
    const QString stamp = FormatDateTime(QString::fromLatin1(DateFormats::IsoSeconds), Now());
    std::lock_guard lock(g_printMutex);
    std::fprintf(stdout, "%s %s\n", stamp.toUtf8().constData(), text.c_str());
    // Flushed so each line appears at once even when stdout is a pipe or file.
    std::fflush(stdout);
}

// Lines the shared link code writes to the status log (a frame that is too long) go to stdout.
class TPrintListener : public StatusLogListener {
public:
    void EntryLogged(const TLogEntry &entry) override { Print(entry.Text.toStdString()); }
    void SlotUpdated(const TStatusSlot *) override {}
};

void OnSignal(int) {
    if (TReferenceServer *s = g_server.load()) s->Stop();
}

// Every client holds a descriptor: take all the system allows this process, not the
// shell's customary soft limit.
void RaiseDescriptorLimit() {
    // Only raised when the soft limit is below the hard one; a failing call leaves the old limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    TServerOptions options;
    std::string error;
    if (!ParseServerOptions(args, options, error)) {
        std::fprintf(stderr, "mervalo_server: %s\n%s", error.c_str(), ServerUsage().c_str());
        // Exit code 2 for bad options, 1 for runtime failures below, 0 on success.
        return 2;
    }
    if (options.Help) {
        std::fputs(ServerUsage().c_str(), stdout);
        return 0;
    }
    if (options.TypesFile.empty()) options.TypesFile = tools::DemoFile("types.xml", MERVALO_DEMO_DIR);
    if (options.MainFile.empty()) options.MainFile = tools::DemoFile("main.xml", MERVALO_DEMO_DIR);

    TServerInstallation installation;
    if (!LoadInstallation(options.TypesFile, options.MainFile, installation, error)) {
        std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
        return 1;
    }
    // Raised before the server accepts anyone.
    RaiseDescriptorLimit();
    TPrintListener printer;
    // The listener is a local, so it is removed again before main returns.
    TStatusLog::Instance().SetListener(&printer);

    TSimulatedValues simulatedValues(installation, options.FailingChannel);
    TSimulatedSeries simulatedSeries(installation, options.FailingChannel);
    TValueSource *values = &simulatedValues;
    TSeriesSource *series = &simulatedSeries;
    // With a bases directory the pushed values are stored and the series come from the files.
    std::unique_ptr<TDBThr> writer;
    std::unique_ptr<TRecordingValues> recordingValues;
    std::unique_ptr<TStoredSeries> storedSeries;
    std::unique_ptr<TLineSource> line;
    // A line device takes precedence over a bases directory, which then only names where the line
    // source stores (default "bases"); no history is backfilled.
    if (!options.LineDevice.empty()) {
        line = std::make_unique<TLineSource>(QString::fromStdString(options.LineDevice),
                                             QString::fromStdString(options.BasesDir.empty() ? "bases" : options.BasesDir),
                                             TMBOpOptions{}, Print);
        if (line->Start(installation, options.MainFile, error) != 0) {
            std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
            return 1;
        }
        storedSeries = std::make_unique<TStoredSeries>(line->BasesDir());
        values = line.get();
        series = storedSeries.get();
        Print("reading the devices on " + options.LineDevice + ", storing in " + line->BasesDir().toStdString());
    } else if (!options.BasesDir.empty()) {
        const QString dir = QString::fromStdString(options.BasesDir);
        if (options.BackfillDays > 0) {
            // Before the writer starts: it then finds the history's last time as its own.
            const QString backfillDir = BasesDirectory(dir);
            QDir().mkpath(backfillDir);
            TBackfillResult done;
            // Written before StartRecording, so the writer and the recorded-until check below see
            // the history as existing data.
            if (!BackfillHistory(backfillDir, installation, options.BackfillDays, Now(), done, error)) {
                std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
                return 1;
            }
            const QString format = QString::fromLatin1(DateFormats::IsoSeconds);
            Print(done.Records > 0 ? "history written: " + std::to_string(done.Records) + " values from " +
                                         FormatDateTime(format, done.From).toStdString() + " to " +
                                         FormatDateTime(format, done.To).toStdString()
                                   : std::string("history written: none needed"));
        }
        writer = StartRecording(dir, installation);
        // A slot the files hold (the history's last, or a run just before) is not written twice.
        const TDateTime recorded = NewestStoredTime(BasesDirectory(dir), Now() - 62, Now() + 1);
        // Records the plain simulation, not the line source, which stores on its own.
        recordingValues = std::make_unique<TRecordingValues>(installation, simulatedValues, *writer, recorded);
        storedSeries = std::make_unique<TStoredSeries>(writer->Directory());
        values = recordingValues.get();
        series = storedSeries.get();
        Print("recording values in " + writer->Directory().toStdString());
    }
    TServedDefinitions definitions(installation, Print);
    // The changes file follows only --bases; a line device without --bases keeps no changes file.
    if (!options.BasesDir.empty()) {
        // Accepted configuration changes outlive the process beside the recorded values.
        const QString dir = QString::fromStdString(options.BasesDir);
        QDir().mkpath(dir);
        if (!definitions.KeepChangesIn(QDir(dir).filePath(QLatin1String(kChangesFileName)).toStdString(), error)) {
            std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
            return 1;
        }
    }
    // The server holds references to the installation, definitions, value and series sources, so
    // these locals must stay alive until Run returns.
    TReferenceServer server(options, installation, definitions, *values, *series, Print);
    accounts::TAccounts users;
    if (!options.UsersFile.empty()) {
        if (!users.Load(options.UsersFile, error)) {
            std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
            return 1;
        }
        // Without this call no accounts are set, and every log-on is treated as an anonymous
        // viewer.
        server.SetAccounts(&users);
        Print("accounts: " + std::to_string(users.Count()) + " from " + options.UsersFile);
    } else {
        Print("no accounts (--users): every log-on is an anonymous viewer, configuration changes are refused");
    }
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "mervalo_server: %s\n", error.c_str());
        return 1;
    }
    // Set only after Start succeeds, so an earlier signal ends the process by its default action.
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Writing to a peer that closed its connection then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    Print("listening on port " + std::to_string(server.Port()) + ", " + std::to_string(installation.Channels.size()) +
          " channels, values every " + std::to_string(options.PeriodSeconds) + " s" +
          (server.Encrypted() ? ", TLS only" : ""));
    // Blocks until a signal calls Stop.
    server.Run();
    g_server = nullptr;
    // The line source stops only after the server no longer asks it for values.
    if (line) line->Stop();
    TStatusLog::Instance().SetListener(nullptr);
    Print("stopped");
    return 0;
}
