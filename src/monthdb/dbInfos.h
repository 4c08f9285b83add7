#pragma once
// One open monthly measurement file of the database writer. The writer keeps two: one on the
// month of the current date and one for records of any other month. Each holds its own Qt SQL
// connection, created in the thread that first opens a file and used only by that thread.

#include "common/DateTime.h"
#include "monthdb/MeasureDB.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mervalo {

class TdbInfos {
public:
    // Results of Open. kDamaged: the file is there but is no measurement file (empty, not a
    // database, corrupt, or without the tables); kRefused: it could not be opened now.
    static constexpr int kOpened = 0, kMissing = 1, kRefused = 2, kDamaged = 5;
    // Results of Create.
    static constexpr int kCreated = 0, kExists = 3, kCreateFailed = 4;

    // dir ends in a path separator.
    explicit TdbInfos(const QString &dir);
    ~TdbInfos();
    TdbInfos(const TdbInfos &) = delete;
    TdbInfos &operator=(const TdbInfos &) = delete;

    // "<dir>yyyy-mm.mdb" of the date's month.
    static QString MonthFileName(const QString &dir, TDateTime date);
    // Creates an empty monthly file with the measurement tables.
    static int Create(const QString &fileName);

    // Closes any open file first. Never creates a file.
    int Open(const QString &fileName);
    // Commits what is pending and closes; forgets the month.
    void Close();
    bool IsOpen() const;

    bool HoldsMonth(TDateTime date) const { return MonthStart <= date && date < MonthEnd; }
    // Makes this the file of date's month, opening or creating it. A damaged file is moved
    // aside (see MoveAside) and a fresh one started in its place. 0 on success, otherwise the
    // failing open or create result (the month is then forgotten).
    int SwitchToMonth(TDateTime date);
    // Renames the file and its companions to "<name>.damaged-<time>" (never deleting anything);
    // the new name, or empty when it could not be moved.
    static QString MoveAside(const QString &fileName);

    using Write = std::variant<TMeasureDB, TErr, TErrUpdate>;

    // Writes go into a transaction that stays open until Commit, so a drain costs one sync.
    // A write or commit that finds the file damaged (corruption the open could not see) moves
    // the file aside, starts a fresh one and writes the transaction's records into it again.
    bool InsertMeasure(const TMeasureDB &record);
    bool InsertError(const TErr &record);
    bool UpdateErrorEnd(const TErrUpdate &record);
    // Inserts a gap marker row for one channel.
    bool InsertGapMarker(std::int32_t channelId, TDateTime date);
    // Whether the file already holds a row of the channel at exactly that time (the open
    // transaction's rows included).
    bool HasMeasure(std::int32_t channelId, TDateTime date);
    // Whether the file holds a row of the channel at from or later, before to.
    bool HasMeasureIn(std::int32_t channelId, TDateTime from, TDateTime to);
    // The time of the channel's latest row in the file; 0 when it has none.
    TDateTime LastMeasureTime(std::int32_t channelId);
    // Whether an episode of the channel with that code begins at that time (code cut to 16 bits).
    bool HasError(std::int32_t channelId, TDateTime begin, std::int32_t error);
    // One write of any kind, as the Insert and Update operations run it.
    bool Perform(const Write &write);
    // False when the pending writes could not be committed: they are rolled back and kept
    // for Abandon.
    bool Commit();
    bool HasPending() const { return inTransaction_; }
    // Rolls back the open transaction, closes the file and hands back every write that is not
    // in the file: those of the open transaction and of a failed commit, in their order.
    std::vector<Write> Abandon();

    QString FileName() const { return fileName_; }
    QString LastError() const { return lastError_; }

    QString Dir;
    TDateTime MonthStart = 0;
    TDateTime MonthEnd = 0;

private:
    bool EnsureTransaction();
    bool Exec(QSqlQuery &query);
    bool Apply(const Write &write);
    // Moves the damaged file aside, starts a fresh one of the same month and replays the open
    // transaction into it. False when that is not possible (the transaction is then lost).
    bool StartFreshFile();

    const QString connectionName_;
    QString fileName_;
    QString lastError_;
    bool inTransaction_ = false;
    bool open_ = false;
    int lastCode_ = 0;  // SQLite's primary result code of the last failure
    // The open transaction's writes, kept until they are committed.
    std::vector<Write> transaction_;
    // The writes of a commit that failed, until Abandon takes them.
    std::vector<Write> unsaved_;
    // The measurement insert runs once per record; on the connection's SQLite handle it costs
    // a fraction of a bound QSqlQuery.
    sqlite3_stmt *insertMeasure_ = nullptr;
    sqlite3_stmt *findMeasure_ = nullptr;
    sqlite3_stmt *findInSpan_ = nullptr;
    sqlite3_stmt *lastMeasure_ = nullptr;
    sqlite3_stmt *findError_ = nullptr;
    std::unique_ptr<QSqlQuery> insertError_;
    std::unique_ptr<QSqlQuery> updateError_;
};

// Shared by the writer and the reader: a unique connection name for each owner, and the
// settings every connection to a monthly file uses (WAL, so a reader and the writer can
// work on one file at once).
namespace MonthFileConnection {
QString UniqueName(const char *owner);
// Adds (or reuses) the connection in the calling thread and opens the file. The file must
// exist; false when the driver refuses it or it is not a database. sqliteCode gets SQLite's
// primary result code of the failure (0 when there is none).
bool OpenExisting(const QString &connectionName, const QString &fileName, QString *error, int *sqliteCode = nullptr);
// The same for reading only: nothing is written, so a file on read-only media (or in a folder
// the user may not write) reads fully. When the folder cannot take the shared-memory file,
// the file is read as it is on disk.
bool OpenForReading(const QString &connectionName, const QString &fileName, QString *error = nullptr);
void Remove(const QString &connectionName);
// The SQLite handle under an open connection, for stepping prepared statements without Qt SQL's
// per-value cost; null when the connection is closed or not SQLite.
sqlite3 *Handle(const QSqlDatabase &db);
}  // namespace MonthFileConnection

}  // namespace mervalo
