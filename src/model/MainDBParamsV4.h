#pragma once
// The configuration root: device types, configuration store, installed and found units, groups,
// parameters and alarm definitions. The
// logic thread creates one at start; every window and worker holds a reference and it is never
// replaced. A new main-definitions document is loaded beside it and swapped in when complete.

#include "model/AlarmsList.h"
#include "model/Groups.h"
#include "model/MainDB.h"
#include "model/Params.h"
#include "model/UnitListV4.h"

#include <QString>

namespace mervalo {

class TTypeListV4;
class TConfigStore;

class TMainDBParamsV4 {
public:
    TMainDBParamsV4(const QString &databaseDir, TTypeListV4 &types);
    // Stops the store's thread before anything is freed.
    ~TMainDBParamsV4();
    TMainDBParamsV4(const TMainDBParamsV4 &) = delete;
    TMainDBParamsV4 &operator=(const TMainDBParamsV4 &) = delete;

    QString DatabaseDir;
    TTypeListV4 &Types;
    // Built first so every member below can save through it.
    TmainDB MainDB;
    TParams Params;
    TUnitListV4 Units;
    TUnitListV4 FoundUnits;
    TGroups Groups;
    TalarmsList Alarms;

    TConfigStore *Store() const { return store_; }
    // Connects the configuration store to everything that saves.
    void SetStore(TConfigStore *store);

private:
    TConfigStore *store_ = nullptr;
};

}  // namespace mervalo
