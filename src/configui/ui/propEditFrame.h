#pragma once
// A two-column tree of settings (name, value) grouped in categories, edited in place. The host
// fills Categories (after Clear), calls Rebuild, allows editing according to its own mode,
// reads the edited values back from Categories when it applies, and learns of changes through
// OnModified. GUI thread only.

#include "configui/PropTree.h"

#include <QFrame>
#include <functional>

class QTreeView;

namespace mervalo {

class TpropTreeModel;
class TPropertyEditLink;

class TpropEditFr : public QFrame {
    Q_OBJECT
public:
    explicit TpropEditFr(QWidget *parent = nullptr);
    ~TpropEditFr() override;

    void InitTexts();
    void Clear();
    void Rebuild();
    void SetEditingAllowed(bool on);  // also drops an open edit without taking its text
    void FinishEditing();             // takes an open edit, clears Modified

    // Selects the setting row, which opens its editor when editing is allowed.
    void SelectSetting(int category, int row);
    // The open in-place editor, or none.
    QWidget *ActiveEditor() const;
    TpropTreeModel *Model() const { return model_; }
    TPropertyEditLink *EditLink() const { return link_; }

    QTreeView *VST = nullptr;
    bool EditingAllowed = false;
    TarrayRootLevel Categories;
    bool Modified = false;
    std::function<void(bool)> OnModified;

private:
    void VSTChange(const QModelIndex &current);
    void OpenEditor(const QPersistentModelIndex &row);
    void MoveRow(int delta);
    void SetModified();

    TpropTreeModel *model_ = nullptr;
    TPropertyEditLink *link_ = nullptr;
    bool rebuilding_ = false;
};

}  // namespace mervalo
