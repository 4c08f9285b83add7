#pragma once
// One gauge of a synoptic page, drawn by hand for each indicator kind. The visual object that
// owns it feeds values from the GUI thread; settings forms give it a whole new set of props.

#include "visualisation/VisTypes.h"

#include <QWidget>

namespace mervalo {

class TGaugeWidget : public QWidget {
    Q_OBJECT
public:
    explicit TGaugeWidget(TObjType kind, QWidget *parent = nullptr);

    TObjType Kind() const { return FProps.Kind; }
    // Width and Height are the widget's current size.
    const TGaugeProps &Props() const;
    // Takes everything, the size included (Width and Height follow the widget afterwards).
    void SetProps(const TGaugeProps &props);
    // Moves the recorded minimum and maximum along.
    void SetValue(double value);
    // A reading without a usable value: "???" instead of a number.
    void SetInvalid();
    void ResetMinMax();
    // The value as the gauge shows it: "---" before a reading, "???" for an invalid one.
    QString ShownValueText() const;
    // Drawn faded: the indicator has no channel to show.
    void SetGreyed(bool on);
    bool Greyed() const { return greyed_; }
    // A stale gauge (its value no longer live) is drawn in grey.
    void SetStale(bool stale);
    bool Stale() const { return stale_; }

    QSize sizeHint() const override;

signals:
    void MouseEntered();
    void MouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void UpdateHint();

    mutable TGaugeProps FProps;
    bool greyed_ = false;
    bool stale_ = false;
};

// A gauge of the kind with the kind's defaults; nullptr for kinds that are not indicators.
TGaugeWidget *CreateGaugeWidget(TObjType kind, QWidget *parent = nullptr);

}  // namespace mervalo
