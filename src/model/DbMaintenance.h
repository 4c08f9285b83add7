#pragma once
// Creating, checking and compacting an SQLite database file, with the operation codes and
// results the measurement writer and the configuration store rely on. Safe from any thread:
// each call opens its own short-lived connection.

#include <QString>

namespace mervalo {

enum TDbMaintenanceOp : int {
    kDbCreate = 0,   // create an empty database at path (createFormat 0 to 3)
    kDbRepair = 1,   // check the database at path
    kDbCompact = 2,  // compact path into secondPath, or in place when secondPath is empty
};

// 1 when the operation succeeded, 0 when it failed (an existing file is never overwritten by
// create or by a compact into a second path), -1 for an unknown operation.
int DatabaseMaintenance(int operation, int createFormat, const QString &path, const QString &secondPath = {});

}  // namespace mervalo
