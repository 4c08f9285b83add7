#pragma once
// The configuration changes the server has not taken, below the device tree: what each holds,
// why the server refused it, and "Discard" for the one selected; above them, in red, the edits
// dropped as changed meanwhile on another terminal, until "Dismiss". Shown only while there is
// something to show.

#include "configui/PendingChanges.h"

#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace mervalo {

class TMainDBParamsV4;

class TPendingChangesFr : public QGroupBox {
    Q_OBJECT
public:
    explicit TPendingChangesFr(QWidget *parent = nullptr);

    void Bind(TMainDBParamsV4 *root);
    // Reads the list again; keeps the selection when the rows are the same.
    void Refresh();

    // After a change was discarded: the objects may show other values now.
    std::function<void()> OnDiscarded;

    QLabel *Warning = nullptr;
    QPushButton *DismissButton = nullptr;
    QTreeWidget *List = nullptr;
    QPushButton *DiscardButton = nullptr;

private:
    void DiscardClick();

    TMainDBParamsV4 *root_ = nullptr;
    std::vector<TPendingChangeRow> rows_;
    QStringList notices_;
    QTimer *timer_ = nullptr;
};

}  // namespace mervalo
