#pragma once
// A flat list of the input channels of all units, embedded wherever the operator picks
// channels (current values, reports, visualisation). The host connects to ListVChanged and
// reads the selection through FirstSelected/NextSelected.

#include <QFrame>

class QListWidget;

namespace mervalo {

class TMainDBParamsV4;
class TInUnitV4;

class TinUnitListViewFr : public QFrame {
    Q_OBJECT
public:
    explicit TinUnitListViewFr(QWidget *parent = nullptr);

    void SetMultiSelect(bool on);
    int SelectedCount() const;
    // Rebuilds the list (one repaint); -1 without a root. The selected channels that are still
    // listed stay selected (by id), without a ListVChanged.
    int Fill(TMainDBParamsV4 *root, bool showDeleted, bool showDisabled);
    // The channel of the first / next selected item after position (start at -1), or none.
    TInUnitV4 *FirstSelected(int &position) const;
    TInUnitV4 *NextSelected(int &position) const;
    // The channel of the item at the row, or none.
    TInUnitV4 *ChannelAt(int row) const;

    TMainDBParamsV4 *Root = nullptr;
    bool ShowDeleted = false;
    bool ShowDisabled = false;
    QListWidget *ListV = nullptr;

signals:
    // The selection changed; the frame does nothing of its own.
    void ListVChanged();
};

}  // namespace mervalo
