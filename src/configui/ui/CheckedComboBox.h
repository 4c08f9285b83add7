#pragma once
// A drop-down list of checkable items: a click toggles an item and leaves the list open; the
// closed box shows the checked items' texts in double quotes, joined by ",".

#include <QComboBox>

namespace mervalo {

class TCheckedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCheckedComboBox(QWidget *parent = nullptr);

    void AddItem(const QString &text, bool checked);
    bool Checked(int index) const;
    void SetChecked(int index, bool on);
    QString Text() const;

signals:
    void CheckedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace mervalo
