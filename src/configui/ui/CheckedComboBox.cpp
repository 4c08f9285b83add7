/*
 * A combo box whose items carry check states in a QStandardItemModel it owns. Clicks and keys in
 * the popup are caught by an event filter and toggle items instead of choosing one. SetChecked is
 * the one place a state is changed from the popup, and it repaints and emits CheckedChanged only
 * on a real change. The closed box paints Text(), the quoted checked texts, in place of the
 * current item.
 */
#include "configui/ui/CheckedComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStringList>
#include <QStylePainter>

namespace mervalo {

TCheckedComboBox::TCheckedComboBox(QWidget *parent) : QComboBox(parent) {
    setModel(new QStandardItemModel(this));
    // Both objects are filtered because mouse releases arrive at the viewport while key presses
    // arrive at the view; eventFilter tests each as the watched object.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
}

void TCheckedComboBox::AddItem(const QString &text, bool checked) {
    auto *item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    static_cast<QStandardItemModel *>(model())->appendRow(item);
}

bool TCheckedComboBox::Checked(int index) const {
    return model()->index(index, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckedComboBox::SetChecked(int index, bool on) {
    // Out-of-range indexes and a state that already matches do nothing, so CheckedChanged fires
    // once per real change.
    if (index < 0 || index >= count() || Checked(index) == on) return;
    model()->setData(model()->index(index, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    update();
    emit CheckedChanged();
}

QString TCheckedComboBox::Text() const {
    QStringList parts;
    for (int i = 0; i < count(); ++i)
        if (Checked(i)) parts << QLatin1Char('"') + itemText(i) + QLatin1Char('"');
    return parts.join(QLatin1Char(','));
}

bool TCheckedComboBox::eventFilter(QObject *watched, QEvent *event) {
    // The list stays open while items are toggled; Escape or a click outside closes it.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex idx = view()->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (idx.isValid()) SetChecked(idx.row(), !Checked(idx.row()));
        // Returning true eats the release, so QComboBox does not take it as picking an item and
        // closing the popup; a release over empty space is eaten too.
        return true;
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex idx = view()->currentIndex();
            if (idx.isValid()) SetChecked(idx.row(), !Checked(idx.row()));
            return true;
        }
    }
    // Other keys fall through, so Escape still closes the list and the arrow keys still move the
    // current row.
    return QComboBox::eventFilter(watched, event);
}

void TCheckedComboBox::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The label shows the checked texts rather than the current item's text, and no icon is drawn.
    opt.currentText = Text();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace mervalo
