#pragma once
// Reading the definition documents: parsing in the encoding the declaration names, and the
// locale-1033 texts of numbers, booleans and date-times, whatever the machine's locale is.
// Every failure is a TXmlLoadError naming the element and its line and column.

#include "common/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

namespace mervalo {

class TXmlLoadError : public std::runtime_error {
public:
    TXmlLoadError(const QString &element, int line, int column, const QString &reason);
    QString Element;
    int Line = 0;
    int Column = 0;
    QString Reason;
    QString Message() const { return QString::fromUtf8(what()); }
};

// A parsed document together with the UTF-8 text its offsets refer to.
class TXmlSource {
public:
    // Parses; throws TXmlLoadError for a document that is not well-formed, is empty or has an
    // encoding the program cannot read.
    explicit TXmlSource(const QByteArray &bytes);
    TXmlSource(const TXmlSource &) = delete;
    TXmlSource &operator=(const TXmlSource &) = delete;

    pugi::xml_node Root() const { return doc_.document_element(); }
    // The document declares a document type (and may define entities of its own).
    bool HasDoctype() const;

    [[noreturn]] void Fail(const pugi::xml_node &node, const QString &reason) const;
    // Fails unless the root element has this name.
    void RequireRoot(const char *name) const;
    // The child element, or a TXmlLoadError naming it.
    pugi::xml_node Child(const pugi::xml_node &parent, const char *name) const;
    pugi::xml_attribute Attr(const pugi::xml_node &node, const char *name) const;

    // Typed reads of attributes and element texts; malformed texts fail.
    std::int32_t Int(const pugi::xml_node &node, const char *what, const char *text) const;
    double Number(const pugi::xml_node &node, const char *what, const char *text) const;
    bool Bool(const pugi::xml_node &node, const char *what, const char *text) const;
    TDateTime DateTime(const pugi::xml_node &node, const char *what, const char *text) const;

    std::int32_t ChildInt(const pugi::xml_node &parent, const char *name) const;
    bool ChildBool(const pugi::xml_node &parent, const char *name) const;
    double ChildNumber(const pugi::xml_node &parent, const char *name) const;
    QString ChildText(const pugi::xml_node &parent, const char *name) const;
    std::int32_t AttrInt(const pugi::xml_node &node, const char *name) const;
    // Missing attribute: the default; present but malformed: a failure.
    std::int32_t AttrInt(const pugi::xml_node &node, const char *name, std::int32_t missing) const;
    bool AttrBool(const pugi::xml_node &node, const char *name, bool missing) const;

    void LineColumn(std::ptrdiff_t offset, int &line, int &column) const;

private:
    QByteArray utf8_;
    pugi::xml_document doc_;
};

// "True"/"False" in any letter case, "1", "0", "-1" (and blanks around them).
bool ParseXmlBool(const QString &text, bool &out);
bool ParseXmlBool(const char *utf8, bool &out);
// Decimal 32-bit integer text.
bool ParseXmlInt(const QString &text, std::int32_t &out);
bool ParseXmlInt(const char *utf8, std::int32_t &out);
// Locale-1033 decimal number: point as decimal separator, no group separators.
bool ParseXmlNumber(const QString &text, double &out);
bool ParseXmlNumber(const char *utf8, double &out);

inline QString XmlText(const char *utf8) { return QString::fromUtf8(utf8); }

// The encoding the XML declaration names, lower-cased; empty when there is none.
QByteArray DeclaredXmlEncoding(const QByteArray &bytes);

// Sets every attribute of from on to, adding the ones it lacks.
void CopyXmlAttributes(const pugi::xml_node &from, pugi::xml_node to);

// The document as UTF-8 text, with a declaration (added when it has none) that says so.
std::string SavedAsUtf8(pugi::xml_document &doc);

// The last element below root of the change's kind that names the same object, as the loader
// would find it: a "Phdev" by "id", an "InUnit" or "OutUnit" by "parID" and "IDReg". sameAttr
// tells whether two elements agree on one attribute.
using TSameXmlAttr = bool (*)(const pugi::xml_node &, const pugi::xml_node &, const char *);
pugi::xml_node LastSameObject(const pugi::xml_node &root, const pugi::xml_node &change, TSameXmlAttr sameAttr);

}  // namespace mervalo
