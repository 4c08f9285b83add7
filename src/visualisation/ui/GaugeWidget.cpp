/*
 * Holds one gauge's props and turns value, invalid, greyed and stale updates into tool tips and
 * repaints; PaintGauge does the drawing. FProps is the shared state: each setter changes it,
 * refreshes the tool tip through UpdateHint where the text could change, and calls update(). The
 * early returns in the setters skip that work when nothing would change. Width and Height in the
 * props are overwritten with the widget's real size on every Props() call and after every
 * SetProps.
 */
#include "visualisation/ui/GaugeWidget.h"

#include "model/ValueFormat.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugePaint.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace mervalo {

TGaugeWidget::TGaugeWidget(TObjType kind, QWidget *parent) : QWidget(parent), FProps(TGaugeProps::Defaults(kind)) {
    resize(FProps.Width, FProps.Height);
    UpdateHint();
}

// FProps is mutable, so this const getter can write the current size into the props it returns and
// stay correct after a layout has resized the widget.
const TGaugeProps &TGaugeWidget::Props() const {
    FProps.Width = width();
    FProps.Height = height();
    return FProps;
}

void TGaugeWidget::SetProps(const TGaugeProps &props) {
    FProps = props;
    // A zero or negative size in the new props keeps the widget's present size. Either way Width
    // and Height are then read back from the widget.
    if (FProps.Width > 0 && FProps.Height > 0)
        resize(FProps.Width, FProps.Height);
    FProps.Width = width();
    FProps.Height = height();
    UpdateHint();
    update();
}

void TGaugeWidget::SetValue(double value) {
    // Skips only a repeat of a valid value that lies inside MinValue..MaxValue. The first value
    // after a missing or invalid reading, and a repeated value outside that range, still go
    // through RecordValue.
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

// Comes from the kind's defaults, not from the current props, so layouts are offered the default
// size whatever size SetProps gave.
QSize TGaugeWidget::sizeHint() const { return {DefaultGaugeWidth(Kind()), DefaultGaugeHeight(Kind())}; }

void TGaugeWidget::SetStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    update();
}

void TGaugeWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (greyed_)
        painter.setOpacity(0.35);
    if (!stale_) {
        painter.setRenderHint(QPainter::Antialiasing);
        PaintGauge(painter, rect(), FProps);
        return;
    }
    // Painted as usual, then every pixel turned into a light grey of its brightness.
    const qreal dpr = devicePixelRatioF();
    // The image has the physical pixel count, and setDevicePixelRatio lets PaintGauge keep using
    // logical coordinates, so the grey copy stays as sharp as the direct path on high-DPI screens.
    QImage image(size() * dpr, QImage::Format_ARGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // This painter lives in its own block so it has finished with the image before the pixels
        // are rewritten.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintGauge(p, rect(), FProps);
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps brightness into the upper half: black (grey 0) gives 128, white (255) gives
            // 255. Alpha is kept, so transparent areas stay transparent.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    painter.drawImage(QPoint(0, 0), image);
}

void TGaugeWidget::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    emit MouseEntered();
}

void TGaugeWidget::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    emit MouseLeft();
}

void TGaugeWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    UpdateHint();
}

void TGaugeWidget::UpdateHint() {
    // With hints off, a tool tip appears only when the name is wider than the widget less 8
    // pixels. This is why resizeEvent calls UpdateHint.
    if (!FProps.ShowHints) {
        // A name cut short on the gauge is shown whole in the tool tip.
        const bool cut = FProps.Has(goShowName1) &&
                         QFontMetrics(paint::Font(FProps.LabelFont)).horizontalAdvance(FProps.SignalName) > width() - 8;
        setToolTip(cut ? FProps.SignalName : QString());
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
