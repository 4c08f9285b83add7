/*
 * Converts the file's colours and fonts to Qt types and back. System colours are looked up in the
 * application palette on every call, so they follow the current theme, while plain colours go
 * through the RGB helpers of the colour type. Fonts carry face, size and the four style flags
 * across; whatever a QFont lacks is kept from a base font.
 */
#include "visualisation/ui/VisColor.h"

#include <QApplication>
#include <QPalette>

namespace mervalo {

namespace {

// Maps a system colour index to a palette role. Indices with no case of their own, such as 10 to
// 12, 19 or anything above 24, fall back to the window colour.
QColor SystemQColor(int index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 0: return pal.color(QPalette::Mid);            // scroll bar
    case 1: return pal.color(QPalette::Window);         // desktop
    case 2: return pal.color(QPalette::Highlight);      // active caption
    case 3: return pal.color(QPalette::Mid);            // inactive caption
    case 4: return pal.color(QPalette::Window);         // menu
    case 5: return pal.color(QPalette::Base);           // window
    case 6: return pal.color(QPalette::Shadow);         // window frame
    case 7: return pal.color(QPalette::WindowText);     // menu text
    case 8: return pal.color(QPalette::Text);           // window text
    case 9: return pal.color(QPalette::HighlightedText);  // caption text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);        // button face
    case 16: return pal.color(QPalette::Dark);          // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 20: return pal.color(QPalette::Light);         // button highlight
    case 21: return pal.color(QPalette::Shadow);
    case 22: return pal.color(QPalette::Midlight);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Window);
    }
}

}  // namespace

// The checks run in order: clNone first, then system colours, and only then the RGB conversion. A
// value for which WinColorToRgb yields nothing gives an invalid colour.
QColor WinColorToQColor(TWinColor c) {
    if (c == clNone)
        return {};
    if (IsSystemColor(c))
        return SystemQColor(SystemColorIndex(c));
    if (const auto rgb = WinColorToRgb(c))
        return QColor::fromRgb(static_cast<QRgb>(*rgb));
    return {};  // clDefault and other special values draw nothing of their own
}

// Any alpha above zero is dropped, so a half-transparent colour is stored as its opaque RGB.
TWinColor QColorToWinColor(const QColor &c) {
    if (!c.isValid() || c.alpha() == 0)
        return clNone;
    return RgbToWinColor(c.red(), c.green(), c.blue());
}

QFont VisFontToQFont(const TVisFont &font) {
    QFont f(font.Face);
    // A size of zero or below gives 8 points.
    f.setPointSize(font.Size > 0 ? font.Size : 8);
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setStrikeOut(font.StrikeOut);
    return f;
}

TVisFont QFontToVisFont(const QFont &font, const TVisFont &base) {
    TVisFont f = base;
    f.Face = font.family();
    // pointSize() is -1 for a font sized in pixels; the base size is kept then.
    f.Size = font.pointSize() > 0 ? font.pointSize() : base.Size;
    f.Bold = font.bold();
    f.Italic = font.italic();
    f.Underline = font.underline();
    f.StrikeOut = font.strikeOut();
    return f;
}

}  // namespace mervalo
