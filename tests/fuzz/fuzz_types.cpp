// The type definitions loader on arbitrary documents: a load either succeeds or throws
// TXmlLoadError, and a failed load leaves the list as it was.
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/XmlSupport.h"

#include "FuzzQt.h"

#include <cstddef>
#include <cstdint>

using namespace mervalo;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TTypeListV4 types;
    try {
        TtypeXMLstor::Load(document, types);
    } catch (const TXmlLoadError &) {
        if (types.Count() != 0) __builtin_trap();
        return 0;
    }
    // What was loaded must survive a second load of the same document.
    const int count = types.Count();
    TtypeXMLstor::Load(document, types);
    if (types.Count() != count) __builtin_trap();
    return 0;
}
