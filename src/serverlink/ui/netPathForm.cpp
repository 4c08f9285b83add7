#include "serverlink/ui/netPathForm.h"

#include "common/Translate.h"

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
    pathCB->setInsertPolicy(QComboBox::NoInsert);
    pathCB->setMinimumWidth(180);
    userLB = new QLabel(Translate("User:"), this);
    userCB = new QComboBox(this);
    userCB->setEnabled(false);
    passLB = new QLabel(Translate("Password:"), this);
    passED = new QLineEdit(this);
    passED->setEchoMode(QLineEdit::Password);
    passED->setEnabled(false);
    userLB->setEnabled(false);
    passLB->setEnabled(false);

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

    list_.Load();
    ShowList();
}

void TserverPathForm::ShowList() {
    pathCB->clear();
    pathCB->addItems(list_.Items());
    pathCB->setEditText(list_.First());
}

bool TserverPathForm::Execute(QString &path) {
    if (parentWidget() && parentWidget()->isVisible()) {
        // Centred on its owner.
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    pathCB->setFocus();
    const bool ok = exec() == QDialog::Accepted;
    path = ok ? chosenPath_ : QString();
    return ok;
}

void TserverPathForm::done(int result) {
    const QString text = pathCB->currentText().trimmed();
    chosenPath_ = result == QDialog::Accepted ? text : QString();
    list_.Save(text);
    ShowList();
    QDialog::done(result);
}

}  // namespace mervalo
