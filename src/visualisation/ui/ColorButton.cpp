/*
 * Every menu entry goes through Pick, which stores the value, redraws the swatch icon and emits
 * ColorChanged only when the value differs. SetColor does the same without the signal. Other
 * Colors opens a colour dialog at the current colour, or at white when that has no QColor form,
 * and cancelling the dialog changes nothing.
 */
#include "visualisation/ui/ColorButton.h"

#include "common/Translate.h"
#include "visualisation/ui/VisColor.h"

#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace mervalo {

namespace {

// Stored in 0x00BBGGRR order, so 0x0000FF is red and 0xFF0000 is blue.
constexpr std::array<TWinColor, 16> kCommon{
    0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x0000FF, 0x008080, 0x00FFFF,
    0x008000, 0x00FF00, 0x808000, 0xFFFF00, 0x800000, 0xFF0000, 0x800080, 0xFF00FF,
};

// A 16×12 swatch with a black frame. A value with no valid QColor shows as an empty box crossed by
// a diagonal.
QIcon Swatch(TWinColor c) {
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor q = WinColorToQColor(c);
    p.setPen(Qt::black);
    if (q.isValid()) {
        p.setBrush(q);
        p.drawRect(0, 0, 15, 11);
    } else {  // no colour: a crossed box
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, 15, 11);
        p.drawLine(0, 0, 15, 11);
    }
    return QIcon(pm);
}

}  // namespace

TColorButton::TColorButton(const QString &text, TWinColor automatic, QWidget *parent)
    : QToolButton(parent), FAutomatic(automatic) {
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(this);
    menu->addAction(Swatch(clNone), Translate("No Color"), this, [this] { Pick(clNone); });
    menu->addAction(Swatch(FAutomatic), Translate("Automatic"), this, [this] { Pick(FAutomatic); });
    menu->addSeparator();
    for (const TWinColor c : kCommon)
        menu->addAction(Swatch(c), QString(), this, [this, c] { Pick(c); });
    menu->addSeparator();
    menu->addAction(Translate("Other Colors..."), this, [this] { PickOther(); });
    setMenu(menu);
    UpdateIcon();
}

void TColorButton::SetColor(TWinColor color) {
    FColor = color;
    UpdateIcon();
}

void TColorButton::Pick(TWinColor color) {
    // Compared before SetColor overwrites FColor.
    const bool changed = color != FColor;
    SetColor(color);
    if (changed)
        emit ColorChanged(color);
}

void TColorButton::PickOther() {
    const QColor start = WinColorToQColor(FColor);
    const QColor chosen = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this);
    if (chosen.isValid())
        Pick(QColorToWinColor(chosen));
}

void TColorButton::UpdateIcon() { setIcon(Swatch(FColor)); }

}  // namespace mervalo
