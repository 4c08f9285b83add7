/*
 * Owns its items. Arrange places each visible item at its size hint from left to right, wraps to a
 * new row where the item would pass the right edge, and returns the height it used. heightForWidth
 * runs it only to measure, and setGeometry runs it to move the items. sizeHint assumes a single
 * row, and minimumSize is the largest single item.
 */
#include "visualisation/ui/BarFlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace mervalo {

TBarFlowLayout::TBarFlowLayout(QWidget *parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// takeAt returns null once the list is empty, which ends the loop.
TBarFlowLayout::~TBarFlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void TBarFlowLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *TBarFlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int TBarFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), true); }

void TBarFlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, false);
}

QSize TBarFlowLayout::sizeHint() const {
    // One row when there is room for it.
    int width = 0, height = 0;
    for (const QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        width += s.width() + (width > 0 ? spacing() : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize TBarFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int TBarFlowLayout::Arrange(const QRect &rect, bool measureOnly) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        QSize s = item->sizeHint();
        // The x > area.x() test stops an item wider than the row from leaving an empty row before
        // it. With spacing 4, a 300 px area and three 120 px items, x runs 0, 124, 248. Since 248
        // + 120 passes 300, the third item starts a new row.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        // The width is cut to the row width, but never below the item's minimum width.
        s.setWidth(std::min(s.width(), std::max(area.width(), item->minimumSize().width())));
        if (!measureOnly) item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + spacing();
        rowHeight = std::max(rowHeight, s.height());
    }
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace mervalo
