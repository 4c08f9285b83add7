#include "visualisation/ui/GaugeWidget.h"

#include "model/ValueFormat.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugePaint.h"

#include <QPainter>

namespace mervalo {

TGaugeWidget::TGaugeWidget(TObjType kind, QWidget *parent) : QWidget(parent), FProps(TGaugeProps::Defaults(kind)) {
    resize(FProps.Width, FProps.Height);
    UpdateHint();
}

const TGaugeProps &TGaugeWidget::Props() const {
    FProps.Width = width();
    FProps.Height = height();
    return FProps;
}

void TGaugeWidget::SetProps(const TGaugeProps &props) {
    FProps = props;
    if (FProps.Width > 0 && FProps.Height > 0)
        resize(FProps.Width, FProps.Height);
    FProps.Width = width();
    FProps.Height = height();
    UpdateHint();
    update();
}

void TGaugeWidget::SetValue(double value) {
    if (FProps.Reading == rdValid && value == FProps.Value && value >= FProps.MinValue && value <= FProps.MaxValue)
        return;
    RecordValue(FProps, value);
    UpdateHint();
    update();
}

void TGaugeWidget::SetInvalid() {
    if (FProps.Reading == rdInvalid)
        return;
    RecordInvalid(FProps);
    UpdateHint();
    update();
}

QString TGaugeWidget::ShownValueText() const { return ReadingText(FProps); }

void TGaugeWidget::SetGreyed(bool on) {
    if (greyed_ == on)
        return;
    greyed_ = on;
    update();
}

void TGaugeWidget::ResetMinMax() {
    mervalo::ResetMinMax(FProps);
    update();
}

QSize TGaugeWidget::sizeHint() const { return {DefaultGaugeWidth(Kind()), DefaultGaugeHeight(Kind())}; }

void TGaugeWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (greyed_)
        painter.setOpacity(0.35);
    PaintGauge(painter, rect(), FProps);
}

void TGaugeWidget::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    emit MouseEntered();
}

void TGaugeWidget::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    emit MouseLeft();
}

void TGaugeWidget::UpdateHint() {
    if (!FProps.ShowHints) {
        setToolTip({});
        return;
    }
    QString hint = FProps.SignalName + QStringLiteral(": ") + ReadingText(FProps);
    if (HasReading(FProps) && !FProps.Unit.isEmpty())
        hint += QLatin1Char(' ') + FProps.Unit;
    setToolTip(hint);
}

TGaugeWidget *CreateGaugeWidget(TObjType kind, QWidget *parent) {
    if (!IsIndicatorKind(kind))
        return nullptr;
    return new TGaugeWidget(kind, parent);
}

}  // namespace mervalo
