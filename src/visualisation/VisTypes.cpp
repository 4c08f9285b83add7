/*
 * Provides the text names of object kinds, pen styles and shape types, the checks of which kinds
 * are indicators or shapes, and the conversion between a colour's stored byte order and RGB. It
 * also gives the comma-separated text form of a font and each gauge kind's default properties and
 * size. Each name table is indexed by enum value, so LookUp and NameAt convert both ways by
 * position.
 */
#include "visualisation/VisTypes.h"

#include <QStringList>

namespace mervalo {

namespace {

// A name's index is its TObjType value, so the order must follow the enum. More names than
// kObjTypeCount fails to compile.
constexpr std::array<const char *, kObjTypeCount> kObjTypeNames{
    "otNONE",   "otHBar",     "otVBar",     "otThermometer", "otTank",  "otHMeter", "otVMeter",
    "ot120Meter", "ot180Meter", "ot270Meter", "otValue",       "otLabel", "otShape",
};

constexpr std::array<const char *, kPenStyleCount> kPenStyleNames{
    "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame",
};

constexpr std::array<const char *, kShapeTypeCount> kShapeTypeNames{
    "stRectangle", "stSquare",   "stRoundRect", "stRoundSquare", "stEllipse",
    "stCircle",    "stTriangle", "stStar",      "stLine",
};

// Exact, case-sensitive match returning the first index found; callers trim the text where the
// file may hold spaces.
template <typename Enum, std::size_t N>
std::optional<Enum> LookUp(const std::array<const char *, N> &names, const QString &name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    return std::nullopt;
}

template <std::size_t N>
QString NameAt(const std::array<const char *, N> &names, int index) {
    // An out-of-range value gives an empty name, which LookUp does not map back to any enumerator.
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return {};
    return QLatin1String(names[static_cast<std::size_t>(index)]);
}

// Leading and trailing spaces are allowed; on failure out keeps its previous value.
bool ToInt(const QString &text, int &out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        out = v;
    return ok;
}

// The meters' two bevels: a lowered, shaded face inside a raised rim.
void SetMeterBevels(TGaugeProps &p) {
    p.InnerBevel = {bsLowered, 0, 2, clBtnFace, 0xFFFFFF, 14215660};
    p.OuterBevel = {bsRaised, 1, 3, clBtnFace, clNone, clNone};
}

}  // namespace

QString ObjTypeName(TObjType kind) { return NameAt(kObjTypeNames, kind); }

std::optional<TObjType> ObjTypeFromName(const QString &name) { return LookUp<TObjType>(kObjTypeNames, name); }

// Relies on the indicator kinds lying contiguously from otHBar to otValue in the enum, as the name
// table orders them.
bool IsIndicatorKind(TObjType kind) { return kind >= otHBar && kind <= otValue; }
bool IsShapeKind(TObjType kind) { return kind == otLabel || kind == otShape; }
bool IsCircularMeter(TObjType kind) { return kind == ot120Meter || kind == ot180Meter || kind == ot270Meter; }

std::optional<std::uint32_t> WinColorToRgb(TWinColor c) {
    // A negative value or any bit set in the top byte gives no RGB.
    if (c < 0 || (static_cast<std::uint32_t>(c) & 0xFF000000u) != 0)
        return std::nullopt;
    const auto v = static_cast<std::uint32_t>(c);
    // The stored form keeps red in the low byte; for example, 0x800000 gives r=0, g=0, b=0x80,
    // hence RGB 0x000080.
    const std::uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

TWinColor RgbToWinColor(int r, int g, int b) {
    // Inverse of WinColorToRgb. Each component is masked to 8 bits, so r=300 is stored as 44.
    return static_cast<TWinColor>((static_cast<std::uint32_t>(b & 0xFF) << 16) |
                                  (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(r & 0xFF));
}

QString TVisFont::ToString() const {
    QString face = Face;
    // Quotes are stripped from the face.
    face.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    // Always eight parts, with each flag either its letter or empty; for example, Arial 9 bold
    // gives "Arial,9,B,,,," followed by the charset and colour.
    QStringList parts{face,
                      QString::number(Size),
                      Bold ? QStringLiteral("B") : QString(),
                      Italic ? QStringLiteral("I") : QString(),
                      Underline ? QStringLiteral("U") : QString(),
                      StrikeOut ? QStringLiteral("S") : QString(),
                      QString::number(Charset),
                      QString::number(Color)};
    return parts.join(QLatin1Char(','));
}

std::optional<TVisFont> TVisFont::FromString(const QString &text) {
    QStringList parts = text.split(QLatin1Char(','));
    // Fewer than eight parts means the text is not a font.
    if (parts.size() < 8)
        return std::nullopt;
    // A face name never holds a comma when we write it, but keep one that does in one piece.
    while (parts.size() > 8) {
        parts[0] += QLatin1Char(',') + parts[1];
        parts.removeAt(1);
    }
    TVisFont f;
    f.Face = parts[0].trimmed();
    // Size, charset and colour must be integers; the flags are lenient, and anything but their
    // letter, in either case, is false.
    if (!ToInt(parts[1], f.Size) || !ToInt(parts[6], f.Charset) || !ToInt(parts[7], f.Color))
        return std::nullopt;
    auto flag = [](const QString &part, QChar letter) { return part.trimmed().compare(QString(letter), Qt::CaseInsensitive) == 0; };
    f.Bold = flag(parts[2], QLatin1Char('B'));
    f.Italic = flag(parts[3], QLatin1Char('I'));
    f.Underline = flag(parts[4], QLatin1Char('U'));
    f.StrikeOut = flag(parts[5], QLatin1Char('S'));
    return f;
}

TVisFont MakeVisFont(const QString &face, int size, bool bold, bool italic, TWinColor color) {
    TVisFont f;
    f.Face = face;
    f.Size = size;
    f.Bold = bold;
    f.Italic = italic;
    f.Color = color;
    return f;
}

// Sets the shared colours first and then overrides them per kind. The thermometer and tank rely on
// that order to replace the navy/white pair.
TGaugeProps TGaugeProps::Defaults(TObjType kind) {
    TGaugeProps p;
    p.Kind = kind;
    p.Width = DefaultGaugeWidth(kind);
    p.Height = DefaultGaugeHeight(kind);
    const TVisFont arial9Bold = MakeVisFont(QStringLiteral("Arial"), 9, true);
    constexpr TWinColor navy = 0x800000;
    constexpr TWinColor silver = 0xC0C0C0;
    p.ValueColor = p.BarColor = navy;
    p.ValueBkColor = p.BarBkColor = clWhite;
    switch (kind) {
    case otHBar:
    case otVBar:
    case otValue:
        p.ValueFont = arial9Bold;
        p.ValueBevel = {bsLowered, 1, 0, clBtnFace, clNone, clNone};
        break;
    case otThermometer:
        p.ValueFont = arial9Bold;
        p.ValueBevel = {bsRaised, 1, 0, clBtnFace, clNone, clNone};
        p.MinWidth = 4;
        p.ScaleFont.Bold = true;
        p.BarColor = p.ValueColor = clRed;
        break;
    case otTank:
        p.LabelFont.Size = 8;  // the tank keeps its own size
        p.LabelFont.Color = 0xFFFFFF;
        p.UnitFont.Color = 0;
        p.ValueBevel = {bsRaised, 1, 0, 0, clNone, clNone};
        p.BarColor = 4378879;
        p.BarBkColor = silver;
        p.ValueColor = clBlack;
        p.ValueBkColor = clWhite;
        break;
    case otHMeter:
    case otVMeter:
        p.LabelFont.Color = clWindowText;
        SetMeterBevels(p);
        p.PointerColor = 0xFFFF;
        p.ScaleFont = MakeVisFont(QStringLiteral("Arial"), 11, true);
        if (kind == otHMeter) {
            p.UnitFont = MakeVisFont(QStringLiteral("Arial"), 11, true);
        } else {
            p.ValueFont = arial9Bold;
            p.ValueBevel = {bsLowered, 1, 0, clBtnFace, clNone, clNone};
        }
        break;
    case ot120Meter:
    case ot180Meter:
    case ot270Meter:
        p.LabelFont.Color = clWindowText;
        SetMeterBevels(p);
        p.PointerColor = 0xFFFF;
        p.ArrowShape = 1;
        p.ScaleLine = false;
        p.ScaleFont = MakeVisFont(QStringLiteral("Arial"), 8, true);
        // The 270 meter gets 10 steps with 5 substeps each, and the other circular meters 5 with
        // 2.
        p.Steps = kind == ot270Meter ? 10 : 5;
        p.Substeps = kind == ot270Meter ? 5 : 2;
        break;
    default:
        break;
    }
    return p;
}

// Label, shape and otNONE fall to the 100 default, here and in DefaultGaugeHeight.
int DefaultGaugeWidth(TObjType kind) {
    switch (kind) {
    case otHBar: return 200;
    case otVBar: return 70;
    case otThermometer: return 80;
    case otTank: return 100;
    case otHMeter: return 220;
    case otVMeter: return 110;
    case ot120Meter: return 180;
    case ot180Meter: return 200;
    case ot270Meter: return 180;
    case otValue: return 120;
    default: return 100;
    }
}

int DefaultGaugeHeight(TObjType kind) {
    switch (kind) {
    case otHBar: return 70;
    case otVBar: return 200;
    case otThermometer: return 220;
    case otTank: return 150;
    case otHMeter: return 120;
    case otVMeter: return 220;
    case ot120Meter: return 140;
    case ot180Meter: return 140;
    case ot270Meter: return 190;
    case otValue: return 50;
    default: return 100;
    }
}

QString PenStyleName(TPenStyle style) { return NameAt(kPenStyleNames, style); }
std::optional<TPenStyle> PenStyleFromName(const QString &name) { return LookUp<TPenStyle>(kPenStyleNames, name); }

QString ShapeTypeName(TShapeType shape) { return NameAt(kShapeTypeNames, shape); }
std::optional<TShapeType> ShapeTypeFromName(const QString &name) { return LookUp<TShapeType>(kShapeTypeNames, name); }

}  // namespace mervalo
