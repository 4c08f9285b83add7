#pragma once
// "Authorization": asks for the access code of the advanced options.

#include <QDialog>

class QLineEdit;
class QLabel;

namespace mervalo {

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget *parent = nullptr);
    // Shows the dialog modally with an empty edit: kPasswordMatch, kPasswordMismatch or
    // kPasswordCancel.
    int Execute();

    QLineEdit *Password = nullptr;

private:
    QLabel *promptLB_ = nullptr;
};

}  // namespace mervalo
