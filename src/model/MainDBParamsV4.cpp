#include "model/MainDBParamsV4.h"

#include "model/TypeListV4.h"

namespace mervalo {

TMainDBParamsV4::TMainDBParamsV4(const QString &databaseDir, TTypeListV4 &types)
    : DatabaseDir(databaseDir), Types(types), Units(nullptr, &types), FoundUnits(nullptr, &types),
      Groups(nullptr, &Units)
{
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
