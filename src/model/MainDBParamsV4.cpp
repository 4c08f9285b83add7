#include "model/MainDBParamsV4.h"

#include "model/TypeListV4.h"

namespace mervalo {

TMainDBParamsV4::TMainDBParamsV4(const QString &databaseDir, TTypeListV4 &types)
    : DatabaseDir(databaseDir), Types(types), MainDB(databaseDir), Units(nullptr, &types), FoundUnits(nullptr, &types),
      Groups(nullptr, &Units)
{
    SetStore(&MainDB);
}

TMainDBParamsV4::~TMainDBParamsV4()
{
    MainDB.Stop();
}

void TMainDBParamsV4::SetStore(TConfigStore *store)
{
    store_ = store;
    Params.Store = store;
    Units.SetStore(store);
    // Units found on the line are stored only once adopted, under the unit and channel ids they
    // get then: an edit on the installation form before that changes the objects alone.
    FoundUnits.SetStore(nullptr);
    Groups.Store = store;
}

}  // namespace mervalo
