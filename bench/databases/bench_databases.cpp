// Throughput of the measurement database writer against a plain SQLite bulk insert of the
// same rows, and the reader's statistics and time slices over a full month of 200 channels.
//
//   bench_databases [work dir] [writer|reader]
//     work dir: default a folder below the system temp folder; both parts run by default
//
// The month of 8.6 million rows is generated once and kept in the work dir for later runs.

#include "monthdb/DBReadManODBC.h"
#include "monthdb/DBThr.h"
#include "monthdb/MeasureDB.h"
#include "monthdb/dbInfos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace mervalo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 200;
constexpr int kWriterSteps = 2500;  // 500 000 records

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Figure(const char *name, double value, const char *unit) {
    std::printf("figure: %s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

bool Exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Inserts steps x channels rows (one value per channel and interval) in one transaction.
// A generated fixture drops the indexes of Measure while it fills the table and builds them
// afterwards, which is much faster than keeping them up to date row by row.
bool BulkInsert(const QString &fileName, TDateTime start, int steps, int intervalSeconds, bool fixture = false) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(fileName).constData(), &db) != SQLITE_OK) return false;
    std::vector<std::string> indexes;
    if (fixture) {
        sqlite3_stmt *list = nullptr;
        sqlite3_prepare_v2(db, "select name, sql from sqlite_master where type='index' and tbl_name='Measure'", -1,
                           &list, nullptr);
        std::vector<std::string> names;
        while (list && sqlite3_step(list) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
            indexes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 1)));
        }
        sqlite3_finalize(list);
        for (const std::string &n : names) Exec(db, ("DROP INDEX " + n).c_str());
        Exec(db, "PRAGMA cache_size=-262144");
    } else {
        Exec(db, "PRAGMA cache_size=-32768");  // as the writer's connection
    }
    sqlite3_stmt *stmt = nullptr;
    bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=NORMAL") &&
              Exec(db, "BEGIN") &&
              sqlite3_prepare_v2(db, "insert into Measure values (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr) == SQLITE_OK;
    for (int s = 0; ok && s < steps; ++s) {
        const TDateTime t = AddMilliseconds(start, static_cast<qint64>(s) * intervalSeconds * 1000);
        for (int c = 0; ok && c < kChannels; ++c) {
            sqlite3_bind_int(stmt, 1, s);
            sqlite3_bind_int(stmt, 2, 1000 + c);
            sqlite3_bind_double(stmt, 3, t);
            sqlite3_bind_double(stmt, 4, MeasureFile::EncodeValue((s * 7 + c) % 100));
            sqlite3_bind_int(stmt, 5, (s + c) % 50 == 0 ? -1 : 0);
            sqlite3_bind_int(stmt, 6, 0);
            ok = sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_reset(stmt);
        }
    }
    sqlite3_finalize(stmt);
    for (const std::string &sql : indexes) ok = ok && Exec(db, sql.c_str());
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

void BenchWriter(const QString &workDir) {
    const TDateTime month = EncodeDate(2021, 3, 1);
    const TDateTime start = EncodeDateTime(2021, 3, 2, 0, 0, 0);
    const int total = kWriterSteps * kChannels;

    // The limit: the same rows into the same schema, straight through SQLite in one transaction.
    const QString plainDir = workDir + QStringLiteral("/plain/");
    QDir(plainDir).removeRecursively();
    QDir().mkpath(plainDir);
    const QString plainFile = TdbInfos::MonthFileName(plainDir, month);
    if (TdbInfos::Create(plainFile) != 0) return;
    auto t0 = Clock::now();
    if (!BulkInsert(plainFile, start, kWriterSteps, 1)) return;
    const double plainRate = total / Seconds(t0);

    const QString writerDir = workDir + QStringLiteral("/writer/");
    QDir(writerDir).removeRecursively();
    QDir().mkpath(writerDir);
    // The writer drains a backlog: the records are queued before it may write them (live
    // records wait for StartLive), so the figure is the writer's own rate, not the producer's.
    double drainSeconds = 0;
    {
        TDBThr writer(writerDir, nullptr, [month] { return month + 10; });
        writer.SetInterval(1);
        for (int s = 0; s < kWriterSteps; ++s) {
            const TDateTime t = AddMilliseconds(start, static_cast<qint64>(s) * 1000);
            for (int c = 0; c < kChannels; ++c) {
                auto r = std::make_unique<TMeasureDB>();
                r->Date = t;
                r->ChannelId = 1000 + c;
                r->Value = (s * 7 + c) % 100;
                r->Id = s;
                writer.QueueMeasure(std::move(r));
            }
        }
        t0 = Clock::now();
        writer.StartLive();
        writer.Terminate();
        writer.WaitFor();
        drainSeconds = Seconds(t0);
    }
    const double writerRate = total / drainSeconds;
    Figure("writer_records_per_s", writerRate, "records/s");
    Figure("plain_sqlite_bulk_insert_per_s", plainRate, "records/s");
    Figure("writer_share_of_plain", 100.0 * writerRate / plainRate, "%");
}

void BenchReader(const QString &workDir) {
    const QString dir = workDir + QStringLiteral("/month/");
    const TDateTime month = EncodeDate(2021, 4, 1);
    const QString file = TdbInfos::MonthFileName(dir, month);
    const int steps = 30 * 1440;  // one value a minute for 30 days
    const QString ready = dir + QStringLiteral("complete");
    if (!QFile::exists(ready)) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        std::fprintf(stderr, "generating %d rows in %s ...\n", steps * kChannels, qPrintable(file));
        if (TdbInfos::Create(file) != 0 || !BulkInsert(file, month, steps, 60, true)) return;
        QFile marker(ready);
        if (!marker.open(QIODevice::WriteOnly)) return;
    }

    TDBReadManODBC reader(dir);
    const TDateTime end = IncMonth(month, 1);
    std::vector<double> times;
    std::int32_t count = 0;
    for (int c = 0; c < 20; ++c) {
        double mn, mx, avg, sum;
        const auto t0 = Clock::now();
        reader.ChannelStatistics(1000 + c * 10, mn, month, end, mx, avg, sum, count);
        times.push_back(Seconds(t0) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "statistics: %d values per channel\n", count);
    Figure("statistics_one_channel_month_median", times[times.size() / 2], "ms");
    Figure("statistics_one_channel_month_max", times.back(), "ms");

    std::vector<std::int32_t> ids;
    for (int c = 0; c < 12; ++c) ids.push_back(1000 + c * 16);
    std::vector<TDBSliceSlot> cells(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) cells[i].ChannelId = ids[i];
    const auto t0 = Clock::now();
    reader.PrepareMeasureQuery(ids, month, end);
    long slices = 0;
    if (reader.FirstMeasureRow() == 0) {
        int r = 0;
        do {
            r = reader.ReadTimeSlice(cells.data(), static_cast<int>(cells.size()) - 1);
            ++slices;
        } while (r == 0);
    }
    std::fprintf(stderr, "time slices: %ld\n", slices);
    Figure("time_slices_12_channels_month", Seconds(t0) * 1000.0, "ms");
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString workDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/mervalo-bench-databases");
    QDir().mkpath(workDir);
    const std::string part = argc > 2 ? argv[2] : "";
    if (part.empty() || part == "writer") BenchWriter(workDir);
    if (part.empty() || part == "reader") BenchReader(workDir);
    return 0;
}
