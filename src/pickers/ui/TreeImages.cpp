/*
 * Draws the 16-pixel icons of the channel list and group tree on demand and keeps each one for
 * reuse. Indexes 14 and 15 give a small gauge, open or filled. Any other index gives a line sample
 * in the series colour of index minus 1.
 */
#include "pickers/ui/TreeImages.h"

#include "chart/ChartGen.h"
#include "pickers/ChannelListItems.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace mervalo {

namespace {

constexpr int kSize = 16;

// Red sits in the lowest byte, then green, then blue: 0x0000FF gives pure red.
QColor FromColourRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QPixmap Draw(int index) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == kImageChannel || index == kImageSelectedGroup) {
        // A small gauge: a rounded box with a needle; the selected group's box is filled.
        const bool selected = index == kImageSelectedGroup;
        p.setPen(QPen(QColor(40, 70, 120), 1.2));
        p.setBrush(selected ? QColor(255, 200, 40) : QColor(225, 235, 250));
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.setPen(QPen(QColor(180, 30, 30), 1.6));
        p.drawLine(QPointF(8, 11), QPointF(12, 5.5));
    } else {
        // A member: a line sample in its series colour.
        const QColor c = FromColourRef(SeriesColour(index - 1));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        p.setPen(QPen(c.darker(140), 1));
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    }
    return pm;
}

}  // namespace

QIcon TreeImage(int index) {
    // A function-local static, so each index is drawn once and the same icon is handed out for the
    // rest of the program.
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.insert(index, QIcon(Draw(index)));
    return *it;
}

}  // namespace mervalo
