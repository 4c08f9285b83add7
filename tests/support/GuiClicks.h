#pragma once
// Mouse clicks as the operator makes them: at the middle of what is shown for the widget, the
// tab or the tree item.

#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace mervalo::test {

inline void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

inline void ClickTab(QTabWidget *tabs, QWidget *page) {
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
}

inline void ClickItem(QTreeWidget *tree, QTreeWidgetItem *item) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

}  // namespace mervalo::test
