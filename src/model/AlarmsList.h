#pragma once
// The alarm definitions of the installation and the three identifier sets of the evaluation.
// Owned by the configuration root. The user-interface thread edits the list and acknowledges;
// the Modbus operations thread runs the passes (BeginPass, RaiseAlarm, CommitPass,
// IsUnacknowledged). Every operation takes the list's lock for its short step, so the two
// threads never see a set or an index half-changed.

#include "model/ModelPorts.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mervalo {

class Talarm {
public:
    Talarm(std::int32_t id, const QString &name, const QString &desc)
        : AlarmId(id), AlarmName(name), AlarmDesc(desc) {}

    std::int32_t AlarmId;
    QString AlarmName;
    QString AlarmDesc;
};

class TalarmsList : public TAlarmStates {
public:
    // Result codes of the editing operations.
    static constexpr int kOk = 0;
    static constexpr int kIdUsedOrMissing = -1;
    static constexpr int kNameUsed = -2;
    static constexpr int kNameEmpty = -3;

    TalarmsList() = default;
    TalarmsList(const TalarmsList &) = delete;
    TalarmsList &operator=(const TalarmsList &) = delete;

    int AddAlarm(const QString &name, const QString &desc);
    int AddAlarmWithId(std::int32_t id, const QString &name, const QString &desc);
    int ChangeAlarm(std::int32_t id, const QString &name, const QString &desc);
    int DeleteAlarm(std::int32_t id);
    // The alarm stays valid until it is deleted; threads other than the editing one use Exists
    // or a copy (Snapshot, NameOf).
    const Talarm *FindAlarm(std::int32_t id) const;
    bool Exists(std::int32_t id) const;
    bool AlarmExists(std::int32_t id) const override { return Exists(id); }
    QString NameOf(std::int32_t id) const;

    int Count() const;
    std::int32_t MaxID() const;
    // Copies of the alarms in list order.
    std::vector<Talarm> Snapshot() const;

    void BeginPass();
    void RaiseAlarm(std::int32_t id) override;
    void CommitPass();
    void AcknowledgeAll();
    bool IsUnacknowledged(std::int32_t id) const override;
    bool IsActive(std::int32_t id) const;

    // Trims blanks and control characters at both ends, as names are stored.
    static QString TrimName(const QString &name);

private:
    int AddLocked(std::int32_t id, const QString &name, const QString &desc);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Talarm>> items_;
    QHash<QString, Talarm *> NameIndex;
    std::unordered_map<std::int32_t, Talarm *> IdIndex;
    std::int32_t MaxID_ = -1;
    std::unordered_set<std::int32_t> ActiveIds;
    std::unordered_set<std::int32_t> RaisedIds;
    std::unordered_set<std::int32_t> AcknowledgedIds;
};

}  // namespace mervalo
