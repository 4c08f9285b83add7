/*
 * Implements the user-dialog port with Qt: each question runs on the GUI thread while the caller
 * waits for the answer. MessageBox maps the port's icons and button flags onto a QMessageBox, and
 * maps the clicked button back, through the kButtons table. The server-path, logon and password
 * questions go to forms set beforehand, and answer false or cancel when none was set.
 */
#include "shell/ui/QtUserDialogs.h"

#include "common/Translate.h"
#include "ports/GuiThread.h"
#include "serverlink/ui/netPathForm.h"
#include "shell/ui/PasswordDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace mervalo {

namespace {

struct ButtonMap {
    TMsgButton ours;
    QMessageBox::StandardButton qt;
    const char *text;
};
// Buttons are added in row order. The texts are only marked for translation here and are
// translated when the box is built.
constexpr ButtonMap kButtons[] = {
    {MB_OK, QMessageBox::Ok, TranslateLater("OK")},
    {MB_CANCEL, QMessageBox::Cancel, TranslateLater("Cancel")},
    {MB_YES, QMessageBox::Yes, TranslateLater("Yes")},
    {MB_NO, QMessageBox::No, TranslateLater("No")},
    {MB_ABORT, QMessageBox::Abort, TranslateLater("Abort")},
    {MB_RETRY, QMessageBox::Retry, TranslateLater("Retry")},
    {MB_IGNORE, QMessageBox::Ignore, TranslateLater("Ignore")},
};

QMessageBox::Icon QtIcon(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Puts the keyboard back where it was once a modal window closes. A window manager does that
// for the window the box belonged to; without one the focus would go nowhere, and no key or
// shortcut of the main window would work any more.
class TFocusBack {
public:
    // QPointer makes either pointer null if its widget is destroyed while the modal window runs.
    TFocusBack() : window_(QApplication::activeWindow()), focus_(QApplication::focusWidget()) {}
    ~TFocusBack() {
        // Focus goes back to the widget only if it is still shown inside the same window.
        if (!window_ || !window_->isVisible()) return;
        window_->activateWindow();
        QApplication::setActiveWindow(window_);
        if (focus_ && focus_->isVisible() && focus_->window() == window_) focus_->setFocus(Qt::ActiveWindowFocusReason);
    }
    TFocusBack(const TFocusBack &) = delete;
    TFocusBack &operator=(const TFocusBack &) = delete;

private:
    QPointer<QWidget> window_, focus_;
};

// Picks the answer for Escape: Cancel, then No, then OK. For example, Yes|No gives MB_NO; a set
// with none of these falls back to MB_CANCEL.
TMsgButton EscapeAnswer(TMsgButtons buttons) {
    if (buttons & MB_CANCEL) return MB_CANCEL;
    if (buttons & MB_NO) return MB_NO;
    if (buttons & MB_OK) return MB_OK;
    return MB_CANCEL;
}

}  // namespace

QtUserDialogs::QtUserDialogs(QObject *parent) : QObject(parent) {}

void QtUserDialogs::SetServerPathForm(TserverPathForm *form) { pathForm_ = form; }
void QtUserDialogs::SetPasswordDlg(TPasswordDlg *dlg) { passwordDlg_ = dlg; }

TMsgButton QtUserDialogs::MessageBox(const QString &caption, const QString &text, TMsgIcon icon, TMsgButtons buttons,
                                     TMsgButton defaultButton) {
    return RunOnGuiThread(this, [&]() -> TMsgButton {
        // The box is parented to owner_ only while owner_ is visible; otherwise it is a top-level
        // window.
        QWidget *owner = owner_ && owner_->isVisible() ? owner_.data() : nullptr;
        // The texts keep the old "\n\r" line breaks; a bare carriage return has no place in a label.
        QString shown = text;
        shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
        QMessageBox box(QtIcon(icon), caption, shown, QMessageBox::NoButton, owner);
        if (buttons == MB_NONE) buttons = MB_OK;
        for (const ButtonMap &b : kButtons) {
            if (!(buttons & b.ours)) continue;
            QPushButton *button = box.addButton(b.qt);
            button->setText(Translate(b.text));
            if (b.ours == defaultButton) box.setDefaultButton(button);
        }
        // An escape button is set only if that answer is shown. Yes|Retry gives MB_CANCEL, which
        // has no button, so no escape button is set.
        const TMsgButton escape = EscapeAnswer(buttons);
        for (const ButtonMap &b : kButtons)
            if (b.ours == escape && (buttons & b.ours)) box.setEscapeButton(b.qt);
        {
            const TFocusBack back;
            box.exec();
        }
        const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
        for (const ButtonMap &b : kButtons)
            if (b.qt == clicked) return b.ours;
        // If the clicked button matches no row of the table, the escape answer is returned.
        return escape;
    });
}

bool QtUserDialogs::ServerPath(QString &path) {
    return RunOnGuiThread(this, [&]() -> bool {
        if (!pathForm_) return false;
        const TFocusBack back;
        return pathForm_->Execute(path);
    });
}

bool QtUserDialogs::ServerLogon(QString &path, TLogonCredentials &credentials) {
    return RunOnGuiThread(this, [&]() -> bool {
        if (!pathForm_) return false;
        return pathForm_->Execute(path, credentials);
    });
}

int QtUserDialogs::Password() {
    return RunOnGuiThread(this, [&]() -> int {
        const TFocusBack back;
        return passwordDlg_ ? passwordDlg_->Execute() : kPasswordCancel;
    });
}

}  // namespace mervalo
