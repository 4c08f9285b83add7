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
    FoundUnits.SetStore(store);
    Groups.Store = store;
}

}  // namespace mervalo
