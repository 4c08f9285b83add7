#pragma once
// The configuration changes that wait for the server, as the devices page lists them: which
// object each names, what it changes and why the server refused it; and dropping one.

#include "model/ConfigChanges.h"

#include <QString>
#include <vector>

namespace mervalo {

class TMainDBParamsV4;

struct TPendingChangeRow {
    TConfigOutbox::Key Object;
    QString Name;     // "channel 11 "Boiler temperature"", as the status log names it
    QString Changes;  // "name = …, max = …"
    QString Reason;   // the server's, or that it has not answered yet
};

std::vector<TPendingChangeRow> PendingChangeRows(const TMainDBParamsV4 &root);

// Drops the change from the terminal and its database, and shows the object as the server has
// it again. A dropped new unit stays on this terminal until the next log-on.
void DiscardPendingChange(TMainDBParamsV4 &root, const TConfigOutbox::Key &object);

}  // namespace mervalo
