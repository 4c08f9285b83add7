#pragma once
// Small hand-built types for model tests.

#include "model/TypeListV4.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace mervalo::test {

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
    return list.Add(std::move(t));
}

inline QByteArray ReadResource(const char *relative)
{
    QFile f(QStringLiteral(MERVALO_RESOURCES_DIR "/") + QString::fromLatin1(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace mervalo::test
