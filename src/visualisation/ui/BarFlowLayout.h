#pragma once
// Lays the tool bars out left to right and starts a new row where the next one would not fit,
// so no bar is squeezed into its overflow menu while the window is wide enough for each bar
// on its own.

#include <QLayout>
#include <QList>

namespace mervalo {

class TBarFlowLayout : public QLayout {
public:
    explicit TBarFlowLayout(QWidget *parent = nullptr, int spacing = 4);
    ~TBarFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items in the rectangle (or only measures); the height used.
    int Arrange(const QRect &rect, bool measureOnly) const;

    QList<QLayoutItem *> items_;
};

}  // namespace mervalo
