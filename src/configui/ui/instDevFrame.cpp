/*
 * Shows a unit list as a two-level tree: one node per unit, with the child nodes that UnitChildren
 * gives for it. Each node carries its object's pointer under kObjectRole. Fill matches nodes to
 * objects by that pointer: it keeps nodes of objects still present, inserts nodes for new ones and
 * deletes the rest, so kept nodes hold their expansion and current state. UpdateSelection turns
 * the current node back into the selected unit and child through SelectionOf. A right-button press
 * on the viewport moves the current node before the popup menu is requested.
 */
#include "configui/ui/instDevFrame.h"

#include "common/Translate.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "pickers/ui/ItemPointer.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mervalo {

namespace {

constexpr int kObjectRole = Qt::UserRole + 1;

void SetObject(QTreeWidgetItem *node, const void *object) { node->setData(0, kObjectRole, PointerData(object)); }

void Dress(QTreeWidgetItem *node, const QString &text, bool grey) {
    // The text is set only when it differs from the current text.
    if (node->text(0) != text) node->setText(0, text);
    // A disabled channel is drawn grey.
    node->setForeground(0, grey ? QBrush(QColor(128, 128, 128)) : QBrush());
}

}  // namespace

TinstDevFr::TinstDevFr(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    InstalledDevLabel = new QLabel(Translate("Installed devices"), this);
    InstalledDevLabel->setAlignment(Qt::AlignCenter);
    InstalledDevLabel->setAutoFillBackground(true);
    InstalledDevLabel->setForegroundRole(QPalette::HighlightedText);
    InstalledDevLabel->setBackgroundRole(QPalette::Highlight);
    layout->addWidget(InstalledDevLabel);
    TreeView = new QTreeWidget(this);
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    // Names are never edited in place here.
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter watches the viewport, which is the widget that receives the mouse presses.
    TreeView->viewport()->installEventFilter(this);
    layout->addWidget(TreeView, 1);
}

void *TinstDevFr::ObjectOf(const QTreeWidgetItem *node) {
    // A null node gives null, so callers can pass a missing parent or current item.
    return node ? PointerFrom(node->data(0, kObjectRole)) : nullptr;
}

void TinstDevFr::FillChildren(QTreeWidgetItem *node, const TUnitV4 &unit) {
    const std::vector<TDevTreeChild> children = UnitChildren(unit);
    int i = 0;
    for (const TDevTreeChild &c : children) {
        // Compares the wanted children with the existing nodes at the same index i. Example: with
        // nodes A B C and wanted A C, at i=1 B mismatches and C is found at 2, so B is deleted and
        // C is kept.
        QTreeWidgetItem *child = i < node->childCount() ? node->child(i) : nullptr;
        if (child && ObjectOf(child) != c.Object) {
            // Replaced, unless the object sits further down; then the nodes between go.
            int found = -1;
            for (int k = i + 1; k < node->childCount(); ++k)
                if (ObjectOf(node->child(k)) == c.Object) found = k;
            if (found < 0) {
                child = new QTreeWidgetItem;
                node->insertChild(i, child);
                SetObject(child, c.Object);
            } else {
                // Taking index i repeatedly removes nodes i to found-1, after which the found node
                // sits at i.
                for (int k = i; k < found; ++k) delete node->takeChild(i);
                child = node->child(i);
            }
        } else if (!child) {
            child = new QTreeWidgetItem(node);
            SetObject(child, c.Object);
        }
        Dress(child, c.Text, c.Grey);
        ++i;
    }
    while (node->childCount() > i) delete node->takeChild(i);
}

void TinstDevFr::Fill(TUnitListV4 *units) {
    Units = units;
    int at = 0;
    // cursor -1 makes NextUnit start at the first unit. at is the next top-level position to
    // match.
    int cursor = -1;
    // Painting is paused for the whole merge and resumed at the end.
    TreeView->setUpdatesEnabled(false);
    while (TUnitV4 *unit = units ? units->NextUnit(cursor, false) : nullptr) {
        // Nodes of other objects before this unit's node go; a unit without a node gets one.
        QTreeWidgetItem *node = nullptr;
        while (at < TreeView->topLevelItemCount()) {
            QTreeWidgetItem *candidate = TreeView->topLevelItem(at);
            if (ObjectOf(candidate) == unit) {
                node = candidate;
                break;
            }
            bool later = false;
            // Looks ahead from a copy of the cursor. A candidate whose unit comes later stays, and
            // the current unit gets a new node before it. Any other candidate is deleted.
            int c2 = cursor;
            while (TUnitV4 *rest = units->NextUnit(c2, false))
                if (ObjectOf(candidate) == rest) later = true;
            if (later) break;
            delete TreeView->takeTopLevelItem(at);
        }
        if (!node) {
            node = new QTreeWidgetItem;
            TreeView->insertTopLevelItem(at, node);
            SetObject(node, unit);
        }
        // Unit nodes are never drawn grey.
        Dress(node, unit->Name, false);
        FillChildren(node, *unit);
        ++at;
    }
    while (TreeView->topLevelItemCount() > at) delete TreeView->takeTopLevelItem(at);
    TreeView->setUpdatesEnabled(true);
}

void TinstDevFr::UpdateSelection() {
    QTreeWidgetItem *node = TreeView->currentItem();
    if (!node) return;
    // A node with a parent is a child under its unit. A top-level node is the unit itself and has
    // no child object.
    QTreeWidgetItem *unitNode = node->parent() ? node->parent() : node;
    const TDevSelection s = SelectionOf(static_cast<TUnitV4 *>(ObjectOf(unitNode)),
                                        node->parent() ? ObjectOf(node) : nullptr);
    SelUnit = s.Unit;
    SelInput = s.Input;
    SelOutput = s.Output;
    SelAlarmUnit = s.AlarmUnit;
}

bool TinstDevFr::eventFilter(QObject *watched, QEvent *event) {
    // A right-button press selects the node under the mouse before the menu opens.
    if (watched == TreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            if (QTreeWidgetItem *node = TreeView->itemAt(mouse->position().toPoint())) TreeView->setCurrentItem(node);
    }
    // The event is never consumed, so the tree still handles the press itself.
    return QFrame::eventFilter(watched, event);
}

}  // namespace mervalo
