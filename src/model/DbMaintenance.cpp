/*
 * Dispatches an operation code to one of three helpers. Each helper opens a fresh SQLite
 * connection under a unique name, runs one or two statements and reduces the outcome to 1 or 0.
 * ScopedConnection registers the connection and its destructor closes it and removes the
 * registration, so no connection outlives the call and calls on different threads never share one.
 */
#include "model/DbMaintenance.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace mervalo {

namespace {

// Gives each connection a distinct name; fetch_add keeps the names unique across threads, so
// successive calls get mervalo_maint_0, then mervalo_maint_1.
std::atomic<int> gConnectionCounter{0};

// Opens a private connection for the duration of one operation.
class ScopedConnection {
public:
    explicit ScopedConnection(const QString &path)
        : name_(QStringLiteral("mervalo_maint_%1").arg(gConnectionCounter.fetch_add(1))) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        open_ = db.open();
    }
    ~ScopedConnection() {
        {
            // The handle lives in its own block so no QSqlDatabase copy is alive when
            // removeDatabase runs below.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    bool IsOpen() const { return open_; }
    QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    bool open_ = false;
};

int Create(int createFormat, const QString &path) {
    // A format outside 0 to 3, an empty path or an existing file fails before anything is opened,
    // so create never touches a file that is already there.
    if (createFormat < 0 || createFormat > 3 || path.isEmpty() || QFileInfo::exists(path))
        return 0;
    ScopedConnection conn(path);
    if (!conn.IsOpen())
        return 0;
    // SQLite writes the file lazily; a header write makes it a real, empty database now.
    QSqlQuery query(conn.Db());
    // Both statements must succeed and the file must also be nonempty afterwards.
    return query.exec(QStringLiteral("PRAGMA user_version = 0;")) && query.exec(QStringLiteral("VACUUM;")) &&
                   QFileInfo(path).size() > 0
               ? 1
               : 0;
}

int Check(const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return 0;
    // Not read-only: a WAL database needs its shared-memory file even to be read.
    ScopedConnection conn(path);
    if (!conn.IsOpen())
        return 0;
    QSqlQuery query(conn.Db());
    if (!query.exec(QStringLiteral("PRAGMA integrity_check;")) || !query.next())
        return 0;
    // integrity_check returns the single row "ok" when it finds nothing wrong; any other first row
    // counts as failure.
    return query.value(0).toString() == QLatin1String("ok") ? 1 : 0;
}

int Compact(const QString &path, const QString &secondPath) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return 0;
    if (!secondPath.isEmpty() && QFileInfo::exists(secondPath))
        return 0;
    ScopedConnection conn(path);
    if (!conn.IsOpen())
        return 0;
    QSqlQuery query(conn.Db());
    if (secondPath.isEmpty())
        return query.exec(QStringLiteral("VACUUM;")) ? 1 : 0;
    // VACUUM INTO writes the compacted copy to the bound target and leaves the source file as it
    // was.
    if (!query.prepare(QStringLiteral("VACUUM INTO :target;")))
        return 0;
    query.bindValue(QStringLiteral(":target"), secondPath);
    return query.exec() ? 1 : 0;
}

}  // namespace

// An unknown code gives -1, so callers can tell it apart from a failed operation, which gives 0.
int DatabaseMaintenance(int operation, int createFormat, const QString &path, const QString &secondPath) {
    switch (operation) {
    case kDbCreate:
        return Create(createFormat, path);
    case kDbRepair:
        return Check(path);
    case kDbCompact:
        return Compact(path, secondPath);
    default:
        return -1;
    }
}

}  // namespace mervalo
