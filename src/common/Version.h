#pragma once
// The program's version record (major, minor, release, build) and its two text forms.

#include <QString>
#include <cstdint>

namespace mervalo {

struct TVersion {
    std::uint16_t Major, Minor, Release, Build;
};

const TVersion &ProgramVersion();
QString FullVersionText();   // "%d.%d.%d.%d%s" with an empty suffix
QString ShortVersionText();  // "%d.%d.%d"
// The application title that captions and questions name.
QString ApplicationTitle();

}  // namespace mervalo
