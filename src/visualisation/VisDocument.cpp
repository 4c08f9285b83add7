/*
 * Writes a visualisation document as pugixml elements and reads it back. Each object kind has a
 * fixed, ordered table of setting fields, and each field pairs a writer with a reader. FieldsOf
 * picks the table; AddObject writes the head elements and then Settings in table order, and
 * ReadSettings reads them back in that same order. BuildDocument puts one IndicAreas/Area with its
 * Shapes and Indicators lists. ReadDocument walks both lists through ReadObjects, which checks
 * each head, counts the settings read and repairs a shape's size. The parse helpers turn
 * unreadable text into fixed fallbacks: 0, -1 or false.
 */
#include "visualisation/VisDocument.h"

#include "common/Translate.h"
#include "model/XmlSupport.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>

namespace mervalo {

namespace {

// One element of an object's Settings: how it is written from the object and read into it.
struct TSettingField {
    // Element name under Settings, looked up with settings.child(), which finds the first element
    // of that name.
    const char *Name;
    // Gets the decimal separator, which only the fraction fields use.
    QString (*Write)(const TVisObject &, QChar);
    void (*Read)(TVisObject &, const QString &);
};

QString IntText(std::int32_t v) { return QString::number(v); }
// Writes -1 for true; the number branch of ParseFileBool reads any non-zero value as true, so the
// value round-trips.
QString BoolText(bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); }

// EXPR is pasted after "o.", so one macro also serves nested members such as Gauge.ScaleFont.Size.
// Unreadable text stores ParseFileInt's -1.
#define INT_FIELD(NAME, EXPR)                                                                 \
    TSettingField {                                                                           \
        NAME, [](const TVisObject &o, QChar) { return IntText(o.EXPR); },                     \
            [](TVisObject &o, const QString &t) { o.EXPR = ParseFileInt(t); }                 \
    }
// BIT is a flag in the gauge options, written as -1 or 0 and set or cleared on reading.
#define OPTION_FIELD(NAME, BIT)                                                               \
    TSettingField {                                                                           \
        NAME, [](const TVisObject &o, QChar) { return BoolText(o.Gauge.Has(BIT)); },          \
            [](TVisObject &o, const QString &t) { o.Gauge.Set(BIT, ParseFileBool(t)); }       \
    }

// The format text is written and read back unchanged.
const TSettingField kValueFormat{
    "ValueFormat", [](const TVisObject &o, QChar) { return o.Gauge.ValueFormat; },
    [](TVisObject &o, const QString &t) { o.Gauge.ValueFormat = t; }};
// The value text and box colours, read into the bar (or scale) colours as well: the two stay
// equal in these kinds.
const TSettingField kPairColor{
    "Color", [](const TVisObject &o, QChar) { return IntText(o.Gauge.ValueColor); },
    [](TVisObject &o, const QString &t) { o.Gauge.ValueColor = o.Gauge.BarColor = ParseFileInt(t); }};
const TSettingField kPairBkColor{
    "BkColor", [](const TVisObject &o, QChar) { return IntText(o.Gauge.ValueBkColor); },
    [](TVisObject &o, const QString &t) { o.Gauge.ValueBkColor = o.Gauge.BarBkColor = ParseFileInt(t); }};
const TSettingField kMinWidth = INT_FIELD("MinWidth", Gauge.MinWidth);
const TSettingField kMinHeight = INT_FIELD("MinHeight", Gauge.MinHeight);
const TSettingField kSteps = INT_FIELD("Steps", Gauge.Steps);
const TSettingField kSubsteps = INT_FIELD("Substeps", Gauge.Substeps);
const TSettingField kShowValue = OPTION_FIELD("ShowValue", goShowValue);
const TSettingField kShowName1 = OPTION_FIELD("ShowName1", goShowName1);
const TSettingField kShowUnit = OPTION_FIELD("ShowUnit", goShowUnit);
// Sets only the scale font; kHMeterFontSize is the variant that also moves the unit font.
const TSettingField kFontSize = INT_FIELD("FontSize", Gauge.ScaleFont.Size);
// The horizontal meter's unit text follows its scale font's size.
const TSettingField kHMeterFontSize{
    "FontSize", [](const TVisObject &o, QChar) { return IntText(o.Gauge.ScaleFont.Size); },
    [](TVisObject &o, const QString &t) { o.Gauge.ScaleFont.Size = o.Gauge.UnitFont.Size = ParseFileInt(t); }};
// Three decimals with the caller's separator, e.g. 12.5 with ',' gives "12,500".
const TSettingField kLimitSectorPercent{
    "LimitSectorPercent", [](const TVisObject &o, QChar sep) { return FormatFraction(o.LimitSectorPercent, sep); },
    [](TVisObject &o, const QString &t) { o.LimitSectorPercent = ParseFraction(t); }};

// A table's order is both the file order and the reading order. Because reading stops at the first
// missing element, moving or inserting a field changes which settings an older file keeps.
const TSettingField kHBar[] = {kPairColor, kPairBkColor, kMinWidth, kShowValue, kShowName1, kValueFormat};
const TSettingField kVBar[] = {kPairColor, kPairBkColor, kMinHeight, kShowValue, kShowName1, kValueFormat};
const TSettingField kThermometer[] = {kPairColor, kPairBkColor, kMinHeight, kSteps,
                                      kSubsteps,  kShowValue,   kShowName1, kValueFormat};
// Unlike the pair fields, the tank writes value and bar colours as four separate elements.
const TSettingField kTank[] = {
    INT_FIELD("ValueColor", Gauge.ValueColor),
    INT_FIELD("ValueBkColor", Gauge.ValueBkColor),
    INT_FIELD("Color", Gauge.BarColor),
    INT_FIELD("BkColor", Gauge.BarBkColor),
    TSettingField{"Style", [](const TVisObject &o, QChar) { return IntText(o.Gauge.TankStyle); },
                  [](TVisObject &o, const QString &t) {
                      const std::int32_t v = ParseFileInt(t);
                      // Unreadable text gives -1 and an index past the style count fails the range
                      // check; either way the default style stays.
                      if (v >= 0 && v < kTankStyleCount) o.Gauge.TankStyle = static_cast<TTankStyle>(v);
                  }},
    INT_FIELD("CraterWidth", Gauge.CraterWidth),
    INT_FIELD("Height", Gauge.Height),
    INT_FIELD("Width", Gauge.Width),
    kShowValue,
    kValueFormat,
};
// Has no colour, ShowValue or ValueFormat fields; its unit text follows the scale font size.
const TSettingField kHMeter[] = {kSteps, kSubsteps, kHMeterFontSize, kShowUnit, kShowName1, kLimitSectorPercent};
const TSettingField kVMeter[] = {kPairColor, kPairBkColor, kSteps,        kSubsteps,          kFontSize,
                                 kShowValue, kShowName1,   kValueFormat, kLimitSectorPercent};
const TSettingField kCircular[] = {
    TSettingField{"ArrowShape", [](const TVisObject &o, QChar) { return IntText(o.Gauge.ArrowShape); },
                  [](TVisObject &o, const QString &t) { o.Gauge.ArrowShape = ParseFileInt(t); }},
    kShowUnit, kShowName1, kFontSize, kLimitSectorPercent};
// Here BkColor sets only the value box, not BarBkColor.
const TSettingField kValue[] = {
    kValueFormat,
    TSettingField{"FontValue", [](const TVisObject &o, QChar) { return o.Gauge.ValueFont.ToString(); },
                  [](TVisObject &o, const QString &t) {
                      // A font string that does not parse keeps the font already set.
                      if (const auto f = TVisFont::FromString(t)) o.Gauge.ValueFont = *f;
                  }},
    TSettingField{"BkColor", [](const TVisObject &o, QChar) { return IntText(o.Gauge.ValueBkColor); },
                  [](TVisObject &o, const QString &t) { o.Gauge.ValueBkColor = ParseFileInt(t); }},
    kShowName1};
const TSettingField kLabel[] = {
    TSettingField{"Caption", [](const TVisObject &o, QChar) { return o.Label.Caption; },
                  [](TVisObject &o, const QString &t) { o.Label.Caption = t; }},
    TSettingField{"Font", [](const TVisObject &o, QChar) { return o.Label.Font.ToString(); },
                  [](TVisObject &o, const QString &t) {
                      if (const auto f = TVisFont::FromString(t)) o.Label.Font = *f;
                  }}};
const TSettingField kShape[] = {
    TSettingField{"PenStyle", [](const TVisObject &o, QChar) { return PenStyleName(o.Shape.PenStyle); },
                  [](TVisObject &o, const QString &t) {
                      // An unknown name keeps the previous pen style; the name is trimmed first
                      // because LookUp compares exactly.
                      if (const auto s = PenStyleFromName(t.trimmed())) o.Shape.PenStyle = *s;
                  }},
    INT_FIELD("LineWidth", Shape.LineWidth),
    INT_FIELD("FrameColor", Shape.FrameColor),
    INT_FIELD("Color", Shape.Color),
    TSettingField{"Angle", [](const TVisObject &o, QChar sep) { return FormatFraction(o.Shape.Angle, sep); },
                  [](TVisObject &o, const QString &t) { o.Shape.Angle = ParseFraction(t); }},
    INT_FIELD("Height", Shape.Height),
    INT_FIELD("Width", Shape.Width),
    TSettingField{"Shape", [](const TVisObject &o, QChar) { return ShapeTypeName(o.Shape.Shape); },
                  [](TVisObject &o, const QString &t) {
                      if (const auto s = ShapeTypeFromName(t.trimmed())) o.Shape.Shape = *s;
                  }},
    INT_FIELD("Rounding", Shape.Rounding),
};

#undef INT_FIELD
#undef OPTION_FIELD

// Gives begin()/end() so a table can drive a range-for. The default empty span yields no fields.
struct TFieldSpan {
    const TSettingField *Begin = nullptr;
    const TSettingField *End = nullptr;
    const TSettingField *begin() const { return Begin; }
    const TSettingField *end() const { return End; }
};

// N is deduced from the array, so a table can grow without updating any count.
template <std::size_t N>
TFieldSpan Span(const TSettingField (&a)[N]) {
    return {a, a + N};
}

// The three circular meters share one table. otNONE gets the empty span, so such an object writes
// an empty Settings element.
TFieldSpan FieldsOf(TObjType kind) {
    switch (kind) {
    case otHBar: return Span(kHBar);
    case otVBar: return Span(kVBar);
    case otThermometer: return Span(kThermometer);
    case otTank: return Span(kTank);
    case otHMeter: return Span(kHMeter);
    case otVMeter: return Span(kVMeter);
    case ot120Meter:
    case ot180Meter:
    case ot270Meter: return Span(kCircular);
    case otValue: return Span(kValue);
    case otLabel: return Span(kLabel);
    case otShape: return Span(kShape);
    case otNONE: break;
    }
    return {};
}

// pugixml takes UTF-8 text here; the save in BuildDocument re-encodes it as Latin-1.
void AddText(pugi::xml_node parent, const char *name, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    parent.append_child(name).text().set(utf8.constData());
}

// IDLogDev comes first and only for indicators, followed by Left, Top, ObjType and Settings.
void AddObject(pugi::xml_node list, const char *element, const TVisObject &o, bool indicator, QChar sep) {
    pugi::xml_node n = list.append_child(element);
    if (indicator) AddText(n, "IDLogDev", IntText(o.ChannelId));
    AddText(n, "Left", IntText(o.Left));
    AddText(n, "Top", IntText(o.Top));
    AddText(n, "ObjType", ObjTypeName(o.Kind));
    pugi::xml_node settings = n.append_child("Settings");
    for (const TSettingField &f : FieldsOf(o.Kind)) AddText(settings, f.Name, f.Write(o, sep));
}

// Text of the element's first text child, empty for a missing node or an empty element.
QString Text(const pugi::xml_node &n) { return QString::fromUtf8(n.child_value()); }

// The object's Left, Top and ObjType (and IDLogDev), or false when one is missing or the kind
// does not belong to the list.
bool ReadHead(const pugi::xml_node &n, bool indicator, TVisObject &o) {
    const pugi::xml_node left = n.child("Left"), top = n.child("Top"), type = n.child("ObjType");
    if (!left || !top || !type) return false;
    const auto kind = ObjTypeFromName(Text(type).trimmed());
    // A kind name that is unknown, or belongs to the other list, rejects the object.
    if (!kind || (indicator ? !IsIndicatorKind(*kind) : !IsShapeKind(*kind))) return false;
    // Resets o to the kind's defaults, so it must run before ChannelId, Left and Top are assigned.
    o = NewVisObject(*kind);
    if (indicator) {
        const pugi::xml_node id = n.child("IDLogDev");
        if (!id) return false;
        // Unreadable IDLogDev text does not reject the object; it gives channel -1.
        o.ChannelId = ParseFileInt(Text(id));
    }
    o.Left = ParseFileInt(Text(left));
    o.Top = ParseFileInt(Text(top));
    return true;
}

// Applies the kind's settings in order up to the first missing one; the count read.
int ReadSettings(const pugi::xml_node &n, TVisObject &o) {
    const pugi::xml_node settings = n.child("Settings");
    int read = 0;
    // With no Settings the object keeps its kind's defaults and reports 0 read.
    if (!settings) return read;
    for (const TSettingField &f : FieldsOf(o.Kind)) {
        const pugi::xml_node e = settings.child(f.Name);
        // break rather than continue: settings after the gap are ignored even if present.
        if (!e) break;
        f.Read(o, Text(e));
        ++read;
    }
    return read;
}

// A number with "." or "," as the decimal separator.
bool ParseDecimal(const QString &text, double &v) {
    QString t = text.trimmed();
    // A comma is the decimal separator only when it is the one separator in the text.
    if (t.count(u',') == 1 && !t.contains(u'.')) t.replace(u',', u'.');
    return ParseXmlNumber(t, v);
}

// Number of settings the kind's table holds; ReadObjects compares it with SettingsRead.
int FieldCount(TObjType kind) {
    const TFieldSpan s = FieldsOf(kind);
    return static_cast<int>(s.End - s.Begin);
}

// A shape with no positive size would be invisible and could not be picked to mend it.
void FixShapeSize(TVisObject &o, int number, QStringList &notes) {
    // Returns early for every object except a shape whose width or height is zero or negative.
    if (o.Kind != otShape || (o.Shape.Width > 0 && o.Shape.Height > 0)) return;
    // A default-constructed TShapeProps supplies the replacement size.
    const TShapeProps defaults;
    notes << Translate("Shape %1 (%2 at %3, %4) has the unusable size %5 x %6; the default size %7 x %8 is used.")
                 .arg(number)
                 .arg(ShapeTypeName(o.Shape.Shape))
                 .arg(o.Left)
                 .arg(o.Top)
                 .arg(o.Shape.Width)
                 .arg(o.Shape.Height)
                 .arg(defaults.Width)
                 .arg(defaults.Height);
    o.Shape.Width = defaults.Width;
    o.Shape.Height = defaults.Height;
}

// The objects of one list; a label or shape needs every one of its settings.
void ReadObjects(const pugi::xml_node &list, bool indicators, std::vector<TVisObject> &out, QStringList &notes) {
    // number counts every element, skipped ones included, so the number in a note is the element's
    // 1-based position in its list.
    int number = 0;
    for (const pugi::xml_node &n : list.children()) {
        if (n.type() != pugi::node_element) continue;
        ++number;
        TVisObject o;
        // Objects with a bad head are dropped without a note.
        if (!ReadHead(n, indicators, o)) continue;
        o.SettingsRead = ReadSettings(n, o);
        // Indicators are kept with partial settings; labels and shapes are dropped unless every
        // setting was read.
        if (!indicators && o.SettingsRead < FieldCount(o.Kind)) continue;
        // Runs after ReadSettings because Width and Height come from the settings.
        FixShapeSize(o, number, notes);
        out.push_back(std::move(o));
    }
}

}  // namespace

// Only indicator kinds get gauge defaults; labels and shapes keep default-constructed properties.
TVisObject NewVisObject(TObjType kind) {
    TVisObject o;
    o.Kind = kind;
    if (IsIndicatorKind(kind)) o.Gauge = TGaugeProps::Defaults(kind);
    return o;
}

// Formats with three decimals and then swaps the point, e.g. 0.5 with ',' gives "0,500".
QString FormatFraction(double value, QChar decimalSeparator) {
    QString t = QString::asprintf("%.3f", value);
    if (decimalSeparator != u'.') t.replace(u'.', decimalSeparator);
    return t;
}

double ParseFraction(const QString &text) {
    double v = 0;
    // Infinities and NaN read as 0 as well, just like text that is not a number.
    if (!ParseDecimal(text, v) || !std::isfinite(v)) return 0;
    return v;
}

std::int32_t ParseFileInt(const QString &text) {
    std::int32_t v = 0;
    // -1 comes from unreadable text; a stored -1 reads the same way.
    return ParseXmlInt(text, v) ? v : -1;
}

// Tries the boolean words first and then any number, so "0.0" is false and "-1" is true.
bool ParseFileBool(const QString &text) {
    bool b = false;
    if (ParseXmlBool(text, b)) return b;
    double v = 0;
    return ParseDecimal(text, v) && v != 0;
}

// Writes a single Area numbered 1. Shapes are written before indicators, but reading looks each
// list up by name and does not depend on that order.
QByteArray BuildDocument(const TVisDocument &doc, const QString &fileDir, QChar decimalSeparator) {
    pugi::xml_document x;
    pugi::xml_node decl = x.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    // The declared encoding matches the Latin-1 encoding passed to save().
    decl.append_attribute("encoding") = "iso-8859-1";
    pugi::xml_node area = x.append_child("IndicAreas").append_child("Area");
    AddText(area, "No", QStringLiteral("1"));
    AddText(area, "BGPath", doc.BackgroundPath);
    AddText(area, "BGPathRelConf",
            doc.BackgroundPath.isEmpty() ? QString() : QDir(fileDir).relativeFilePath(doc.BackgroundPath));
    pugi::xml_node shapes = area.append_child("Shapes");
    for (const TVisObject &o : doc.Shapes) AddObject(shapes, "Shape", o, false, decimalSeparator);
    pugi::xml_node indicators = area.append_child("Indicators");
    for (const TVisObject &o : doc.Indicators) AddObject(indicators, "Indicator", o, true, decimalSeparator);

    std::ostringstream out;
    // Indents with two spaces and re-encodes pugixml's UTF-8 text to Latin-1.
    x.save(out, "  ", pugi::format_default, pugi::encoding_latin1);
    const std::string s = out.str();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

TVisDocument ReadDocument(const QByteArray &bytes) {
    TXmlSource src(bytes);
    // The root and Area checks run before any object is read, so a rejected document throws
    // without a partial result.
    src.RequireRoot("IndicAreas");
    const pugi::xml_node area = src.Child(src.Root(), "Area");
    TVisDocument doc;
    // A missing BGPath or BGPathRelConf element reads as an empty string.
    doc.BackgroundPath = Text(area.child("BGPath"));
    doc.BackgroundRelPath = Text(area.child("BGPathRelConf"));
    // A missing list yields a null node with no children, so that list stays empty.
    ReadObjects(area.child("Shapes"), false, doc.Shapes, doc.Notes);
    ReadObjects(area.child("Indicators"), true, doc.Indicators, doc.Notes);
    return doc;
}

QString ResolveBackground(const TVisDocument &doc, const QString &workFile) {
    // Relative paths resolve against the work file's folder, not the process's working directory.
    const QDir dir = QFileInfo(workFile).absoluteDir();
    // Files written on other systems may separate folders with backslashes.
    const auto fromFile = [&dir](QString path) {
        path.replace(u'\\', u'/');
        // absoluteFilePath keeps an absolute path and joins a relative one to dir; cleanPath then
        // folds "." and ".." parts.
        return QDir::cleanPath(dir.absoluteFilePath(path));
    };
    if (!doc.BackgroundPath.isEmpty()) {
        const QString p = fromFile(doc.BackgroundPath);
        // BGPath is used only when that file exists; otherwise the relative path is tried.
        if (QFileInfo::exists(p)) return p;
    }
    if (doc.BackgroundRelPath.isEmpty() || !dir.exists()) return {};
    // The relative path is returned without checking that the file exists.
    return fromFile(doc.BackgroundRelPath);
}

}  // namespace mervalo
