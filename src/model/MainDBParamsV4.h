#pragma once
// The configuration root: device types, installed and found units, groups and parameters. The
// logic thread creates one at start; every window and worker holds a reference and it is never
// replaced. A new main-definitions document is loaded beside it and swapped in when complete.

#include "model/Groups.h"
#include "model/Params.h"
#include "model/UnitListV4.h"

#include <QString>

namespace mervalo {

class TTypeListV4;
class TConfigStore;

class TMainDBParamsV4 {
public:
    TMainDBParamsV4(const QString &databaseDir, TTypeListV4 &types);
    TMainDBParamsV4(const TMainDBParamsV4 &) = delete;
    TMainDBParamsV4 &operator=(const TMainDBParamsV4 &) = delete;

    QString DatabaseDir;
    TTypeListV4 &Types;
    TParams Params;
    TUnitListV4 Units;
    TUnitListV4 FoundUnits;
    TGroups Groups;

    TConfigStore *Store() const { return store_; }
    // Connects the configuration store to everything that saves.
    void SetStore(TConfigStore *store);

private:
    TConfigStore *store_ = nullptr;
};

}  // namespace mervalo
