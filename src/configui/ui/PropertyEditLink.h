#pragma once
// The in-place editors of the property tree: one editor control per kind of setting, placed
// over the value cell. Reports every change made in an editor, passes Enter/Up/Down on to the
// tree as row moves, and writes the edited text (and a checked list's choices) back on close.

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

namespace mervalo {

class TpropTreeModel;

class TPropertyEditLink : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPropertyEditLink(TpropTreeModel *model, QObject *parent = nullptr);

    // Called for every change the operator makes in an open editor.
    std::function<void()> OnEditorChanged;
    // Called after the editor closed on Enter (+1), Up (-1) or Down (+1).
    std::function<void(int)> OnMoveRow;

    QWidget *Editor() const { return editor_; }
    QModelIndex EditedIndex() const { return editedIndex_; }
    // Closes the open editor, taking its text or not.
    void EndEdit(bool accept);

    // The text an editor gives back when the edit ends.
    static QString EditorText(const QWidget *editor);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *Build(int kind, const QString &value, QWidget *parent, const QModelIndex &index) const;
    void Changed() const;

    TpropTreeModel *model_;
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editedIndex_;
};

}  // namespace mervalo
