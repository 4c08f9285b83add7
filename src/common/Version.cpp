/*
 * Builds the program's version record once from the MERVALO_VERSION_* build macros and formats it
 * as dotted text, four numbers for the full form and three for the short one, beside the fixed
 * application title.
 */
#include "common/Version.h"

namespace mervalo {

const TVersion &ProgramVersion() {
    static const TVersion v{MERVALO_VERSION_MAJOR, MERVALO_VERSION_MINOR, MERVALO_VERSION_RELEASE,
                            MERVALO_VERSION_BUILD};
    return v;
}

QString FullVersionText() {
    const TVersion &v = ProgramVersion();
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

QString ShortVersionText() {
    const TVersion &v = ProgramVersion();
    return QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
}

QString ApplicationTitle() { return QStringLiteral("Mervalo Soft Terminal"); }

}  // namespace mervalo
