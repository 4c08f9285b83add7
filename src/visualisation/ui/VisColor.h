#pragma once
// Colour values and fonts of the visualisation file turned into Qt's and back. System colours
// follow the application palette, so a gauge drawn with "window text" matches the theme.

#include "visualisation/VisTypes.h"

#include <QColor>
#include <QFont>

namespace mervalo {

// clNone gives an invalid QColor (nothing drawn); a system colour its palette colour.
QColor WinColorToQColor(TWinColor c);
// An invalid or fully transparent colour gives clNone.
TWinColor QColorToWinColor(const QColor &c);

QFont VisFontToQFont(const TVisFont &font);
// Charset and colour are not part of a QFont: they come from base.
TVisFont QFontToVisFont(const QFont &font, const TVisFont &base = {});

}  // namespace mervalo
