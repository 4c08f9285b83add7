#pragma once
// Reads the server's type definitions document into the type list. Called by the receive thread.

#include <QByteArray>

class QIODevice;

namespace mervalo {

class TTypeListV4;

class TtypeXMLstor {
public:
    // Appends one type per "Device" in document order (the list is not cleared). All or nothing:
    // a document that cannot be parsed or lacks a required element throws TXmlLoadError and
    // leaves the list as it was, so a repeated request does not append the first types twice.
    static void Load(const QByteArray &document, TTypeListV4 &types);
    static void Load(QIODevice &stream, TTypeListV4 &types);
};

}  // namespace mervalo
