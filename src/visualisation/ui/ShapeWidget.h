#pragma once
// Decoration of a synoptic page: a drawn shape and a text label. The visual objects own them;
// the settings form hands them new props.

#include "visualisation/VisTypes.h"

#include <QLabel>
#include <QPainterPath>
#include <QWidget>

namespace mervalo {

class TShapeWidget : public QWidget {
    Q_OBJECT
public:
    explicit TShapeWidget(QWidget *parent = nullptr);

    TObjType Kind() const { return otShape; }
    // Width and Height are the widget's current size.
    const TShapeProps &Props() const;
    // Takes everything, the size included (Width and Height follow the widget afterwards).
    void SetProps(const TShapeProps &props);

signals:
    void MouseEntered();
    void MouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    mutable TShapeProps FProps;
};

// Outline of a shape inside box, before rotation.
QPainterPath ShapeOutline(TShapeType shape, const QRectF &box, int rounding);
// Draws a shape as the widget does, for previews and screenshots.
void PaintShape(QPainter &p, const QRect &r, const TShapeProps &s);

class TVisLabel : public QLabel {
    Q_OBJECT
public:
    explicit TVisLabel(QWidget *parent = nullptr);

    TObjType Kind() const { return otLabel; }
    const TLabelProps &Props() const { return FProps; }
    // Fits the label to its text as well.
    void SetProps(const TLabelProps &props);

signals:
    void MouseEntered();
    void MouseLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TLabelProps FProps;
};

}  // namespace mervalo
