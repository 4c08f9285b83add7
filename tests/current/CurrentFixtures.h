#pragma once
// A small installation for the current-values tests: one unit type with four channels, the
// unit list, and a helper that stores a value into a channel the way the receive thread does.

#include "model/InUnitV4.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"

#include "support/QStringPrinter.h"

#include <QString>
#include <memory>
#include <ostream>


namespace mervalo::test {

inline TTypeV4 *AddMeterType(TTypeListV4 &types, std::int32_t id, int inputs) {
    auto t = std::make_unique<TTypeV4>(id);
    t->Name = QStringLiteral("Meter");
    for (int i = 0; i < inputs; ++i) {
        auto r = std::make_unique<TPomRegV4>();
        r->RegId = i + 1;
        r->Register = i;
        r->SetRegType(RegCode::SInt16);
        r->Name = QStringLiteral("In%1").arg(i + 1);
        r->PhUnit = QStringLiteral("degC");
        r->PointValue = 100;
        t->AddInReg(std::move(r));
    }
    return types.Add(std::move(t));
}

struct Installation {
    TTypeListV4 types;
    TUnitListV4 units{nullptr, &types};
    TUnitV4 *unit = nullptr;

    explicit Installation(int channels = 4) {
        unit = units.AddUnit(AddMeterType(types, 1, channels), 1, 1);
        for (const auto &c : unit->InUnits()) {
            c->Min = 0;
            c->Max = 100;
        }
    }
    TInUnitV4 *ch(int i) const { return unit->InUnits()[static_cast<std::size_t>(i)].get(); }
};

// Stores and evaluates a value as the receive thread does; call Commit after the consumers saw it.
inline void Store(TInUnitV4 *c, TDateTime t, double v, std::int32_t status = 0) {
    c->StoreServerValue(0, t, status, v);
    c->EvaluateServerValue(0);
}
inline void Commit(TInUnitV4 *c) { c->CommitValue(0); }

inline TDateTime Sec(int s) { return EncodeDateTime(2024, 3, 5, 10, 0, 0) + s / 86400.0; }

}  // namespace mervalo::test
