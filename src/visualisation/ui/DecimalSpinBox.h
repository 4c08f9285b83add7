#pragma once
// Number boxes of the settings forms that show and read numbers with the terminal's decimal
// separator instead of the system locale's: typed with either "." or ",", a decimal is taken
// as the separator it means, never as digit grouping.
//
// GUI thread.

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace mervalo {

class TDecimalSpinBox : public QDoubleSpinBox {
public:
    explicit TDecimalSpinBox(QWidget *parent = nullptr);
    QValidator::State validate(QString &input, int &pos) const override;
};

// Integer boxes take the same locale, so signs and digits look alike beside the decimals.
QSpinBox *NewIntegerSpinBox(QWidget *parent = nullptr);

}  // namespace mervalo
