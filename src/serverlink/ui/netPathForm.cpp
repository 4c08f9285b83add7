/*
 * Builds the logon dialog and carries the user's choice out to the caller. Execute shows the
 * dialog modally. On Connect or Cancel, done reads the typed server path, user and password into
 * members before it resets the fields. Execute then hands those values over and clears its own
 * copy. The recent-path list is loaded once at construction, then saved and shown again on each
 * close.
 */
#include "serverlink/ui/netPathForm.h"

#include "common/Translate.h"
#include "serverlink/LogonUsers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mervalo {

TserverPathForm::TserverPathForm(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("serverPathForm"));
    setWindowTitle(Translate("Logging on ..."));
    setModal(true);
    resize(312, 150);

    auto *grid = new QGridLayout(this);
    addrLB = new QLabel(Translate("Server:"), this);
    pathCB = new QComboBox(this);
    pathCB->setObjectName(QStringLiteral("pathCB"));
    pathCB->setEditable(true);
    // NoInsert: typed text is not added to the drop-down, so the recent paths come only from
    // list_.
    pathCB->setInsertPolicy(QComboBox::NoInsert);
    pathCB->setMinimumWidth(180);
    userLB = new QLabel(Translate("User:"), this);
    userCB = new QComboBox(this);
    userCB->setObjectName(QStringLiteral("userCB"));
    userCB->setEditable(true);
    userCB->setInsertPolicy(QComboBox::NoInsert);
    passLB = new QLabel(Translate("Password:"), this);
    passED = new QLineEdit(this);
    passED->setObjectName(QStringLiteral("passED"));
    passED->setEchoMode(QLineEdit::Password);
    // Longer ones the server refuses anyway.
    userCB->lineEdit()->setMaxLength(64);
    passED->setMaxLength(256);
    userLB->setBuddy(userCB);
    passLB->setBuddy(passED);
    // Every change of the path text, typed or picked, refills the user field with the name
    // remembered for that path.
    connect(pathCB, &QComboBox::currentTextChanged, this, [this](const QString &path) { ShowUserOf(path); });

    connectBT = new QPushButton(Translate("Connect"), this);
    connectBT->setObjectName(QStringLiteral("connectBT"));
    connectBT->setDefault(true);
    cancelBT = new QPushButton(Translate("Cancel"), this);
    cancelBT->setObjectName(QStringLiteral("cancelBT"));
    connect(connectBT, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBT, &QPushButton::clicked, this, &QDialog::reject);

    grid->addWidget(addrLB, 0, 0, 1, 2);
    grid->addWidget(pathCB, 1, 0, 1, 2);
    grid->addWidget(userLB, 2, 0);
    grid->addWidget(userCB, 2, 1);
    grid->addWidget(passLB, 3, 0);
    grid->addWidget(passED, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(connectBT);
    buttons->addWidget(cancelBT);
    grid->addLayout(buttons, 4, 0, 1, 2);

    // The saved paths are loaded once here; ShowList puts the first one in the edit field along
    // with its user.
    list_.Load();
    ShowList();
}

void TserverPathForm::ShowList() {
    pathCB->clear();
    pathCB->addItems(list_.Items());
    pathCB->setEditText(list_.First());
    ShowUserOf(list_.First());
}

void TserverPathForm::ShowUserOf(const QString &path) {
    const QString user = TLogonUsers::For(path);
    userCB->clear();
    // An empty remembered name leaves the user field empty, with no item in its list.
    if (!user.isEmpty()) userCB->addItem(user);
    userCB->setEditText(user);
}

bool TserverPathForm::Execute(QString &path) {
    // The credentials are collected and then discarded, so only the path comes back.
    TLogonCredentials ignored;
    return Execute(path, ignored);
}

bool TserverPathForm::Execute(QString &path, TLogonCredentials &credentials) {
    // The form is centred only when its owner is shown; otherwise it keeps its own position.
    if (parentWidget() && parentWidget()->isVisible()) {
        // Centred on its owner.
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    passED->clear();
    pathCB->setFocus();
    // done has already stored the choice by the time exec returns.
    const bool ok = exec() == QDialog::Accepted;
    // On Cancel both the path and the credentials come back empty.
    path = ok ? chosenPath_ : QString();
    credentials = ok ? chosen_ : TLogonCredentials{};
    // The member copy is cleared so the password stays only with the caller.
    chosen_ = {};
    return ok;
}

// Runs on both Connect and Cancel. The typed path is read before ShowList replaces the combo box's
// text. On Cancel the path is still saved into the list but is not chosen.
void TserverPathForm::done(int result) {
    const QString text = pathCB->currentText().trimmed();
    chosenPath_ = result == QDialog::Accepted ? text : QString();
    chosen_ = {};
    if (result == QDialog::Accepted) {
        chosen_.User = userCB->currentText().trimmed();
        chosen_.Password = passED->text();
        // Remembered before ShowList runs, so the user shown again for this path is the one just
        // typed.
        TLogonUsers::Remember(text, chosen_.User);
    }
    passED->clear();
    list_.Save(text);
    ShowList();
    QDialog::done(result);
}

}  // namespace mervalo
