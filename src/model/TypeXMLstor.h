#pragma once
// Reads the server's type definitions document into the type list. Called by the receive thread.

#include <QByteArray>

class QIODevice;

namespace mervalo {

class TTypeListV4;

class TtypeXMLstor {
public:
    // Reads one type per "Device" in document order and puts them in place of the list's types,
    // so a changed document takes effect and repeated log-ons do not pile up copies. All or
    // nothing: a document that cannot be parsed or lacks a required element throws
    // TXmlLoadError and leaves the list as it was.
    static void Load(const QByteArray &document, TTypeListV4 &types);
    static void Load(QIODevice &stream, TTypeListV4 &types);
};

}  // namespace mervalo
