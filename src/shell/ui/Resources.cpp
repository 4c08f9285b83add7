#include "shell/ui/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void InitMervaloQrc() { Q_INIT_RESOURCE(mervalo); }

namespace mervalo {
void InitResources() {
    static const bool done = (InitMervaloQrc(), true);
    (void)done;
}
}  // namespace mervalo
