/*
 * Keeps the terminal's configuration in a local SQLite file, records first-time saves as elements
 * of an in-memory XML document, and queues each edit as an element text for the server. Every
 * thread reaches the file through its own connection, kept in a process-wide registry keyed by
 * store instance and thread id. A connection is closed only on its own thread: when that thread
 * ends, when its store is destroyed on that thread, or at that thread's next store call after its
 * store is gone. Save methods try an update first and insert only when no row changed. Pending and
 * refused changes persist in the "other" table, and Changes() reloads them from there on first
 * use.
 */
#include "model/MainDB.h"

#include "common/CaughtError.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/AlarmXml.h"
#include "model/AlarmsList.h"
#include "model/Groups.h"
#include "model/MainDefinitionsXml.h"
#include "model/UnitV4.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>
#include <pugixml.hpp>
#include <sstream>

namespace mervalo {

namespace {

// Gives each store its own instance number for registry keys and connection names; fetch_add
// returns the old value, so the first store is 0.
std::atomic<int> gInstanceCounter{0};

// SQLite keeps index names per database, so each index carries its table's name; the columns
// are those of the original statements. Memo columns become TEXT so a text that looks like a
// number stays text.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS PhDevs(IDPhDev Integer NOT NULL PRIMARY KEY, IDType Integer, Adr Integer, "
    "DelFlag Integer, DateAdd Double, DateDel Double, Name Text, SN Integer);",
    "CREATE TABLE IF NOT EXISTS LogDevs(IDLogDev Integer NOT NULL PRIMARY KEY, IDPhDev Integer, DelFlag Integer, "
    "UState Integer, Name Text, IDInDev Integer, StdPoint Integer, PosPoint Integer, PhUnit Text, "
    "MinValue Double, MaxValue Double, NoCol Integer, alarms Text);",
    "CREATE INDEX IF NOT EXISTS LogDevs_IDPhDev on LogDevs(IDPhDev);",
    "CREATE TABLE IF NOT EXISTS Groups(IDGroup Integer NOT NULL PRIMARY KEY, Name Text, Active Integer);",
    "CREATE TABLE IF NOT EXISTS GroupDevs(IDGroup Integer NOT NULL, IDLogDev Integer NOT NULL);",
    "CREATE INDEX IF NOT EXISTS GroupDevs_IDGroup on GroupDevs(IDGroup);",
    "CREATE TABLE IF NOT EXISTS Params(Name Text NOT NULL PRIMARY KEY, Val Integer);",
};

// Run at every connection open, and again by SaveAlarmAssignment when an insert fails.
constexpr const char *kCreateAlarmDevs[] = {
    "CREATE TABLE IF NOT EXISTS AlarmDevs(IDalarmDev Integer NOT NULL,IDPhDev Integer NOT NULL, define Text);",
    "CREATE INDEX IF NOT EXISTS AlarmDevs_IDalarmDev on AlarmDevs(IDalarmDev);",
    "CREATE INDEX IF NOT EXISTS AlarmDevs_IDPhDev on AlarmDevs(IDPhDev);",
};

// Holds named texts: the alarm definitions under "alarm", plus pending and refused change rows.
constexpr const char *kCreateOther[] = {
    "CREATE TABLE IF NOT EXISTS other(name Text(50) PRIMARY KEY, define Text);",
    "CREATE INDEX IF NOT EXISTS other_name on other(name);",
};

// SN is always bound to 0 by SaveUnitRecord.
constexpr const char *kUpdateUnit =
    "update PhDevs set IDType=:IDType,Adr=:Adr,DelFlag=:DelFlag,DateAdd=:DateAdd,DateDel=:DateDel,Name=:Name,SN=:SN "
    "where IDPhDev=:IDPhDev;";
// The row must match both the channel id and the unit id, which is bound as IDReg. A channel row
// under another unit counts as no match, and the save falls through to the insert.
constexpr const char *kUpdateChannel =
    "update LogDevs set DelFlag=:DelFlag,UState=:UState,Name=:Name,IDInDev=:IDInDev,StdPoint=:StdPoint,"
    "PosPoint=:PosPoint,PhUnit=:PhUnit,MinValue=:Min,MaxValue=:Max,NoCol=:NoCol "
    "where IDLogDev=:IDLogDev and IDPhDev=:IDReg";
// Runs only after kUpdateChannel changed a row; on the insert path the alarms go in as the
// thirteenth column of kInsertChannel.
constexpr const char *kUpdateChannelAlarms = "update LogDevs set alarms=:alarms where IDLogDev=:id";
constexpr const char *kUpdateAlarmDev =
    "update AlarmDevs set define=:define where IDalarmDev=:IDalarmDev and IDPhDev=:IDPhDev;";
// Used only after kUpdateAlarmDev changed no row.
constexpr const char *kInsertAlarmDev = "insert into AlarmDevs values(:IDalarmDev,:IDPhDev,:define);";
constexpr const char *kInsertGroup = "insert into Groups values(:Id, :Name, :IsActive)";
constexpr const char *kUpdateGroup = "update Groups set Name=:Name,Active=:Active where IDGroup=:IDGroup";
constexpr const char *kInsertMember = "insert into GroupDevs values(:GrId, :UId)";
constexpr const char *kDeleteMember = "delete from GroupDevs where IDLogDev=:IDLogDev and IDGroup=:IDGroup ;";
constexpr const char *kDeleteGroup = "delete from Groups where IDGroup=:IDGroup ;";
// WriteParamRecord uses only whether a row came back, not its columns.
constexpr const char *kSelectParam = "select * from Params where Name=:Name";
constexpr const char *kInsertParam = "insert into Params values( :Name, :val );";
constexpr const char *kUpdateParam = "update Params set Val=:Value where Name=:Name";
constexpr const char *kSelectOther = "select * from other where Name=:Name";
constexpr const char *kInsertOther = "insert into other values(:Name, :define)";
constexpr const char *kUpdateOther = "update other set define=:define where Name=:Name";
// A unit or channel that the server gave the terminal has no row here until its first edit: that
// edit inserts it, so the local database holds every edited object.
constexpr const char *kInsertUnit =
    "insert into PhDevs(IDPhDev,IDType,Adr,DelFlag,DateAdd,DateDel,Name,SN) "
    "values(:IDPhDev,:IDType,:Adr,:DelFlag,:DateAdd,:DateDel,:Name,:SN);";
// The twelve columns from ChannelColumns plus alarms, in the order of the LogDevs schema.
constexpr const char *kInsertChannel =
    "insert into LogDevs(IDLogDev,IDPhDev,DelFlag,UState,Name,IDInDev,StdPoint,PosPoint,PhUnit,MinValue,MaxValue,NoCol,alarms) "
    "values(:IDLogDev,:IDReg,:DelFlag,:UState,:Name,:IDInDev,:StdPoint,:PosPoint,:PhUnit,:Min,:Max,:NoCol,:alarms);";
// Change elements the server has not confirmed yet live in "other" under names of this prefix.
constexpr const char *kSelectPending = "select name, define from other where name like 'change:%'";
// Read by Changes() after the pending rows, so a refusal is held only for a change already put in
// the outbox.
constexpr const char *kSelectRefusals = "select name, define from other where name like 'refused:%'";
// Deletes rows of both the "change:" and the "refused:" kinds; a name with no row deletes nothing,
// which still counts as success.
constexpr const char *kDeleteOther = "delete from other where Name=:Name";

// A placeholder name without its colon, plus the value bound to it; Exec adds the ':' when
// binding.
struct Bind {
    const char *Name;
    QVariant Value;
};

// Six decimals are always written, for example 12.5 gives "12.500000" and -0.25 gives "-0.250000".
QString FixedText(double value) {
    // "%f" in the C locale: the documents always use a point.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return QString::fromLatin1(buffer);
}

// The Boolean attribute texts of the unit and channel elements.
const char *BoolText(bool value) { return value ? "True" : "False"; }

// The columns of a channel row that both its update and its insert set.
std::vector<Bind> ChannelColumns(const TChannelRecord &channel, const QVariant &uState, const QVariant &inUnitId,
                                 const QVariant &stdPoint, const QVariant &phUnit, const QVariant &min,
                                 const QVariant &max, const QVariant &noCol) {
    // Twelve binds shared by the update and the insert; the insert appends alarms as the
    // thirteenth. The unit id goes under IDReg, because both statements name the IDPhDev column by
    // that placeholder.
    return {{"IDLogDev", channel.ChannelId}, {"IDReg", channel.UnitId}, {"DelFlag", channel.Deleted},
            {"UState", uState},              {"Name", channel.Name},    {"IDInDev", inUnitId},
            {"StdPoint", stdPoint},          {"PosPoint", channel.PointValue}, {"PhUnit", phUnit},
            {"Min", min},                    {"Max", max},              {"NoCol", noCol}};
}

}  // namespace

// One thread's connection to the configuration database.
class TmainDB::Connection {
public:
    // The name is the Qt connection name that ThisThreadConnection registered with addDatabase.
    explicit Connection(const QString &name) : Name(name) {}
    // The kept queries are cleared before removeDatabase, because Qt reports a connection as still
    // in use while any query on it exists.
    ~Connection() {
        prepared_.clear();
        QSqlDatabase::removeDatabase(Name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // false stops Qt from opening the connection here; callers check isOpen themselves.
    QSqlDatabase Db() const { return QSqlDatabase::database(Name, false); }

    // Runs one prepared statement; "changed" tells whether a write touched a row, which is
    // what the store counts as success for an update (a searched update that matches nothing
    // reports no data, as the original driver did).
    // Statements are prepared once per connection and kept: a "save all" runs the same
    // update thousands of times.
    bool Exec(const char *sql, std::initializer_list<Bind> binds, bool *changed = nullptr, bool *hasRow = nullptr,
              const std::function<void(const QSqlQuery &)> &eachRow = {}) {
        // Binds run in the order written; a parameter is matched by name, not by position.
        return Exec(sql, binds.begin(), binds.end(), changed, hasRow, eachRow);
    }
    // For binds built at run time; it returns no row flag and takes no row callback.
    bool Exec(const char *sql, const std::vector<Bind> &binds, bool *changed = nullptr) {
        return Exec(sql, binds.data(), binds.data() + binds.size(), changed, nullptr, {});
    }

    QString Name;

private:
    // The cache key is the SQL pointer, not its text, so only the file's constants hit the cache.
    // When prepare fails the slot stays empty, and the next call with the same SQL prepares again.
    bool Exec(const char *sql, const Bind *first, const Bind *last, bool *changed, bool *hasRow,
              const std::function<void(const QSqlQuery &)> &eachRow) {
        std::unique_ptr<QSqlQuery> &slot = prepared_[sql];
        if (!slot) {
            auto query = std::make_unique<QSqlQuery>(Db());
            if (!query->prepare(QString::fromLatin1(sql)))
                return Fail(*query, sql);
            slot = std::move(query);
        }
        QSqlQuery &query = *slot;
        // Every parameter of the statement must get a bind on each call; the callers here always
        // pass the full set.
        for (const Bind *bind = first; bind != last; ++bind)
            query.bindValue(QLatin1Char(':') + QLatin1String(bind->Name), bind->Value);
        const bool ok = query.exec();
        // For an update this is 0 when the where clause matched nothing, so the Save methods then
        // insert instead.
        if (ok && changed)
            *changed = query.numRowsAffected() > 0;
        // Moves to the first row. If eachRow were also given, it would start at the second row; no
        // caller here asks for both.
        if (ok && hasRow)
            *hasRow = query.isSelect() && query.next();
        if (ok && eachRow)
            while (query.next())
                eachRow(query);
        if (!ok)
            Fail(query, sql);
        // Releases the result set, so the kept statement holds no open read between calls and can
        // be bound again.
        query.finish();
        return ok;
    }

    // Errors are absorbed; the first one of a connection goes to the status log so a broken
    // database file is noticed without flooding the log.
    bool Fail(const QSqlQuery &query, const char *sql) {
        // Set once per connection, so a new connection (another thread or another store) logs its
        // own first failure.
        if (!reported_) {
            reported_ = true;
            LogError(Translate("Configuration database statement failed: %1 (%2)")
                         .arg(QString::fromLatin1(sql), query.lastError().text()));
        }
        return false;
    }
    bool reported_ = false;
    // Owned queries keyed by SQL pointer, for this connection only.
    std::unordered_map<const char *, std::unique_ptr<QSqlQuery>> prepared_;
};

namespace {

// Every open connection, by store instance and thread. A connection belongs to the thread that
// opened it and is closed there only: when the thread ends, or at its next use of any store
// once its own store is gone. So no query outlives its store's use, and none is touched from
// a foreign thread.
using ConnectionKey = std::pair<int, std::thread::id>;
using ConnectionList = std::vector<std::unique_ptr<TmainDB::Connection>>;

// Shared by all stores and threads; every field is read or written only with Mutex held.
struct ConnectionRegistry {
    std::mutex Mutex;
    std::map<ConnectionKey, std::unique_ptr<TmainDB::Connection>> Map;
    // Instance numbers of stores not yet destroyed; TakeIf and ThisThreadConnection use it to tell
    // orphaned connections apart.
    std::set<int> Live;       // stores not yet destroyed
    // Raised by ~TmainDB for each connection other threads still hold, and lowered by TakeIf for
    // each one it removes, so it stays 0 when nothing is orphaned.
    std::size_t Orphans = 0;  // connections of destroyed stores that their threads still hold

    // With Mutex held. The caller closes what it took outside the lock, on its own thread.
    template <class Pred>
    ConnectionList TakeIf(Pred pred) {
        // Returned to the caller, so the connections are destroyed on its thread after the lock is
        // released.
        ConnectionList taken;
        for (auto it = Map.begin(); it != Map.end();) {
            if (pred(it->first)) {
                // Only a connection of a destroyed store was counted in Orphans, so only that kind
                // lowers it.
                if (!Live.count(it->first.first))
                    --Orphans;
                taken.push_back(std::move(it->second));
                it = Map.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

// Deliberately leaked, so a thread-exit guard that runs late still finds a valid registry.
ConnectionRegistry &Registry() {
    // Never destroyed: threads may end after static destruction has begun.
    static auto *registry = new ConnectionRegistry;
    return *registry;
}

// Its destructor runs at exit of each thread whose guard was constructed, and takes that thread's
// connections of every store. closing is declared before the lock, so it is destroyed after the
// lock is released.
struct ThreadExitGuard {
    ~ThreadExitGuard() {
        const std::thread::id self = std::this_thread::get_id();
        ConnectionRegistry &registry = Registry();
        ConnectionList closing;
        std::lock_guard lock(registry.Mutex);
        closing = registry.TakeIf([self](const ConnectionKey &key) { return key.second == self; });
    }
};
// Constructed on a thread's first ThisThreadConnection call, through the reference there, so only
// threads that opened a connection pay for the guard.
thread_local ThreadExitGuard tExitGuard;

}  // namespace

// An empty directory means the working directory. The instance goes into Live before any
// connection can exist, so the store's connections are never counted as orphans while it lives.
TmainDB::TmainDB(const QString &databaseDir)
    : path_(QDir(databaseDir.isEmpty() ? QStringLiteral(".") : databaseDir).filePath(QLatin1String(kFileName))),
      instance_(gInstanceCounter.fetch_add(1)), doc_(std::make_unique<pugi::xml_document>()) {
    {
        ConnectionRegistry &registry = Registry();
        std::lock_guard lock(registry.Mutex);
        registry.Live.insert(instance_);
    }
    // Root of the document that collects the elements of first-time saves.
    doc_->append_child("MainDefinitions");
    Start();
}

// Stop joins the thread first. TakeIf runs before Live.erase, so the store still counts as live
// and Orphans is not lowered for the connection closed here. What remains in Map for this instance
// after the erase is then counted as orphans.
TmainDB::~TmainDB() {
    Stop();
    // Only this thread's connection is closed here; the others are left to their threads.
    const std::thread::id self = std::this_thread::get_id();
    ConnectionRegistry &registry = Registry();
    ConnectionList closing;
    std::lock_guard lock(registry.Mutex);
    closing = registry.TakeIf([&](const ConnectionKey &key) { return key.first == instance_ && key.second == self; });
    registry.Live.erase(instance_);
    for (const auto &entry : registry.Map)
        if (entry.first.first == instance_)
            ++registry.Orphans;
}

// Does nothing while a thread exists; after Stop has joined, this starts a fresh one.
void TmainDB::Start() {
    if (thread_.joinable())
        return;
    terminated_ = false;
    thread_ = std::thread([this] { Run(); });
}

// The flag is set before the wake, so Run sees it on return from Wait and leaves the loop.
void TmainDB::Stop() {
    terminated_ = true;
    wake_.Set();
    if (thread_.joinable())
        thread_.join();
}

// False after Stop even before the join, because terminated_ is set first.
bool TmainDB::IsRunning() const { return thread_.joinable() && !terminated_; }

// An exception from Wait is logged and the loop goes on, so only Stop ends the thread.
void TmainDB::Run() {
    while (!terminated_) {
        try {
            // Nothing to do but wait for the stop, which wakes it.
            wake_.Wait();
        } catch (...) {
            LogCaughtError(Translate("Configuration store"));
        }
    }
}

// Returns this thread's connection for this store, opening it on first use. A connection whose
// open failed stays registered, so later calls return nullptr at once and do not retry.
TmainDB::Connection *TmainDB::ThisThreadConnection() {
    (void)&tExitGuard;  // makes this thread close its connections when it ends
    const ConnectionKey key{instance_, std::this_thread::get_id()};
    ConnectionRegistry &registry = Registry();
    ConnectionList stale;  // closed on leaving, after the lock
    {
        std::lock_guard lock(registry.Mutex);
        // stale is declared outside the locked block, so orphaned connections of this thread close
        // at return, after the lock is released, even on the early return below.
        if (registry.Orphans > 0)
            stale = registry.TakeIf([&](const ConnectionKey &k) {
                return k.second == key.second && !registry.Live.count(k.first);
            });
        if (auto found = registry.Map.find(key); found != registry.Map.end())
            return found->second->Db().isOpen() ? found->second.get() : nullptr;
    }

    // Qt needs a distinct name per addDatabase; instance and thread together keep one name per
    // registry key.
    const QString name = QStringLiteral("mervalo_config_%1_%2")
                             .arg(instance_)
                             .arg(static_cast<qulonglong>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    {
        // The local handle lives only in this block; afterwards the connection is reached by name
        // through Db().
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path_);
        // A write on another thread's connection makes this one wait up to 5000 ms for the lock
        // instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // Creates the database directory, so a fresh install can open a new file.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        if (!db.open())
            LogError(Translate("Cannot open the configuration database %1: %2").arg(path_, db.lastError().text()));
    }
    // Registered even when the open failed, which is what stops later calls from retrying.
    auto conn = std::make_unique<Connection>(name);
    Connection *raw = conn.get();
    {
        std::lock_guard lock(registry.Mutex);
        registry.Map.emplace(key, std::move(conn));
    }
    if (!raw->Db().isOpen())
        return nullptr;
    // Saves come one statement at a time (a "save all" is thousands of them): WAL with
    // synchronous=NORMAL commits without a disk flush each, and stays safe against crashes.
    raw->Exec("PRAGMA journal_mode=WAL;", {});
    raw->Exec("PRAGMA synchronous=NORMAL;", {});
    // Every CREATE uses IF NOT EXISTS, so running these on every new connection leaves existing
    // tables alone.
    for (const char *sql : kSchema)
        raw->Exec(sql, {});
    for (const char *sql : kCreateAlarmDevs)
        raw->Exec(sql, {});
    for (const char *sql : kCreateOther)
        raw->Exec(sql, {});
    return raw;
}

namespace {

// Dates are written by FormatUsDateTime and names as UTF-8 text.
void FillUnitElement(pugi::xml_node node, const TUnitRecord &unit) {
    node.append_attribute("id").set_value(unit.UnitId);
    node.append_attribute("typeID").set_value(unit.TypeId);
    node.append_attribute("MBaddr").set_value(unit.Address);
    node.append_attribute("delFlag").set_value(BoolText(unit.Deleted));
    node.append_attribute("AddDate").set_value(FormatUsDateTime(unit.Added).toStdString().c_str());
    node.append_attribute("DelDate").set_value(FormatUsDateTime(unit.DeletedAt).toStdString().c_str());
    node.append_attribute("name").set_value(unit.Name.toStdString().c_str());
}

// Output channels omit UState and write their point value as SemValue; inputs write it as
// PointValue.
void FillChannelElement(pugi::xml_node node, const TChannelRecord &channel, bool output) {
    node.append_attribute("id").set_value(channel.ChannelId);
    node.append_attribute("parID").set_value(channel.UnitId);
    node.append_attribute("Deleted").set_value(BoolText(channel.Deleted));
    if (!output)
        node.append_attribute("UState").set_value(channel.UState);
    node.append_attribute("IDReg").set_value(channel.RegisterId);
    node.append_attribute("name").set_value(channel.Name.toStdString().c_str());
    node.append_attribute("InUnitID").set_value(channel.InUnitId);
    node.append_attribute("STDpoint").set_value(BoolText(channel.StdPoint));
    node.append_attribute(output ? "SemValue" : "PointValue").set_value(channel.PointValue);
    node.append_attribute("PhUnit").set_value(channel.PhUnit.toStdString().c_str());
    // Written through FixedText, so min and max always carry six decimals.
    node.append_attribute("min").set_value(FixedText(channel.Min).toLatin1().constData());
    node.append_attribute("max").set_value(FixedText(channel.Max).toLatin1().constData());
    node.append_attribute("disp").set_value(channel.DispCol);
}

// Builds the element in a throwaway document and prints it without indentation plus a newline.
// Texts appended one after another, as in SaveNewUnit, therefore give one element per line.
template <class Fill>
std::string ElementText(const char *name, Fill fill) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child(name);
    fill(node);
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    out << '\n';
    return out.str();
}

// Key {2, 15} gives "change:2:15".
QString PendingName(const TConfigOutbox::Key &key) {
    return QStringLiteral("change:%1:%2").arg(key.first).arg(key.second);
}

// Why the server refused the pending change of the same key; a change that has it is held back.
QString RefusalName(const TConfigOutbox::Key &key) {
    return QStringLiteral("refused:%1:%2").arg(key.first).arg(key.second);
}

// The key of a "change:" or "refused:" row; false when the name holds none.
bool KeyOfRow(const QString &name, TConfigOutbox::Key &key) {
    const QStringList parts = name.split(QLatin1Char(':'));
    bool kindOk = false, idOk = false;
    const int kind = parts.value(1).toInt(&kindOk);
    const std::int32_t id = parts.value(2).toInt(&idOk);
    if (parts.size() != 3 || !kindOk || !idOk) return false;
    key = {kind, id};
    return true;
}

}  // namespace

// The unit element goes under the root, like every element this document holds.
void TmainDB::AppendUnitElement(const TUnitRecord &unit) {
    std::lock_guard lock(docMutex_);
    FillUnitElement(doc_->document_element().append_child("Phdev"), unit);
}

void TmainDB::AppendChannelElement(const char *name, const TChannelRecord &channel, bool output) {
    std::lock_guard lock(docMutex_);
    FillChannelElement(doc_->document_element().append_child(name), channel, output);
}

// Loads once per store, under outboxMutex_. The loaded flag is set only when a connection exists,
// so a thread whose database did not open tries again on its next call. Rows whose name gives no
// key are skipped.
TConfigOutbox &TmainDB::Changes() {
    std::lock_guard lock(outboxMutex_);
    if (!outboxLoaded_) {
        Connection *conn = ThisThreadConnection();
        if (conn) {
            outboxLoaded_ = true;
            conn->Exec(kSelectPending, {}, nullptr, nullptr, [this](const QSqlQuery &q) {
                if (TConfigOutbox::Key key; KeyOfRow(q.value(0).toString(), key))
                    outbox_.Put(key, q.value(1).toString().toStdString());
            });
            // A change the server refused stays held back across restarts, until it is edited
            // again or discarded.
            conn->Exec(kSelectRefusals, {}, nullptr, nullptr, [this](const QSqlQuery &q) {
                if (TConfigOutbox::Key key; KeyOfRow(q.value(0).toString(), key))
                    outbox_.Hold(key, q.value(1).toString().toStdString());
            });
        }
    }
    return outbox_;
}

// An empty text from Put means nothing is stored. Otherwise the kept text replaces the row under
// the pending name, and any refusal row for the key is deleted.
void TmainDB::QueueChange(const TConfigOutbox::Key &key, std::string element) {
    const std::string kept = Changes().Put(key, std::move(element));
    if (kept.empty()) return;
    WriteOtherText(PendingName(key), QString::fromStdString(kept));
    // Edited again: it goes out again.
    if (Connection *conn = ThisThreadConnection()) conn->Exec(kDeleteOther, {{"Name", RefusalName(key)}});
}

// Settles the whole batch with nothing refused.
void TmainDB::ConfirmChanges(const TConfigOutbox::Batch &batch) { SettleChanges(batch, {}); }

// For each key that Settle returns, both the pending and the refusal rows are deleted. Without a
// connection only the outbox changes.
void TmainDB::SettleChanges(const TConfigOutbox::Batch &batch, const std::vector<std::size_t> &refused,
                           const std::vector<std::string> &reasons) {
    Connection *conn = ThisThreadConnection();
    for (const TConfigOutbox::Key &key : Changes().Settle(batch, refused))
        if (conn) {
            conn->Exec(kDeleteOther, {{"Name", PendingName(key)}});
            conn->Exec(kDeleteOther, {{"Name", RefusalName(key)}});
        }
    // The first reason of each refused entry (a new unit may have several elements refused).
    std::set<std::size_t> done;
    // Owners maps a sent element to its batch entry. With Owners {0,0,1} and refused {0,1,2},
    // element 0 holds entry 0 with reason 0, element 1 is skipped as entry 0 again, and element 2
    // holds entry 1. An index past Owners is ignored, and a missing reason is empty.
    for (const std::size_t element : refused) {
        if (element >= batch.Owners.size() || !done.insert(batch.Owners[element]).second) continue;
        const auto &[key, version] = batch.Sent[batch.Owners[element]];
        const std::string reason = element < reasons.size() ? reasons[element] : std::string();
        // The refusal row is written only when Hold reports that it held the change.
        if (Changes().Hold(key, reason, version)) WriteOtherText(RefusalName(key), QString::fromStdString(reason));
    }
}

// Drops the change from the outbox and both of its rows.
void TmainDB::DiscardChange(const TConfigOutbox::Key &key) {
    Changes().Discard(key);
    if (Connection *conn = ThisThreadConnection()) {
        conn->Exec(kDeleteOther, {{"Name", PendingName(key)}});
        conn->Exec(kDeleteOther, {{"Name", RefusalName(key)}});
    }
}

// Indented with two spaces per level, unlike the raw texts of ElementText.
QString TmainDB::DocumentText() const {
    std::lock_guard lock(docMutex_);
    std::ostringstream out;
    doc_->save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

// Counts the direct children of the root, that is one per element appended since construction.
int TmainDB::DocumentElementCount() const {
    std::lock_guard lock(docMutex_);
    int count = 0;
    for (pugi::xml_node child = doc_->document_element().first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

// Returns 0 when an existing row was updated. Otherwise, even without a connection, it appends the
// element and inserts a row, and returns -1 whatever the insert did.
int TmainDB::SaveUnitRecord(const TUnitRecord &unit) {
    bool changed = false;
    Connection *conn = ThisThreadConnection();
    if (conn && conn->Exec(kUpdateUnit,
                           {{"IDType", unit.TypeId},
                            {"Adr", unit.Address},
                            {"DelFlag", unit.Deleted},
                            {"DateAdd", unit.Added},
                            {"DateDel", unit.DeletedAt},
                            {"Name", unit.Name},
                            {"SN", 0},
                            {"IDPhDev", unit.UnitId}},
                           &changed) &&
        changed)
        return 0;
    AppendUnitElement(unit);
    if (conn)
        conn->Exec(kInsertUnit, {{"IDPhDev", unit.UnitId},
                                 {"IDType", unit.TypeId},
                                 {"Adr", unit.Address},
                                 {"DelFlag", unit.Deleted},
                                 {"DateAdd", unit.Added},
                                 {"DateDel", unit.DeletedAt},
                                 {"Name", unit.Name},
                                 {"SN", 0}});
    return -1;
}

// Inputs are stored with InUnitId -1 and StdPoint false, both in the row and in the element.
int TmainDB::SaveInUnitRecord(const TChannelRecord &channel, const QString &alarmsXml) {
    bool changed = false;
    Connection *conn = ThisThreadConnection();
    const std::vector<Bind> columns = ChannelColumns(channel, channel.UState, -1, false, channel.PhUnit, channel.Min,
                                                     channel.Max, channel.DispCol);
    // The alarms text is written only once the channel row is known to exist.
    if (conn && conn->Exec(kUpdateChannel, columns, &changed) && changed) {
        conn->Exec(kUpdateChannelAlarms, {{"alarms", alarmsXml}, {"id", channel.ChannelId}});
        return 0;
    }
    TChannelRecord element = channel;
    element.InUnitId = -1;
    element.StdPoint = false;
    AppendChannelElement("InUnit", element, false);
    if (conn) {
        std::vector<Bind> insert = columns;
        insert.push_back({"alarms", alarmsXml});
        conn->Exec(kInsertChannel, insert);
    }
    return -1;
}

// Outputs are stored with UState 0, Min and Max 0, and NoCol -1, while the element gets DispCol 0.
// The update binds PhUnit as QString() and the insert binds an empty literal.
int TmainDB::SaveOutUnitRecord(const TChannelRecord &channel) {
    bool changed = false;
    Connection *conn = ThisThreadConnection();
    auto columns = [&](const QString &phUnit) {
        return ChannelColumns(channel, 0, channel.InUnitId, channel.StdPoint, phUnit, 0.0, 0.0, -1);
    };
    if (conn && conn->Exec(kUpdateChannel, columns(QString()), &changed) && changed)
        return 0;
    TChannelRecord element = channel;
    element.PhUnit.clear();
    element.Min = element.Max = 0;
    element.DispCol = 0;
    AppendChannelElement("OutUnit", element, true);
    if (conn) {
        std::vector<Bind> insert = columns(QStringLiteral(""));
        insert.push_back({"alarms", QStringLiteral("")});
        conn->Exec(kInsertChannel, insert);
    }
    return -1;
}

// A null define is stored as an empty text. After update and insert both fail, it recreates the
// AlarmDevs table and its indexes and tries the insert once more; only that last result decides
// the return.
int TmainDB::SaveAlarmAssignment(std::int32_t alarmUnitId, std::int32_t unitId, const QString &define) {
    Connection *conn = ThisThreadConnection();
    if (!conn)
        return -1;
    const QString text = define.isNull() ? QStringLiteral("") : define;
    bool changed = false;
    if (conn->Exec(kUpdateAlarmDev, {{"define", text}, {"IDalarmDev", alarmUnitId}, {"IDPhDev", unitId}}, &changed) &&
        changed)
        return 0;
    const std::initializer_list<Bind> insert{{"IDalarmDev", alarmUnitId}, {"IDPhDev", unitId}, {"define", text}};
    if (conn->Exec(kInsertAlarmDev, insert))
        return 0;
    for (const char *sql : kCreateAlarmDevs)
        conn->Exec(sql, {});
    return conn->Exec(kInsertAlarmDev, insert) ? 0 : -1;
}

// For a new group a failed insert falls through to the update. The update counts only when it
// changed a row, so an unknown id gives -1.
int TmainDB::SaveGroupRecord(std::int32_t id, const QString &name, bool active, bool isNew) {
    Connection *conn = ThisThreadConnection();
    if (!conn)
        return -1;
    bool changed = false;
    if (isNew && conn->Exec(kInsertGroup, {{"Id", id}, {"Name", name}, {"IsActive", active}}))
        return 0;
    return conn->Exec(kUpdateGroup, {{"Name", name}, {"Active", active}, {"IDGroup", id}}, &changed) && changed ? 0
                                                                                                              : -1;
}

// 0 whenever the statement ran, even when no group had that id.
int TmainDB::DeleteGroupRecord(std::int32_t groupId) {
    Connection *conn = ThisThreadConnection();
    return conn && conn->Exec(kDeleteGroup, {{"IDGroup", groupId}}) ? 0 : -1;
}

int TmainDB::AddGroupMemberRecord(std::int32_t groupId, std::int32_t channelId) {
    Connection *conn = ThisThreadConnection();
    return conn && conn->Exec(kInsertMember, {{"GrId", groupId}, {"UId", channelId}}) ? 0 : -1;
}

int TmainDB::DeleteGroupMemberRecord(std::int32_t groupId, std::int32_t channelId) {
    Connection *conn = ThisThreadConnection();
    return conn && conn->Exec(kDeleteMember, {{"IDLogDev", channelId}, {"IDGroup", groupId}}) ? 0 : -1;
}

// Updates when the name has a row and inserts otherwise; an update is not checked for a changed
// row.
int TmainDB::WriteParamRecord(const QString &name, std::int32_t value) {
    Connection *conn = ThisThreadConnection();
    bool hasRow = false;
    if (!conn || !conn->Exec(kSelectParam, {{"Name", name}}, nullptr, &hasRow))
        return -1;
    if (!hasRow)
        return conn->Exec(kInsertParam, {{"Name", name}, {"val", value}}) ? 0 : -1;
    return conn->Exec(kUpdateParam, {{"Value", value}, {"Name", name}}) ? 0 : -1;
}

// The whole alarm list is saved as one XML text under the name "alarm".
int TmainDB::WriteAlarmDefinitions(const TalarmsList &alarms) { return WriteAlarmDefinitionsText(TalarmXMLstor::Save(alarms)); }

int TmainDB::WriteAlarmDefinitionsText(const QString &text) { return WriteOtherText(QStringLiteral("alarm"), text); }

// A failed select is taken as a missing table: it recreates the table and selects again once, and
// gives -1 if that fails too.
int TmainDB::WriteOtherText(const QString &name, const QString &text) {
    Connection *conn = ThisThreadConnection();
    if (!conn)
        return -1;
    bool hasRow = false;
    if (!conn->Exec(kSelectOther, {{"Name", name}}, nullptr, &hasRow)) {
        // The table went missing: create it and store the text into the new table.
        for (const char *sql : kCreateOther)
            conn->Exec(sql, {});
        if (!conn->Exec(kSelectOther, {{"Name", name}}, nullptr, &hasRow))
            return -1;
    }
    if (!hasRow)
        return conn->Exec(kInsertOther, {{"Name", name}, {"define", text}}) ? 0 : -1;
    return conn->Exec(kUpdateOther, {{"define", text}, {"Name", name}}) ? 0 : -1;
}

void TmainDB::Load(TMainDBParamsV4 &root, const QByteArray &document) { LoadMainDefinitions(root, document); }

void TmainDB::Load(TMainDBParamsV4 &root, QIODevice &stream) { LoadMainDefinitions(root, stream); }

namespace {

// The plain record written both to the row and to the element text.
TUnitRecord UnitRecordOf(const TUnitV4 &unit) {
    TUnitRecord r;
    r.UnitId = unit.UnitId;
    r.TypeId = unit.TypeId;
    r.Address = unit.MBAddress;
    r.Deleted = unit.Deleted();
    r.Added = unit.AddDate;
    r.DeletedAt = unit.DelDate;
    r.Name = unit.Name;
    return r;
}

TChannelRecord InRecordOf(const TInUnitV4 &channel) {
    TChannelRecord r;
    r.ChannelId = channel.ChannelId();
    // A channel without a unit is stored under unit id -1.
    r.UnitId = channel.Unit ? channel.Unit->UnitId : -1;
    r.RegisterId = channel.RegId;
    r.Deleted = channel.Deleted;
    r.UState = channel.State;
    r.Name = channel.Name;
    r.PointValue = channel.PointValue;
    r.PhUnit = channel.PhUnit;
    r.Min = channel.Min;
    r.Max = channel.Max;
    r.DispCol = channel.DispCol;
    return r;
}

// An output's SemValue goes into PointValue, which FillChannelElement writes back as SemValue.
TChannelRecord OutRecordOf(const TOutUnitV4 &channel) {
    TChannelRecord r;
    r.ChannelId = channel.ChannelId;
    r.UnitId = channel.Unit ? channel.Unit->UnitId : -1;
    r.RegisterId = channel.RegId;
    r.Deleted = channel.Deleted;
    r.Name = channel.Name;
    r.InUnitId = channel.InUnitId;
    r.StdPoint = channel.StdPoint;
    r.PointValue = channel.SemValue;
    return r;
}

// One line of raw XML for the outbox, built the same way as the document's unit element.
std::string UnitElementText(const TUnitRecord &r) {
    return ElementText("Phdev", [&](pugi::xml_node n) { FillUnitElement(n, r); });
}

std::string ChannelElementText(const TChannelRecord &r, bool output) {
    return ElementText(output ? "OutUnit" : "InUnit", [&](pugi::xml_node n) { FillChannelElement(n, r, output); });
}

}  // namespace

// The change is queued whether or not the row save succeeded, and the result reports only the row.
int TmainDB::SaveUnit(const TUnitV4 &unit) {
    const TUnitRecord r = UnitRecordOf(unit);
    const int result = SaveUnitRecord(r);
    QueueChange({TConfigOutbox::Unit, r.UnitId}, UnitElementText(r));
    return result;
}

int TmainDB::SaveInUnit(const TInUnitV4 &channel) {
    const TChannelRecord r = InRecordOf(channel);
    const int result = SaveInUnitRecord(r, TinUnitAlarmXMLstor::Save(channel));
    QueueChange({TConfigOutbox::InUnit, r.ChannelId}, ChannelElementText(r, false));
    return result;
}

int TmainDB::SaveOutUnit(const TOutUnitV4 &channel) {
    const TChannelRecord r = OutRecordOf(channel);
    const int result = SaveOutUnitRecord(r);
    QueueChange({TConfigOutbox::OutUnit, r.ChannelId}, ChannelElementText(r, true));
    return result;
}

// Returns the alarm-assignment result; the results of the unit and channel row saves are not
// reported.
int TmainDB::SaveNewUnit(const TUnitV4 &unit) {
    if (!Open())
        return -1;
    // The rows first; then one pending element that carries the unit with every channel, so
    // the server never gets channels without their unit or a unit without its channels.
    const TUnitRecord r = UnitRecordOf(unit);
    SaveUnitRecord(r);
    std::string bundle = UnitElementText(r);
    for (const auto &channel : unit.InUnits()) {
        const TChannelRecord c = InRecordOf(*channel);
        SaveInUnitRecord(c, TinUnitAlarmXMLstor::Save(*channel));
        bundle += ChannelElementText(c, false);
    }
    for (const auto &channel : unit.OutUnits()) {
        const TChannelRecord c = OutRecordOf(*channel);
        SaveOutUnitRecord(c);
        bundle += ChannelElementText(c, true);
    }
    const int alarms = SaveAlarmUnits(unit);
    QueueChange({TConfigOutbox::NewUnit, r.UnitId}, std::move(bundle));
    return alarms;
}

// Goes on after a failure, so each assignment gets its try; the result is -1 if any one failed.
int TmainDB::SaveAlarmUnits(const TUnitV4 &unit) {
    int result = 0;
    for (const auto &alarmUnit : unit.AlarmUnits()) {
        // An output whose set is empty is stored with an empty text, never with its neighbour's.
        const QString text = TalarmUnitXMLstor::Save(*alarmUnit);
        if (SaveAlarmAssignment(alarmUnit->Id, unit.UnitId, text) != 0)
            result = -1;
    }
    return result;
}

// A failed update of an existing group retries it as new, inserting it with its members that are
// not themselves marked New.
int TmainDB::SaveGroup(const TGroup &group) {
    if (SaveGroupRecord(group.Id, group.Name, group.Active, group.New) == 0)
        return 0;
    if (group.New)
        return -1;
    // A group of the main definitions has no row in the local database until its first save:
    // insert it with the members it already had; members added since are inserted by the
    // group's own save right after this.
    if (SaveGroupRecord(group.Id, group.Name, group.Active, true) != 0)
        return -1;
    for (const auto &member : group.Members())
        if (!member->New)
            AddGroupMemberRecord(group.Id, member->ChannelId);
    return 0;
}

}  // namespace mervalo
