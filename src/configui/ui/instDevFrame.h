#pragma once
// The tree of installed (or found) units: each unit with its input channels, output channels and
// alarm outputs. A refill merges the tree with the list, so nodes of objects still there keep
// their place, selection and expansion.

#include "configui/DevTreeItems.h"

#include <QFrame>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace mervalo {

class TUnitListV4;

class TinstDevFr : public QFrame {
    Q_OBJECT
public:
    explicit TinstDevFr(QWidget *parent = nullptr);

    void Fill(TUnitListV4 *units);
    // Takes the selected node into SelUnit, SelInput, SelOutput, SelAlarmUnit.
    void UpdateSelection();
    // The object a node carries.
    static void *ObjectOf(const QTreeWidgetItem *node);

    TUnitListV4 *Units = nullptr;
    TUnitV4 *SelUnit = nullptr;
    TInUnitV4 *SelInput = nullptr;
    TOutUnitV4 *SelOutput = nullptr;
    TAlarmUnitV4 *SelAlarmUnit = nullptr;

    QLabel *InstalledDevLabel = nullptr;
    QTreeWidget *TreeView = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillChildren(QTreeWidgetItem *node, const TUnitV4 &unit);
};

}  // namespace mervalo
