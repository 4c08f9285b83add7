#pragma once
// The configuration store: saves units, channels, groups, alarm assignments and parameters into
// the local SQLite configuration database in the database directory, and keeps the units and
// channels whose update fails as elements of its XML document. It is also a thread that only
// sleeps until it is stopped. Any thread may call the store; each calling thread gets its own
// connection, and every statement is prepared with bound values.

#include "common/DateTime.h"
#include "common/Event.h"
#include "model/ConfigChanges.h"
#include "model/ModelPorts.h"

#include <QByteArray>

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;

namespace pugi {
class xml_document;
}

namespace mervalo {

class TalarmsList;
class TMainDBParamsV4;

// One row of PhDevs.
struct TUnitRecord {
    std::int32_t UnitId = 0;
    std::int32_t TypeId = 0;
    std::int32_t Address = 0;
    bool Deleted = false;
    TDateTime Added = 0;
    TDateTime DeletedAt = 0;
    QString Name;
};

// One row of LogDevs, for an input or an output channel.
struct TChannelRecord {
    std::int32_t ChannelId = 0;
    std::int32_t UnitId = 0;
    std::int32_t RegisterId = 0;
    bool Deleted = false;
    std::int32_t UState = 0;
    QString Name;
    std::int32_t InUnitId = -1;  // output: linked input channel
    bool StdPoint = false;
    std::int32_t PointValue = 0;  // output: its value ("SemValue")
    QString PhUnit;
    double Min = 0;
    double Max = 0;
    std::int32_t DispCol = 0;
};

class TmainDB : public TConfigStore {
public:
    static constexpr const char *kFileName = "config.sqlite";

    explicit TmainDB(const QString &databaseDir);
    ~TmainDB() override;
    TmainDB(const TmainDB &) = delete;
    TmainDB &operator=(const TmainDB &) = delete;

    void Start();
    // Sets the terminate mark, wakes the thread and waits for it; safe to call twice.
    void Stop();
    bool IsRunning() const;

    QString DatabasePath() const { return path_; }

    // Opens the calling thread's connection now (creating missing tables); false when the
    // database cannot be opened. Every operation does this on its own when needed.
    bool Open() { return ThisThreadConnection() != nullptr; }

    // Loads a main-definitions document into the root: units, input channels, output channels,
    // parameters, groups. Throws the loader's error for a malformed document; the root is then
    // left as it was.
    void Load(TMainDBParamsV4 &root, const QByteArray &document);
    void Load(TMainDBParamsV4 &root, QIODevice &stream);

    // The store the model saves through. A unit or channel saved through these also becomes a
    // pending change element for the server (Changes()), kept in the database until confirmed.
    int SaveUnit(const TUnitV4 &unit) override;
    int SaveInUnit(const TInUnitV4 &channel) override;
    int SaveOutUnit(const TOutUnitV4 &channel) override;
    int SaveAlarmUnits(const TUnitV4 &unit) override;
    // A unit an installation added: its row and its channels' rows, and one pending change
    // that holds the unit followed by every channel (TConfigOutbox::NewUnit).
    int SaveNewUnit(const TUnitV4 &unit);
    int SaveGroup(const TGroup &group) override;
    int DeleteGroup(std::int32_t groupId) override { return DeleteGroupRecord(groupId); }
    int AddGroupMember(std::int32_t groupId, std::int32_t channelId) override
    {
        return AddGroupMemberRecord(groupId, channelId);
    }
    int DeleteGroupMember(std::int32_t groupId, std::int32_t channelId) override
    {
        return DeleteGroupMemberRecord(groupId, channelId);
    }
    int WriteParam(const QString &name, std::int32_t value) override { return WriteParamRecord(name, value); }

    // Each returns 0 when the database took the change; -1 when it did not (for units and
    // channels the change is then kept as an element of the store's document, and a unit or
    // channel that had no row yet is inserted, so the next save updates it).
    int SaveUnitRecord(const TUnitRecord &unit);
    int SaveInUnitRecord(const TChannelRecord &channel, const QString &alarmsXml);
    int SaveOutUnitRecord(const TChannelRecord &channel);
    int SaveAlarmAssignment(std::int32_t alarmUnitId, std::int32_t unitId, const QString &define);
    int SaveGroupRecord(std::int32_t id, const QString &name, bool active, bool isNew);
    int DeleteGroupRecord(std::int32_t groupId);
    int AddGroupMemberRecord(std::int32_t groupId, std::int32_t channelId);
    int DeleteGroupMemberRecord(std::int32_t groupId, std::int32_t channelId);
    int WriteParamRecord(const QString &name, std::int32_t value);
    int WriteAlarmDefinitions(const TalarmsList &alarms);
    int WriteAlarmDefinitionsText(const QString &text);
    // A named memo of the "other" table.
    int WriteOtherText(const QString &name, const QString &text);

    // The change elements the server has not confirmed, read from the database on first use.
    TConfigOutbox &Changes();
    // The server took the batch: its elements leave the outbox and the database.
    void ConfirmChanges(const TConfigOutbox::Batch &batch);
    // The server answered the batch: the refused elements (by position) stay pending and held
    // back, with the server's reason for each (by position, when it gave them) kept beside them
    // in the database; the others leave the outbox and the database.
    void SettleChanges(const TConfigOutbox::Batch &batch, const std::vector<std::size_t> &refused,
                       const std::vector<std::string> &reasons = {});
    // Drops the object's pending change from the outbox and the database.
    void DiscardChange(const TConfigOutbox::Key &key);

    // The elements recorded for failed updates, serialised.
    QString DocumentText() const;
    int DocumentElementCount() const;

    class Connection;

private:
    // The calling thread's connection, opened (and the tables created) on first use; null when
    // the database cannot be opened.
    Connection *ThisThreadConnection();
    void Run();

    void AppendUnitElement(const TUnitRecord &unit);
    void AppendChannelElement(const char *name, const TChannelRecord &channel, bool output);
    void QueueChange(const TConfigOutbox::Key &key, std::string element);

    const QString path_;
    const int instance_;

    mutable std::mutex docMutex_;
    std::unique_ptr<pugi::xml_document> doc_;

    std::mutex outboxMutex_;
    bool outboxLoaded_ = false;
    TConfigOutbox outbox_;

    Event wake_{Event::Reset::Auto};
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace mervalo
