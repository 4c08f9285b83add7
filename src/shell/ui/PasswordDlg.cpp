/*
 * Builds the modal access-code prompt and turns its outcome into one of three codes. Execute
 * empties the edit before and after the dialog runs, so each call starts blank and the typed code
 * is handed to VerifyAccessCode only after OK.
 */
#include "shell/ui/PasswordDlg.h"

#include "common/Translate.h"
#include "ports/UserDialogs.h"
#include "shell/AccessCode.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervalo {

TPasswordDlg::TPasswordDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(Translate("Authorization"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    promptLB_ = new QLabel(Translate("Please enter password:"), this);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Translate("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Translate("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(promptLB_);
    layout->addWidget(Password);
    layout->addWidget(buttons);
}

int TPasswordDlg::Execute() {
    Password->clear();
    Password->setFocus();
    const int r = exec();
    // The text is read before the edit is wiped. Any result but Accepted, including closing the
    // window, gives kPasswordCancel without any check.
    const QString text = Password->text();
    Password->clear();  // the code does not stay in the widget
    if (r != QDialog::Accepted) return kPasswordCancel;
    return VerifyAccessCode(text) ? kPasswordMatch : kPasswordMismatch;
}

}  // namespace mervalo
