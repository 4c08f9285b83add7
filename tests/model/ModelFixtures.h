/*
 * Supplies hand-built register types, a resource reader and a recording store for model tests.
 * AddType fills a new TTypeV4 with input registers made by MakeInReg, adds numbered output
 * registers, and hands ownership to the list. RecordingStore stands in for TConfigStore, logging
 * each persistence call as a line of text so a test can compare the whole sequence the model
 * produced.
 */
#pragma once
// Small hand-built types for model tests.

#include "model/TypeListV4.h"
#include "support/QStringPrinter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <ostream>


namespace mervalo::test {

// PointValue is set to 1, and the register kind comes only from the code passed to SetRegType.
inline TPomRegV4 MakeInReg(std::int32_t regId, std::int32_t reg, std::int32_t code, const char *name = "Temp")
{
    TPomRegV4 r;
    r.RegId = regId;
    r.Register = reg;
    r.SetRegType(code);
    r.Name = QString::fromLatin1(name);
    r.PointValue = 1;
    return r;
}

// A type with the given numbers of input and output registers.
inline TTypeV4 *AddType(TTypeListV4 &list, std::int32_t id, int inputs, int outputs, const char *name = "Meter")
{
    // Inputs get RegId 1..n at registers 0..n-1, and outputs get RegId 1..m at 100 upward;
    // AddType(list, 5, 2, 1) gives inputs at registers 0 and 1 and one output at register 100.
    auto t = std::make_unique<TTypeV4>(id);
    t->Name = QString::fromLatin1(name);
    for (int i = 0; i < inputs; ++i)
        t->AddInReg(std::make_unique<TPomRegV4>(MakeInReg(i + 1, i, RegCode::SInt16, "In")));
    for (int i = 0; i < outputs; ++i) {
        auto o = std::make_unique<TOutRegV4>();
        o->RegId = i + 1;
        o->Register = 100 + i;
        t->AddOutReg(std::move(o));
    }
    // Returns the pointer list.Add gives back, because the unique_ptr has been moved into the
    // list.
    return list.Add(std::move(t));
}

inline QByteArray ReadResource(const char *relative)
{
    // Paths are relative to MERVALO_RESOURCES_DIR, so "demo/types.xml" is read from that
    // directory.
    QFile f(QStringLiteral(MERVALO_RESOURCES_DIR "/") + QString::fromLatin1(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace mervalo::test

#include "model/ModelPorts.h"

#include <vector>

namespace mervalo::test {

// Records what the model asks the store to persist; a failing operation can be switched on.
struct RecordingStore : TConfigStore {
    // Holds one entry per call, in call order, with the ids or values formatted in, such as
    // "member 3 7".
    std::vector<QString> calls;
    // Affects only AddGroupMember, which still records the call and then returns -1.
    bool failMembers = false;
    int SaveUnit(const TUnitV4 &) override { return record(QStringLiteral("unit")); }
    int SaveInUnit(const TInUnitV4 &) override { return record(QStringLiteral("in")); }
    int SaveOutUnit(const TOutUnitV4 &) override { return record(QStringLiteral("out")); }
    int SaveAlarmUnits(const TUnitV4 &) override { return record(QStringLiteral("alarmunits")); }
    int SaveGroup(const TGroup &) override { return record(QStringLiteral("group")); }
    int DeleteGroup(std::int32_t id) override { return record(QStringLiteral("delgroup %1").arg(id)); }
    int AddGroupMember(std::int32_t g, std::int32_t c) override
    {
        record(QStringLiteral("member %1 %2").arg(g).arg(c));
        return failMembers ? -1 : 0;
    }
    int DeleteGroupMember(std::int32_t g, std::int32_t c) override
    {
        return record(QStringLiteral("delmember %1 %2").arg(g).arg(c));
    }
    int WriteParam(const QString &name, std::int32_t v) override
    {
        return record(QStringLiteral("param %1=%2").arg(name).arg(v));
    }
    // Returns 0, so every override except a failing AddGroupMember reports success.
    int record(const QString &s)
    {
        calls.push_back(s);
        return 0;
    }
};

}  // namespace mervalo::test
