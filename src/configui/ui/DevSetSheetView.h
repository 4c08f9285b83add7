#pragma once
// Shows a property sheet of the channel settings page: one branch per category, a row per
// setting with its value, edited in place as its kind says (a line for text and numbers, a list
// for fixed choices, ticks for a checked list). Editing is allowed or not as a whole.

#include "configui/DevSetItems.h"

#include <QTreeWidget>
#include <functional>

namespace mervalo {

class TDevSetSheetView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDevSetSheetView(QWidget *parent = nullptr);

    // Rebuilds the rows from the sheet (kept by pointer until the next call).
    void ShowSheet(TPropSheet *sheet);
    void SetEditingAllowed(bool on);
    bool EditingAllowed() const { return editing_; }
    // Ends an open editor, so its value reaches the sheet.
    void FinishEditing();
    // The row of a setting, for tests and the frame.
    QTreeWidgetItem *RowOf(const QString &name) const;

    // A value of the sheet was changed by the operator.
    std::function<void()> OnModified;

private:
    void ItemChanged(QTreeWidgetItem *item, int column);
    TPropSetting *SettingOf(QTreeWidgetItem *item) const;

    TPropSheet *sheet_ = nullptr;
    bool editing_ = false;
    bool filling_ = false;
};

}  // namespace mervalo
