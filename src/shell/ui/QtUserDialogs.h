#pragma once
// The Qt side of UserDialogs: boxes and forms are shown on the GUI thread, modally, and the
// answer goes back to the calling thread (which waits; the GUI thread never does).

#include "ports/UserDialogs.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace mervalo {

class TserverPathForm;
class TPasswordDlg;

class QtUserDialogs : public QObject, public UserDialogs {
    Q_OBJECT
public:
    // Lives on the GUI thread, which must be the one that creates it.
    explicit QtUserDialogs(QObject *parent = nullptr);

    void SetOwner(QWidget *owner) { owner_ = owner; }
    void SetServerPathForm(TserverPathForm *form);
    void SetPasswordDlg(TPasswordDlg *dlg);

    TMsgButton MessageBox(const QString &caption, const QString &text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton) override;
    bool ServerPath(QString &path) override;
    bool ServerLogon(QString &path, TLogonCredentials &credentials) override;
    int Password() override;

private:
    QPointer<QWidget> owner_;
    QPointer<TserverPathForm> pathForm_;
    QPointer<TPasswordDlg> passwordDlg_;
};

}  // namespace mervalo
