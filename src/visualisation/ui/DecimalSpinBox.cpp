#include "visualisation/ui/DecimalSpinBox.h"

#include "common/DecimalSeparator.h"

namespace mervalo {

TDecimalSpinBox::TDecimalSpinBox(QWidget *parent) : QDoubleSpinBox(parent) { setLocale(NumberLocale()); }

QValidator::State TDecimalSpinBox::validate(QString &input, int &pos) const {
    // The keypad's and the other language's separator both mean the decimals here.
    input = WithDecimalSeparator(input);
    return QDoubleSpinBox::validate(input, pos);
}

QSpinBox *NewIntegerSpinBox(QWidget *parent) {
    auto *box = new QSpinBox(parent);
    box->setLocale(NumberLocale());
    return box;
}

}  // namespace mervalo
