#pragma once
// Typing into a settings tree as the operator does: a click on the value opens its editor, the
// whole value is selected and typed over, and Return leaves the editor.

#include "configui/PropTreeModel.h"
#include "configui/ui/propEditFrame.h"
#include "support/GuiWait.h"

#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace mervalo::test {

inline void TypeIntoSetting(TpropEditFr *edit, int category, int row, const QString &text) {
    QTreeView *tree = edit->VST;
    const QModelIndex index = edit->Model()->ValueIndex(category, row);
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    ASSERT_TRUE(PumpUntil([&] { return edit->ActiveEditor() != nullptr; }, 10000));
    QWidget *editor = edit->ActiveEditor();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

}  // namespace mervalo::test
