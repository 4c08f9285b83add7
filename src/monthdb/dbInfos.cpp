/*
 * Owns one writer connection to a monthly SQLite measurement file, together with the helpers that
 * open such files for writing or reading. SwitchToMonth picks the file for a date, moving a
 * damaged one aside and creating a new one in its place. Apply runs each write inside a
 * transaction begun by the first write and remembers it in transaction_ until Commit. When a write
 * or commit reports a damaged database, StartFreshFile replays the remembered writes into a new
 * file. Other commit failures move them to unsaved_, which Abandon hands back in order, with any
 * still pending, before it closes the file.
 */
#include "monthdb/dbInfos.h"

#include "common/StatusLog.h"
#include "common/Translate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlDriver>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <atomic>
#include <sqlite3.h>
#include <unistd.h>

namespace mervalo {

namespace {

// SQLite index names are per database, so each carries its table's name. Date-times are the
// day-count doubles, stored as REAL like the values; strings are TEXT.
const char *const kSchema[] = {
    "CREATE TABLE Measure(ID Integer NOT NULL, IDLogDev Integer, MesDate Real, Measure Real, "
    "Error Integer, IDChannel Integer);",
    "CREATE INDEX Measure_MesDate on Measure(MesDate);",
    // The readers ask for a few channels over a time range, and for the statistics of one
    // channel: the index on IDLogDev is ordered by time within a channel and carries every
    // column, so no reader looks a row up in the table (that took most of a month's read).
    "CREATE INDEX Measure_IDLogDev on Measure(IDLogDev, MesDate, Error, Measure, IDChannel, ID);",
    "CREATE TABLE Errors(IDErr Integer NOT NULL, IDLogDev Integer, Error Integer, BeginDate Real, "
    "EndDate Real, Descr Text);",
    "CREATE INDEX Errors_IDLogDev on Errors(IDLogDev);",
    "CREATE INDEX Errors_IDErr on Errors(IDErr);",
    "CREATE INDEX Errors_BeginDate on Errors(BeginDate);",
    "CREATE INDEX Errors_Error on Errors(Error);",
    "CREATE TABLE CheckMeasure(ID Integer NOT NULL, ChDate Real, Name Text);",
    "CREATE INDEX CheckMeasure_ID on CheckMeasure(ID);",
};

// Parameters are bound by position, so the placeholder names play no part: in table order the
// columns get the record id, channel id, date, encoded value, error code and source.
const char *const kInsertMeasure =
    "insert into Measure values (:ID, :Date, :Measure, :Error, :IDLogDev, :IDChannel)";
// Equality on MesDate picks its index; IDLogDev is then only checked ("+" keeps SQLite from
// preferring the channel's index, which holds a month of that channel's rows).
const char *const kFindMeasure = "select 1 from Measure where MesDate=?1 and +IDLogDev=?2 limit 1";
// The channel's index is ordered by time: a span or the latest row is one seek.
const char *const kFindInSpan = "select 1 from Measure where IDLogDev=?1 and MesDate>=?2 and MesDate<?3 limit 1";
const char *const kLastMeasure = "select max(MesDate) from Measure where IDLogDev=?1";
// Apply and HasError both cut the code to 16 bits before binding it, so this lookup compares
// against the value as stored.
const char *const kFindError = "select 1 from Errors where IDLogDev=?1 and BeginDate=?2 and Error=?3 limit 1";
// EndDate starts as NULL, which marks the episode as still open.
const char *const kInsertError =
    "insert into Errors values (:IDErr, :IDLogDev, :Error, :BeginDate, NULL, :Descr)";
// Only a row that is still open is ended, so ending the same episode a second time leaves the
// first end in place.
const char *const kUpdateError =
    "update Errors set EndDate=:EndDate where IDLogDev=:IDLogDev and BeginDate=:BeginDate and "
    "Error=:Error and EndDate is NULL";

QString ErrorText(const QSqlError &error) { return error.text().trimmed(); }

// Reduces an extended SQLite result code to its primary code: 778 & 0xFF gives 10, the I/O error
// code. A native code that is not a number gives 0.
int PrimaryCode(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : 0;
}

// Files that SQLite may keep beside a month file; they are removed or moved together with it.
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

// The settings of a connection to a monthly file: a writer's puts the file in WAL mode, a
// reader's write nothing. The first read tells whether this is a database at all (SQLite
// opens anything lazily).
bool TuneConnection(QSqlQuery &probe, bool readOnly) {
    if (!readOnly && (!probe.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !probe.next() ||
                      !probe.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))))
        return false;
    // A reader only counts schema entries, which makes SQLite read the header and fail on a file
    // that is not a database.
    if (readOnly && (!probe.exec(QStringLiteral("select count(*) from sqlite_master")) || !probe.next())) return false;
    // A negative cache_size is in KiB, so both kinds of connection get a 32 MiB page cache and up
    // to 1 GiB of memory-mapped I/O.
    return probe.exec(QStringLiteral("PRAGMA cache_size=-32768")) &&
           probe.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
}

bool OpenConnection(const QString &connectionName, const QString &databaseName, const QString &options,
                    bool readOnly, QString *error, int *sqliteCode) {
    if (sqliteCode) *sqliteCode = 0;
    // A connection name that is already registered is reused and reopened with the new file and
    // options; otherwise a SQLite connection is added under that name.
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (db.isOpen()) db.close();
    db.setDatabaseName(databaseName);
    db.setConnectOptions(options);
    // Failures report the driver's text and, when asked, the primary SQLite code, which callers
    // use to tell damage apart from refusal.
    if (!db.open()) {
        if (error) *error = ErrorText(db.lastError());
        if (sqliteCode) *sqliteCode = PrimaryCode(db.lastError());
        return false;
    }
    QSqlQuery probe(db);
    if (!TuneConnection(probe, readOnly)) {
        if (error) *error = ErrorText(probe.lastError());
        if (sqliteCode) *sqliteCode = PrimaryCode(probe.lastError());
        // The probe is released before the close so that no statement stays open on the
        // connection.
        probe = QSqlQuery();
        db.close();
        return false;
    }
    return true;
}

// Removal results are not checked, so a companion file that does not exist is simply passed over.
void RemoveFileAndCompanions(const QString &fileName) {
    QFile::remove(fileName);
    for (const char *companion : kCompanions) QFile::remove(fileName + QLatin1String(companion));
}

// Only these two codes count as a damaged file; any other failure, such as a locked or read-only
// file, is treated as a refusal.
bool IsDamageCode(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

void LogStartedAfresh(const QString &name, const QString &why, const QString &aside) {
    LogError(Translate("The month file %1 cannot be read (%2); it was kept as %3 and a new file was started.")
                 .arg(name, why, aside));
}

}  // namespace

namespace MonthFileConnection {

// Each call takes a new number from a process-wide atomic counter, so names made by different
// threads or instances differ.
QString UniqueName(const char *owner) {
    static std::atomic<int> counter{0};
    return QStringLiteral("mervalo-%1-%2").arg(QLatin1String(owner)).arg(++counter);
}

// The writer connection waits up to 5000 ms on a lock held by another connection before it fails.
bool OpenExisting(const QString &connectionName, const QString &fileName, QString *error, int *sqliteCode) {
    return OpenConnection(connectionName, fileName, QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"), false, error,
                          sqliteCode);
}

// Opens the file read-only through a SQLite URI, with the same 5000 ms busy wait.
bool OpenForReading(const QString &connectionName, const QString &fileName, QString *error) {
    const QFileInfo info(fileName);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("ro"));
    // A WAL reader needs the shared-memory file. Where it can be neither made nor found, no
    // writer is at work (a writer keeps both companions beside the file), so the file is read
    // as it stands.
    const bool folderWritable = ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) == 0;
    const bool companionsThere = QFileInfo::exists(fileName + QStringLiteral("-wal")) &&
                                 QFileInfo::exists(fileName + QStringLiteral("-shm"));
    // With immutable=1, SQLite treats the file as unchanging and reads it without locks or the
    // shared-memory file.
    if (!folderWritable && !companionsThere) query.addQueryItem(QStringLiteral("immutable"), QStringLiteral("1"));
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    url.setQuery(query);
    return OpenConnection(connectionName, url.toString(QUrl::FullyEncoded),
                          QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"), true,
                          error, nullptr);
}

void Remove(const QString &connectionName) {
    // Callers close their connection first, in its own thread; removing is thread-safe.
    if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
}

// Reaches the raw sqlite3 pointer behind a Qt connection. It gives null when the connection is
// closed or the driver is not SQLite, and Open treats that as a refusal.
sqlite3 *Handle(const QSqlDatabase &db) {
    if (!db.isOpen() || !db.driver()) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3 *const *>(v.data());
}

}  // namespace MonthFileConnection

// Each instance gets a connection name of its own, so the transactions of two writers stay apart.
TdbInfos::TdbInfos(const QString &dir) : Dir(dir), connectionName_(MonthFileConnection::UniqueName("writer")) {}

// Close commits whatever is pending before the connection name is released.
TdbInfos::~TdbInfos() {
    Close();
    MonthFileConnection::Remove(connectionName_);
}

// %.2d gives at least two digits, so a four-digit year stays whole and month 3 becomes 03. The
// name is then dir, year, dash, month and .mdb.
QString TdbInfos::MonthFileName(const QString &dir, TDateTime date) {
    const DateParts parts = DecodeDate(date);
    return QString::asprintf("%s%.2d-%.2d.mdb", dir.toUtf8().constData(), parts.year, parts.month);
}

// Never touches an existing file: it returns kExists and leaves the decision to the caller.
int TdbInfos::Create(const QString &fileName) {
    if (QFileInfo::exists(fileName)) return kExists;
    // A fresh installation has no bases directory yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());

    // Uses a throwaway connection of its own. The inner block destroys every QSqlDatabase handle
    // to it before removeDatabase runs.
    const QString name = MonthFileConnection::UniqueName("create");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (db.open()) {
            QSqlQuery query(db);
            // WAL is set before the transaction begins, because SQLite cannot change the journal
            // mode inside one. The tables and indexes are then made in a single transaction, so a
            // failure commits no partial schema.
            ok = query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && db.transaction();
            for (const char *statement : kSchema) {
                if (!ok) break;
                ok = query.exec(QLatin1String(statement));
            }
            ok = ok && db.commit();
            query = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        // A half-made file would be taken for a month file next time.
        RemoveFileAndCompanions(fileName);
        return kCreateFailed;
    }
    return kCreated;
}

// Closing first means a failed open leaves nothing of the previous file open.
int TdbInfos::Open(const QString &fileName) {
    Close();
    const QFileInfo info(fileName);
    if (!info.exists()) return kMissing;
    // SQLite takes an empty file for an empty database and would write one into it.
    if (info.size() == 0) {
        lastError_ = Translate("the file is empty");
        return kDamaged;
    }
    int code = 0;
    // An open or tuning failure with a damage code becomes kDamaged, which SwitchToMonth answers
    // by moving the file aside. Any other failure becomes kRefused, and the file is left alone.
    if (!MonthFileConnection::OpenExisting(connectionName_, fileName, &lastError_, &code))
        return IsDamageCode(code) ? kDamaged : kRefused;

    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    {
        QSqlQuery tables(db);
        if (!tables.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and "
                                        "name in ('Measure','Errors')")) ||
            !tables.next()) {
            lastError_ = ErrorText(tables.lastError());
            const int failure = PrimaryCode(tables.lastError());
            tables = QSqlQuery();
            db.close();
            return IsDamageCode(failure) ? kDamaged : kRefused;
        }
        // Both Measure and Errors must exist; a valid SQLite file without them is treated as
        // damaged.
        if (tables.value(0).toInt() != 2) {
            lastError_ = Translate("the file holds no measurement tables");
            tables = QSqlQuery();
            db.close();
            return kDamaged;
        }
    }
    auto prepare = [&](std::unique_ptr<QSqlQuery> &query, const char *text) {
        query = std::make_unique<QSqlQuery>(db);
        if (query->prepare(QLatin1String(text))) return true;
        lastError_ = ErrorText(query->lastError());
        return false;
    };
    // The measurement statements run through the raw handle with positional binding, while the two
    // error statements use QSqlQuery.
    sqlite3 *handle = MonthFileConnection::Handle(db);
    bool ok = handle != nullptr;
    if (ok && (sqlite3_prepare_v2(handle, kInsertMeasure, -1, &insertMeasure_, nullptr) != SQLITE_OK ||
               sqlite3_prepare_v2(handle, kFindMeasure, -1, &findMeasure_, nullptr) != SQLITE_OK ||
               sqlite3_prepare_v2(handle, kFindInSpan, -1, &findInSpan_, nullptr) != SQLITE_OK ||
               sqlite3_prepare_v2(handle, kLastMeasure, -1, &lastMeasure_, nullptr) != SQLITE_OK ||
               sqlite3_prepare_v2(handle, kFindError, -1, &findError_, nullptr) != SQLITE_OK)) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(handle));
        ok = false;
    }
    ok = ok && prepare(insertError_, kInsertError) && prepare(updateError_, kUpdateError);
    // open_ is set before the check so that Close, on failure, finalizes whichever statements were
    // already prepared.
    open_ = true;
    if (!ok) {
        Close();
        return kRefused;
    }
    // The file name is kept only on success. Close has zeroed MonthStart and MonthEnd, and they
    // are left for SwitchToMonth to set.
    fileName_ = fileName;
    return kOpened;
}

void TdbInfos::Close() {
    if (open_) {
        // Pending writes are committed first; if that fails, they go to unsaved_ for Abandon.
        Commit();
        sqlite3_finalize(insertMeasure_);
        insertMeasure_ = nullptr;
        sqlite3_finalize(findMeasure_);
        findMeasure_ = nullptr;
        sqlite3_finalize(findInSpan_);
        findInSpan_ = nullptr;
        sqlite3_finalize(lastMeasure_);
        lastMeasure_ = nullptr;
        sqlite3_finalize(findError_);
        findError_ = nullptr;
        insertError_.reset();
        updateError_.reset();
        // The connection stays registered under its name, so the next Open reuses it.
        QSqlDatabase::database(connectionName_, false).close();
        open_ = false;
    }
    fileName_.clear();
    MonthStart = 0;
    MonthEnd = 0;
}

// A connection counts as usable only when its insert statement is prepared.
bool TdbInfos::IsOpen() const { return open_ && insertMeasure_ != nullptr; }

int TdbInfos::SwitchToMonth(TDateTime date) {
    // A date inside the month already open needs no file work and returns 0.
    if (HoldsMonth(date)) return 0;
    const QString name = MonthFileName(Dir, date);
    int result = Open(name);
    // A damaged file is renamed aside and replaced by a new one. If the rename fails, kDamaged is
    // returned and the file stays where it is.
    if (result == kDamaged) {
        const QString why = lastError_;
        const QString aside = MoveAside(name);
        if (!aside.isEmpty()) {
            LogStartedAfresh(name, why, aside);
            result = kMissing;
        }
    }
    // A missing file is created and then opened with the same checks as an existing one.
    if (result == kMissing) {
        result = Create(name);
        if (result == kCreated) result = Open(name);
    }
    // Any nonzero result is a failure: the name is kept for the report, and the bounds are zeroed.
    if (result != 0) {
        fileName_ = name;  // kept for the caller's report
        MonthStart = 0;
        MonthEnd = 0;
        return result;
    }
    const DateParts parts = DecodeDate(date);
    // The month is the half-open span from its first day up to the first day of the next month, as
    // IncMonth gives it.
    MonthStart = EncodeDate(parts.year, parts.month, 1);
    MonthEnd = IncMonth(MonthStart, 1);
    return 0;
}

QString TdbInfos::MoveAside(const QString &fileName) {
    // The local time stamp, plus a counter from 2 when that name is already taken, keeps earlier
    // damaged copies from being overwritten.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = fileName + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = fileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    // An empty result tells callers the file could not be moved, so no new file is started over
    // it.
    if (!QFile::rename(fileName, aside)) return QString();
    // A journal left beside the damaged file would be replayed into the fresh one.
    for (const char *companion : kCompanions) {
        const QString from = fileName + QLatin1String(companion);
        if (QFileInfo::exists(from)) QFile::rename(from, aside + QLatin1String(companion));
    }
    return aside;
}

// A transaction is begun by the first write and stays open until Commit, so all the writes between
// two commits land together.
bool TdbInfos::EnsureTransaction() {
    if (inTransaction_) return true;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.transaction()) {
        lastError_ = ErrorText(db.lastError());
        lastCode_ = PrimaryCode(db.lastError());
        return false;
    }
    inTransaction_ = true;
    return true;
}

bool TdbInfos::Exec(QSqlQuery &query) {
    if (query.exec()) return true;
    lastError_ = ErrorText(query.lastError());
    lastCode_ = PrimaryCode(query.lastError());
    return false;
}

bool TdbInfos::Apply(const Write &write) {
    // lastCode_ is cleared so that Perform judges only the failure of this write.
    lastCode_ = 0;
    if (!IsOpen() || !EnsureTransaction()) return false;
    bool ok = false;
    if (const auto *record = std::get_if<TMeasureDB>(&write)) {
        // The raw statement is reset after every step so it can be bound and run again; a failed
        // step records its primary code.
        sqlite3_stmt *q = insertMeasure_;
        sqlite3_bind_int(q, 1, record->Id);
        sqlite3_bind_int(q, 2, record->ChannelId);
        sqlite3_bind_double(q, 3, record->Date);
        // Values are stored encoded: for example, 1.5 is stored as (1.5 + 10) * 2 = 23.
        sqlite3_bind_double(q, 4, MeasureFile::EncodeValue(record->Value));
        sqlite3_bind_int(q, 5, record->Error);
        sqlite3_bind_int(q, 6, record->Source);
        const int rc = sqlite3_step(q);
        if (rc != SQLITE_DONE) {
            lastError_ = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(q)));
            lastCode_ = rc & 0xFF;
        }
        sqlite3_reset(q);
        ok = rc == SQLITE_DONE;
    } else if (const auto *error = std::get_if<TErr>(&write)) {
        QSqlQuery &q = *insertError_;
        q.bindValue(0, error->ErrorId);
        q.bindValue(1, error->ChannelId);
        // The code is cut to 16 bits as it is stored, so 40000 becomes -25536.
        q.bindValue(2, static_cast<int>(static_cast<std::int16_t>(error->Error)));
        q.bindValue(3, error->BeginDate);
        q.bindValue(4, error->Descr);
        ok = Exec(q);
    } else {
        const auto &end = std::get<TErrUpdate>(write);
        QSqlQuery &q = *updateError_;
        q.bindValue(0, end.EndDate);
        q.bindValue(1, end.ChannelId);
        q.bindValue(2, end.BeginDate);
        // The episode's row holds the code cut to 16 bits; compare with what was stored.
        q.bindValue(3, static_cast<int>(static_cast<std::int16_t>(end.Error)));
        ok = Exec(q);
    }
    // Only successful writes are remembered, in order, for replay into a new file or for Abandon.
    if (ok) transaction_.push_back(write);
    return ok;
}

// A write that fails with a damage code gets one more try in a new file; any other failure goes
// straight back to the caller.
bool TdbInfos::Perform(const Write &write) {
    if (Apply(write)) return true;
    if (!IsDamageCode(lastCode_) || !StartFreshFile()) return false;
    return Apply(write);
}

bool TdbInfos::StartFreshFile() {
    // The pending writes, file name, error text and month bounds are saved first, because the
    // rollback, Close and Open below discard or clear them.
    std::vector<Write> replay = std::move(transaction_);
    transaction_.clear();
    const QString name = fileName_;
    const QString why = lastError_;
    const TDateTime monthStart = MonthStart;
    const TDateTime monthEnd = MonthEnd;
    // Rolling back first means the commit inside Close has nothing to do.
    if (inTransaction_) {
        QSqlDatabase::database(connectionName_, false).rollback();
        inTransaction_ = false;
    }
    Close();
    fileName_ = name;  // kept for the caller's report
    const QString aside = MoveAside(name);
    if (aside.isEmpty()) {
        lastError_ = Translate("the file is damaged and cannot be moved aside");
        return false;
    }
    LogStartedAfresh(name, why, aside);
    if (Create(name) != kCreated || Open(name) != kOpened) {
        fileName_ = name;
        return false;
    }
    // Open leaves the bounds at zero, so the month of the replaced file is restored here.
    MonthStart = monthStart;
    MonthEnd = monthEnd;
    // An episode end may now find no row to end: its begin stays in the file kept aside.
    for (const Write &write : replay)
        if (!Apply(write)) return false;
    return true;
}

bool TdbInfos::InsertMeasure(const TMeasureDB &record) { return Perform(record); }

// A gap marker is an ordinary measurement row with value 0 (stored encoded as 20), error -5, live
// source and id 0.
bool TdbInfos::InsertGapMarker(std::int32_t channelId, TDateTime date) {
    TMeasureDB marker;
    marker.Date = date;
    marker.ChannelId = channelId;
    marker.Value = 0;
    marker.Error = MeasureFile::kGapMarkerError;
    marker.Source = MeasureFile::kSourceLive;
    marker.Id = 0;
    return InsertMeasure(marker);
}

// Matches the date exactly, so the caller must pass the slot time itself.
bool TdbInfos::HasMeasure(std::int32_t channelId, TDateTime date) {
    if (!IsOpen() || !findMeasure_) return false;
    sqlite3_bind_double(findMeasure_, 1, date);
    sqlite3_bind_int(findMeasure_, 2, channelId);
    const bool found = sqlite3_step(findMeasure_) == SQLITE_ROW;
    sqlite3_reset(findMeasure_);
    return found;
}

// The span is half-open: from is included and to is not.
bool TdbInfos::HasMeasureIn(std::int32_t channelId, TDateTime from, TDateTime to) {
    if (!IsOpen() || !findInSpan_) return false;
    sqlite3_bind_int(findInSpan_, 1, channelId);
    sqlite3_bind_double(findInSpan_, 2, from);
    sqlite3_bind_double(findInSpan_, 3, to);
    const bool found = sqlite3_step(findInSpan_) == SQLITE_ROW;
    sqlite3_reset(findInSpan_);
    return found;
}

// max() yields NULL when the channel has no row in this file; that case, like a closed file, gives
// 0.
TDateTime TdbInfos::LastMeasureTime(std::int32_t channelId) {
    if (!IsOpen() || !lastMeasure_) return 0;
    sqlite3_bind_int(lastMeasure_, 1, channelId);
    TDateTime last = 0;
    if (sqlite3_step(lastMeasure_) == SQLITE_ROW && sqlite3_column_type(lastMeasure_, 0) != SQLITE_NULL)
        last = sqlite3_column_double(lastMeasure_, 0);
    sqlite3_reset(lastMeasure_);
    return last;
}

bool TdbInfos::HasError(std::int32_t channelId, TDateTime begin, std::int32_t error) {
    if (!IsOpen() || !findError_) return false;
    sqlite3_bind_int(findError_, 1, channelId);
    sqlite3_bind_double(findError_, 2, begin);
    sqlite3_bind_int(findError_, 3, static_cast<std::int16_t>(error));
    const bool found = sqlite3_step(findError_) == SQLITE_ROW;
    sqlite3_reset(findError_);
    return found;
}

bool TdbInfos::InsertError(const TErr &record) { return Perform(record); }

bool TdbInfos::UpdateErrorEnd(const TErrUpdate &record) { return Perform(record); }

bool TdbInfos::Commit() {
    // With no transaction there is nothing to commit, which also makes the call from Close
    // harmless after a rollback.
    if (!inTransaction_) return true;
    auto commit = [this] {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.commit()) {
            inTransaction_ = false;
            transaction_.clear();
            return true;
        }
        lastError_ = ErrorText(db.lastError());
        lastCode_ = PrimaryCode(db.lastError());
        return false;
    };
    // A damaged file gets one new start, with the writes replayed, and then a second commit; any
    // other failure rolls back.
    if (commit() || (IsDamageCode(lastCode_) && StartFreshFile() && commit())) return true;
    if (inTransaction_) QSqlDatabase::database(connectionName_, false).rollback();
    inTransaction_ = false;
    // The rolled-back writes are appended to unsaved_ in order, after any kept from earlier failed
    // commits.
    unsaved_.insert(unsaved_.end(), std::make_move_iterator(transaction_.begin()),
                    std::make_move_iterator(transaction_.end()));
    transaction_.clear();
    return false;
}

// Hands back every write the file did not keep: first unsaved_, then the current transaction, each
// in order. Because of the rollback before Close, Close commits nothing.
std::vector<TdbInfos::Write> TdbInfos::Abandon() {
    if (inTransaction_) QSqlDatabase::database(connectionName_, false).rollback();
    inTransaction_ = false;
    std::vector<Write> kept = std::move(unsaved_);
    unsaved_.clear();
    kept.insert(kept.end(), std::make_move_iterator(transaction_.begin()), std::make_move_iterator(transaction_.end()));
    transaction_.clear();
    Close();
    return kept;
}

}  // namespace mervalo
