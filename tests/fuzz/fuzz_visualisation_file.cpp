// The visualisation file reader on arbitrary documents: a read either succeeds or throws
// TXmlLoadError, and what it read survives writing and reading again unchanged.
#include "model/XmlSupport.h"
#include "visualisation/VisDocument.h"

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
    TVisDocument doc;
    try {
        doc = ReadDocument(document);
    } catch (const TXmlLoadError &) {
        return 0;
    }
    const QString dir = QStringLiteral("/tmp/views");
    const QByteArray written = BuildDocument(doc, dir, u',');
    const QByteArray again = BuildDocument(ReadDocument(written), dir, u',');
    if (written != again) __builtin_trap();
    return 0;
}
