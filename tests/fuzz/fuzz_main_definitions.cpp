// The main definitions loader on arbitrary documents, over the demo installation's types, into
// one root that lives across inputs (as it does across log-ons): a load either succeeds or
// throws TXmlLoadError.
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/XmlSupport.h"

#include "FuzzQt.h"

#include <QFile>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace mervalo;

namespace {
TTypeListV4 *gTypes = nullptr;
TMainDBParamsV4 *gRoot = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::StartQt(argc, argv);
    QFile file(QStringLiteral(MERVALO_DEMO_DIR "/types.xml"));
    if (!file.open(QIODevice::ReadOnly)) __builtin_trap();
    gTypes = new TTypeListV4;
    TtypeXMLstor::Load(file.readAll(), *gTypes);
    gRoot = new TMainDBParamsV4(QString(), *gTypes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        LoadMainDefinitions(*gRoot, document);
    } catch (const TXmlLoadError &) {
    }
    return 0;
}
