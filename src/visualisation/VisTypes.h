#pragma once
// Plain data behind the synoptic page: the object kinds, colour values as the visualisation
// file stores them, fonts, and the properties of gauges, shapes and labels. Widgets, the
// settings forms and the file reader/writer all exchange these structs; nothing here paints.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace mervalo {

// Values are stored in files; never renumber.
enum TObjType : int {
    otNONE = 0,
    otHBar = 1,
    otVBar = 2,
    otThermometer = 3,
    otTank = 4,
    otHMeter = 5,
    otVMeter = 6,
    ot120Meter = 7,
    ot180Meter = 8,
    ot270Meter = 9,
    otValue = 10,
    otLabel = 11,
    otShape = 12,
};

constexpr int kObjTypeCount = 13;

QString ObjTypeName(TObjType kind);
// Exact, case-sensitive names; nullopt for anything else.
std::optional<TObjType> ObjTypeFromName(const QString &name);
bool IsIndicatorKind(TObjType kind);  // otHBar .. otValue
bool IsShapeKind(TObjType kind);      // otLabel, otShape
bool IsCircularMeter(TObjType kind);  // ot120Meter, ot180Meter, ot270Meter

// ---- Colours -------------------------------------------------------------------------------
// A colour as the file stores it: 0x00BBGGRR for a plain colour, 0xFF0000nn (negative) for the
// system colour with index nn, clNone for "no colour".
using TWinColor = std::int32_t;

constexpr TWinColor clNone = 0x1FFFFFFF;
constexpr TWinColor clDefault = 0x20000000;
constexpr TWinColor kSystemColorBase = static_cast<TWinColor>(0xFF000000u);
constexpr TWinColor SystemColor(int index) { return kSystemColorBase | index; }

constexpr TWinColor clScrollBar = SystemColor(0);
constexpr TWinColor clBackground = SystemColor(1);
constexpr TWinColor clActiveCaption = SystemColor(2);
constexpr TWinColor clInactiveCaption = SystemColor(3);
constexpr TWinColor clMenu = SystemColor(4);
constexpr TWinColor clWindow = SystemColor(5);
constexpr TWinColor clWindowFrame = SystemColor(6);
constexpr TWinColor clMenuText = SystemColor(7);
constexpr TWinColor clWindowText = SystemColor(8);
constexpr TWinColor clCaptionText = SystemColor(9);
constexpr TWinColor clHighlight = SystemColor(13);
constexpr TWinColor clHighlightText = SystemColor(14);
constexpr TWinColor clBtnFace = SystemColor(15);
constexpr TWinColor clBtnShadow = SystemColor(16);
constexpr TWinColor clGrayText = SystemColor(17);
constexpr TWinColor clBtnText = SystemColor(18);
constexpr TWinColor clBtnHighlight = SystemColor(20);
constexpr TWinColor clInfoText = SystemColor(23);
constexpr TWinColor clInfoBk = SystemColor(24);

constexpr TWinColor clBlack = 0x000000;
constexpr TWinColor clWhite = 0xFFFFFF;
constexpr TWinColor clRed = 0x0000FF;
constexpr TWinColor clLime = 0x00FF00;
constexpr TWinColor clBlue = 0xFF0000;
constexpr TWinColor clYellow = 0x00FFFF;

inline bool IsSystemColor(TWinColor c) { return c < 0; }
inline int SystemColorIndex(TWinColor c) { return c & 0xFF; }

// 0xRRGGBB of a plain colour (system colours and clNone give nullopt); and back.
std::optional<std::uint32_t> WinColorToRgb(TWinColor c);
TWinColor RgbToWinColor(int r, int g, int b);

// ---- Fonts ---------------------------------------------------------------------------------
struct TVisFont {
    QString Face = QStringLiteral("Arial");
    int Size = 8;  // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Charset = 1;  // DEFAULT_CHARSET
    TWinColor Color = clWindowText;

    // "Face,Size,B,I,U,S,Charset,Color" with every quote removed from the face name,
    // e.g. "Times New Roman,16,,I,,,1,0".
    QString ToString() const;
    // Needs the eight parts with numeric size, charset and colour; nullopt otherwise.
    static std::optional<TVisFont> FromString(const QString &text);

    bool operator==(const TVisFont &) const = default;
};

TVisFont MakeVisFont(const QString &face, int size, bool bold, bool italic = false,
                     TWinColor color = clWindowText);

// ---- Gauges --------------------------------------------------------------------------------
// Option bits of a gauge: which texts it shows.
enum TGaugeOption : unsigned {
    goShowValue = 1u << 0,
    goShowName1 = 1u << 1,
    goShowUnit = 1u << 2,
};

// Stored as numbers in files; never renumber.
enum TTankStyle : int {
    tsHorizontal = 0,
    tsVertical = 1,
    tsEllipse = 2,
    tsRoundRect = 3,
    tsCrater = 4,
    tsRectangle = 5,
};
constexpr int kTankStyleCount = 6;

enum TBevelStyle : int { bsNone = 0, bsLowered = 1, bsRaised = 2 };

struct TBevel {
    TBevelStyle Style = bsNone;
    int Width = 0;    // frame line width
    int Spacing = 0;  // gap between frame and content
    TWinColor Color = clBtnFace;
    // Surface gradient; clNone for a plain surface.
    TWinColor GradientFrom = clNone;
    TWinColor GradientTo = clNone;

    bool operator==(const TBevel &) const = default;
};

// Band of the 0..1000 sector scale and its colour.
struct TSector {
    int From = 0;
    int To = 0;
    TWinColor Color = clNone;

    bool operator==(const TSector &) const = default;
};

constexpr int kSectorScale = 1000;
constexpr int kArrowShapeCount = 8;

// What the gauge has to show: nothing yet ("---"), a value, or a reading without a usable
// value ("???", as the current-values table shows it).
enum TReading : int { rdNone = 0, rdValid = 1, rdInvalid = 2 };

// Every property any indicator kind keeps or the visualisation file stores. Kinds ignore what
// they do not draw, so a change of kind keeps the common part.
struct TGaugeProps {
    TObjType Kind = otNONE;

    // Signal
    QString SignalName = QStringLiteral("Device");
    QString Unit;
    QString ValueFormat = QStringLiteral("##0.00");
    double ScaleFrom = 0;
    double ScaleTo = 100;
    double LowerLimit = 0;
    double UpperLimit = 100;
    std::array<TSector, 3> Sectors{{{0, 200, 0xFF8000}, {200, 800, 65280}, {800, 1000, clRed}}};

    // Live value and the recorded extremes since the last reset
    TReading Reading = rdNone;
    double Value = 0;
    double MinValue = 0;
    double MaxValue = 0;

    unsigned Options = goShowValue | goShowName1 | goShowUnit;
    bool ShowHints = true;

    // Texts: name/label, value, scale, unit
    TVisFont LabelFont = MakeVisFont(QStringLiteral("Arial"), 7, true);
    TVisFont ValueFont = MakeVisFont(QStringLiteral("Arial"), 8, false);
    TVisFont ScaleFont = MakeVisFont(QStringLiteral("Arial"), 8, false);
    TVisFont UnitFont = MakeVisFont(QStringLiteral("Arial"), 8, false);

    // Colours. Bars, thermometer, vertical meter: Color/BkColor are the value text and box,
    // BarColor/BarBkColor the bar (or scale); the forms keep each pair equal. Tank: BarColor is
    // the tank, BarBkColor its background.
    TWinColor ValueColor = clBlack;
    TWinColor ValueBkColor = clWhite;
    TWinColor BarColor = clLime;
    TWinColor BarBkColor = clWhite;
    TWinColor PointerColor = clYellow;  // meter pointer and circular meter arrow

    // Geometry
    int Width = 100;  // control size
    int Height = 100;
    int MinWidth = 0;  // bar minimum width (horizontal bar, thermometer)
    int MinHeight = 0;  // bar minimum height (vertical bar, thermometer)
    int Steps = 5;
    int Substeps = 2;
    bool ScaleLine = true;  // circular meters: draw the arc of the scale
    TTankStyle TankStyle = tsVertical;
    int CraterWidth = 10;
    int ArrowShape = 0;  // 0..7

    TBevel ValueBevel;
    TBevel InnerBevel;
    TBevel OuterBevel;

    bool Has(TGaugeOption option) const { return (Options & option) != 0; }
    void Set(TGaugeOption option, bool on) { Options = on ? (Options | option) : (Options & ~unsigned(option)); }

    // A freshly created gauge of the kind, before any channel is bound.
    static TGaugeProps Defaults(TObjType kind);

    bool operator==(const TGaugeProps &) const = default;
};

// Size of a newly created gauge of the kind.
int DefaultGaugeWidth(TObjType kind);
int DefaultGaugeHeight(TObjType kind);

// ---- Shapes and labels ---------------------------------------------------------------------
enum TPenStyle : int { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
constexpr int kPenStyleCount = 7;
QString PenStyleName(TPenStyle style);
std::optional<TPenStyle> PenStyleFromName(const QString &name);

enum TShapeType : int {
    stRectangle,
    stSquare,
    stRoundRect,
    stRoundSquare,
    stEllipse,
    stCircle,
    stTriangle,
    stStar,
    stLine,
};
constexpr int kShapeTypeCount = 9;
QString ShapeTypeName(TShapeType shape);
std::optional<TShapeType> ShapeTypeFromName(const QString &name);

struct TShapeProps {
    TPenStyle PenStyle = psSolid;
    int LineWidth = 1;
    TWinColor FrameColor = clBlack;
    TWinColor Color = clNone;   // fill
    TWinColor Color2 = clNone;  // second fill colour (gradient end)
    double Angle = 0;           // rotation in degrees, counter-clockwise
    TShapeType Shape = stRectangle;
    int Rounding = 30;
    bool AutoSize = true;
    int Width = 65;
    int Height = 65;

    bool operator==(const TShapeProps &) const = default;
};

struct TLabelProps {
    QString Caption = QStringLiteral("Label");
    TVisFont Font = MakeVisFont(QStringLiteral("Times New Roman"), 16, false, true, clBlack);
    bool Transparent = true;

    bool operator==(const TLabelProps &) const = default;
};

}  // namespace mervalo
