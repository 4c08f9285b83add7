/*
 * Decodes a byte buffer to UTF-8 in the encoding its XML declaration names, parses it with
 * pugixml, and offers typed reads of elements and attributes that throw instead of returning bad
 * values. TXmlSource keeps the UTF-8 text next to the parsed document so pugixml's byte offsets
 * can be turned into line and column; every failed read goes through Fail, which throws
 * TXmlLoadError with the element name and that position. The free parsers read integers, numbers
 * and booleans without depending on the locale, and the closing helpers copy attributes, save a
 * document as UTF-8 with a matching declaration, and find the last element naming the same object
 * as a change.
 */
#include "model/XmlSupport.h"

#include "common/Translate.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstring>
#include <sstream>

namespace mervalo {

namespace {

QString Describe(const QString &element, int line, int column, const QString &reason)
{
    // A line of 0 or less means the position is unknown, so the message carries only the element
    // and the reason.
    if (line <= 0)
        return Translate("element \"%1\": %2").arg(element, reason);
    return Translate("line %1, column %2: element \"%3\": %4").arg(line).arg(column).arg(element, reason);
}

// The digits of a number text: surrounding blanks dropped, and a leading "+" that
// from_chars would refuse.
void NumberSpan(const char *text, const char *&begin, const char *&end)
{
    begin = text;
    end = text + std::strlen(text);
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    // The plus is dropped only when something other than '-' follows it: "+5" becomes "5", while
    // "+" alone and "+-5" keep it, and from_chars then refuses them instead of reading "+-5" as
    // -5.
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
}

}  // namespace

// The what() text is the full message from Describe; the fields keep its parts for callers that
// show them separately.
TXmlLoadError::TXmlLoadError(const QString &element, int line, int column, const QString &reason)
    : std::runtime_error(Describe(element, line, column, reason).toStdString()), Element(element), Line(line),
      Column(column), Reason(reason)
{
}

TXmlSource::TXmlSource(const QByteArray &bytes)
{
    const QByteArray enc = DeclaredXmlEncoding(bytes);
    pugi::xml_encoding pugiEncoding = pugi::encoding_auto;
    // With no declared encoding or UTF-8 the bytes go to pugixml unchanged with automatic
    // detection, so a byte order mark or UTF-16 input is still recognised by pugixml.
    if (enc.isEmpty() || enc == "utf-8" || enc == "utf8") {
        utf8_ = bytes;
    } else if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1" || enc == "iso8859-1") {
        utf8_ = QString::fromLatin1(bytes).toUtf8();
        // The converted bytes are UTF-8 although the declaration still names Latin-1, so the
        // parser is told the encoding rather than left to detect it.
        pugiEncoding = pugi::encoding_utf8;
    } else {
        QStringDecoder decoder(enc.constData());
        // Qt does not know the declared name, so there is no way to read the text; the error is
        // placed at the declaration.
        if (!decoder.isValid())
            throw TXmlLoadError(QStringLiteral("?xml"), 1, 1,
                                Translate("unsupported encoding \"%1\"").arg(QString::fromLatin1(enc)));
        QString text = decoder.decode(bytes);
        // Bytes that cannot occur in the declared encoding are refused rather than parsed with
        // replacement characters.
        if (decoder.hasError())
            throw TXmlLoadError(QStringLiteral("?xml"), 1, 1, Translate("text not valid in its declared encoding"));
        utf8_ = text.toUtf8();
        pugiEncoding = pugi::encoding_utf8;
    }
    const pugi::xml_parse_result result =
        doc_.load_buffer(utf8_.constData(), static_cast<std::size_t>(utf8_.size()),
                         pugi::parse_default | pugi::parse_doctype, pugiEncoding);
    if (!result) {
        int line = 0, column = 0;
        // result.offset is a byte offset into utf8_, which is why the text is kept after parsing.
        LineColumn(result.offset, line, column);
        throw TXmlLoadError(QStringLiteral("document"), line, column, QString::fromUtf8(result.description()));
    }
    // Every later read starts from Root(), so a parse that yields no element is refused here.
    if (!doc_.document_element())
        throw TXmlLoadError(QStringLiteral("document"), 1, 1, Translate("no root element"));
}

bool TXmlSource::HasDoctype() const
{
    // Only the document's own children are searched, which is where a DOCTYPE node sits.
    for (const pugi::xml_node n : doc_.children())
        if (n.type() == pugi::node_doctype)
            return true;
    return false;
}

void TXmlSource::LineColumn(std::ptrdiff_t offset, int &line, int &column) const
{
    line = 1;
    column = 1;
    if (offset < 0)
        return;
    // An offset past the end is clamped, so the position is at worst the end of the text.
    const qsizetype end = std::min<qsizetype>(offset, utf8_.size());
    for (qsizetype i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8_[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
}

void TXmlSource::Fail(const pugi::xml_node &node, const QString &reason) const
{
    int line = 0, column = 0;
    std::ptrdiff_t offset = node.offset_debug();
    // pugixml points at the name; the element starts at its '<'.
    if (offset > 0 && offset <= utf8_.size() && utf8_.at(static_cast<qsizetype>(offset) - 1) == '<')
        --offset;
    LineColumn(offset, line, column);
    throw TXmlLoadError(XmlText(node.name()), line, column, reason);
}

void TXmlSource::RequireRoot(const char *name) const
{
    // The comparison is exact and case-sensitive.
    if (std::strcmp(Root().name(), name) != 0)
        Fail(Root(), Translate("the root element must be \"%1\"").arg(XmlText(name)));
}

pugi::xml_node TXmlSource::Child(const pugi::xml_node &parent, const char *name) const
{
    // Only the first child of that name is returned; later ones with the same name are not looked
    // at.
    pugi::xml_node child = parent.child(name);
    if (!child)
        Fail(parent, Translate("required element \"%1\" is missing").arg(XmlText(name)));
    return child;
}

pugi::xml_attribute TXmlSource::Attr(const pugi::xml_node &node, const char *name) const
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        Fail(node, Translate("required attribute \"%1\" is missing").arg(XmlText(name)));
    return a;
}

// what names the value in the message; text may come from an attribute or from an element's text.
std::int32_t TXmlSource::Int(const pugi::xml_node &node, const char *what, const char *text) const
{
    std::int32_t v = 0;
    if (!ParseXmlInt(text, v))
        Fail(node, Translate("\"%1\" is not an integer: \"%2\"").arg(XmlText(what), XmlText(text)));
    return v;
}

double TXmlSource::Number(const pugi::xml_node &node, const char *what, const char *text) const
{
    double v = 0;
    if (!ParseXmlNumber(text, v))
        Fail(node, Translate("\"%1\" is not a number: \"%2\"").arg(XmlText(what), XmlText(text)));
    return v;
}

bool TXmlSource::Bool(const pugi::xml_node &node, const char *what, const char *text) const
{
    bool v = false;
    if (!ParseXmlBool(text, v))
        Fail(node, Translate("\"%1\" is not a boolean: \"%2\"").arg(XmlText(what), XmlText(text)));
    return v;
}

TDateTime TXmlSource::DateTime(const pugi::xml_node &node, const char *what, const char *text) const
{
    TDateTime v = 0;
    // Blanks around the text are dropped before the date-time is read.
    if (!ParseUsDateTime(XmlText(text).trimmed(), v))
        Fail(node, Translate("\"%1\" is not a date-time: \"%2\"").arg(XmlText(what), XmlText(text)));
    return v;
}

std::int32_t TXmlSource::ChildInt(const pugi::xml_node &parent, const char *name) const
{
    // Both Child calls return the same first element, one for the error position and one for its
    // text; an empty element gives empty text, which Int refuses.
    return Int(Child(parent, name), name, Child(parent, name).child_value());
}

bool TXmlSource::ChildBool(const pugi::xml_node &parent, const char *name) const
{
    return Bool(Child(parent, name), name, Child(parent, name).child_value());
}

double TXmlSource::ChildNumber(const pugi::xml_node &parent, const char *name) const
{
    return Number(Child(parent, name), name, Child(parent, name).child_value());
}

QString TXmlSource::ChildText(const pugi::xml_node &parent, const char *name) const
{
    // An empty element yields an empty string, not a failure.
    return XmlText(Child(parent, name).child_value());
}

std::int32_t TXmlSource::AttrInt(const pugi::xml_node &node, const char *name) const
{
    return Int(node, name, Attr(node, name).value());
}

std::int32_t TXmlSource::AttrInt(const pugi::xml_node &node, const char *name, std::int32_t missing) const
{
    pugi::xml_attribute a = node.attribute(name);
    // A missing attribute gives the default; a present but malformed one throws through Int.
    return a ? Int(node, name, a.value()) : missing;
}

bool TXmlSource::AttrBool(const pugi::xml_node &node, const char *name, bool missing) const
{
    pugi::xml_attribute a = node.attribute(name);
    return a ? Bool(node, name, a.value()) : missing;
}

bool ParseXmlBool(const QString &text, bool &out)
{
    // Blanks around the text are ignored, so " TRUE " reads as true; on any other text out is left
    // unchanged.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") ||
        t == QLatin1String("-1")) {
        out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) {
        out = false;
        return true;
    }
    return false;
}

bool ParseXmlInt(const char *text, std::int32_t &out)
{
    // The loader's hot path: no QString for the tens of thousands of attributes of a document.
    const char *begin = text;
    const char *end = text;
    NumberSpan(text, begin, end);
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v, 10);
    // ptr != end refuses trailing text such as "12a", begin == end refuses blank text, and ec
    // catches values outside 32 bits such as "3000000000"; out is written only on success.
    if (ec != std::errc() || ptr != end || begin == end)
        return false;
    out = v;
    return true;
}

bool ParseXmlBool(const char *text, bool &out)
{
    // The exact common spellings are answered without building a QString; everything else, such as
    // "true" or " 1 ", goes to the QString overload.
    if (std::strcmp(text, "True") == 0 || std::strcmp(text, "1") == 0) {
        out = true;
        return true;
    }
    if (std::strcmp(text, "False") == 0 || std::strcmp(text, "0") == 0) {
        out = false;
        return true;
    }
    return ParseXmlBool(QString::fromUtf8(text), out);
}

bool ParseXmlInt(const QString &text, std::int32_t &out)
{
    bool ok = false;
    // toInt reports texts outside the int range as not ok, so out is left unchanged for them.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

bool ParseXmlNumber(const QString &text, double &out)
{
    // Routing through the char overload makes both forms accept exactly the same texts.
    return ParseXmlNumber(text.toUtf8().constData(), out);
}

bool ParseXmlNumber(const char *text, double &out)
{
    // from_chars reads the C form (point as decimal separator) whatever the locale is.
    const char *begin = text;
    const char *end = text;
    NumberSpan(text, begin, end);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    // A decimal comma stops the read, so "1,5" fails the ptr != end test; a text that reads as NaN
    // is refused as well.
    if (ec != std::errc() || ptr != end || begin == end || std::isnan(v))
        return false;
    out = v;
    return true;
}

QByteArray DeclaredXmlEncoding(const QByteArray &bytes)
{
    // Only a buffer that begins exactly with "<?xml" is searched; anything before it, such as a
    // byte order mark, yields no declared encoding.
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return {};
    // The name is lower-cased so "ISO-8859-1" matches the spellings the TXmlSource constructor
    // compares against.
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const auto m = re.match(QString::fromLatin1(bytes.left(end)));
    return m.hasMatch() ? m.captured(1).toLower().toLatin1() : QByteArray();
}

void CopyXmlAttributes(const pugi::xml_node &from, pugi::xml_node to)
{
    // An attribute that already exists on to is overwritten in place; attributes of to that from
    // lacks are kept.
    for (pugi::xml_attribute a : from.attributes()) {
        pugi::xml_attribute t = to.attribute(a.name());
        if (!t)
            t = to.append_attribute(a.name());
        t.set_value(a.value());
    }
}

std::string SavedAsUtf8(pugi::xml_document &doc)
{
    pugi::xml_node declaration = doc.first_child();
    // Only the first child is checked; when it is not a declaration, a new one with version 1.0 is
    // put in front.
    if (declaration.type() != pugi::node_declaration) {
        declaration = doc.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
    }
    if (!declaration.attribute("encoding"))
        declaration.append_attribute("encoding");
    // The encoding is set to UTF-8 even when the declaration named another one, because the
    // document is written as UTF-8 below.
    declaration.attribute("encoding").set_value("UTF-8");
    std::ostringstream out;
    // Two spaces per nesting level.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node LastSameObject(const pugi::xml_node &root, const pugi::xml_node &change, TSameXmlAttr sameAttr)
{
    pugi::xml_node found;
    // "Phdev" elements are matched by "id"; every other kind is matched by both "parID" and
    // "IDReg".
    const bool unit = std::strcmp(change.name(), "Phdev") == 0;
    for (pugi::xml_node n : root.children(change.name())) {
        const bool same = unit ? sameAttr(n, change, "id") : sameAttr(n, change, "parID") && sameAttr(n, change, "IDReg");
        if (same)
            found = n;
    }
    return found;
}

}  // namespace mervalo
