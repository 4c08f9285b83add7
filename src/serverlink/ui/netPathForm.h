#pragma once
// "Logging on ...": the operator picks the server to connect to, and may give a user name and
// password for an account on it. The logic thread shows it modally (through UserDialogs) until
// a connection succeeds or the form is cancelled. The recent paths come from TServerPathList;
// the list is saved on every close, Cancel included. The user name is remembered per path
// (TLogonUsers), the password never: it is cleared each time the form is shown.

#include "ports/UserDialogs.h"
#include "serverlink/ServerPathList.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mervalo {

class TserverPathForm : public QDialog {
    Q_OBJECT
public:
    explicit TserverPathForm(QWidget *parent = nullptr);

    // Shows the form modally; true with the chosen path after Connect.
    bool Execute(QString &path);
    // The same, with the user name and password typed (an empty user name: no account).
    bool Execute(QString &path, TLogonCredentials &credentials);
    QString ChosenPath() const { return chosenPath_; }

    QLabel *addrLB = nullptr;
    QComboBox *pathCB = nullptr;
    QPushButton *connectBT = nullptr;
    QPushButton *cancelBT = nullptr;
    QLabel *userLB = nullptr;
    QComboBox *userCB = nullptr;
    QLabel *passLB = nullptr;
    QLineEdit *passED = nullptr;

    void done(int result) override;  // FormClose

private:
    void ShowList();
    void ShowUserOf(const QString &path);

    TServerPathList list_;
    QString chosenPath_;
    TLogonCredentials chosen_;
};

}  // namespace mervalo
