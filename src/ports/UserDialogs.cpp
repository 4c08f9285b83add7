#include "ports/UserDialogs.h"

#include "common/StatusLog.h"

#include <atomic>

namespace mervalo {

namespace {
std::atomic<UserDialogs *> g_dialogs{nullptr};
}

void ShowError(UserDialogs &dialogs, const QString &caption, const QString &text) {
    // A box without a caption gives its text alone, not ": text".
    Log(caption.isEmpty() || caption == text ? text : caption + QStringLiteral(": ") + text, TLogLevel::Error);
    dialogs.MessageBox(caption, text, TMsgIcon::Error, MB_OK, MB_OK);
}

UserDialogs *Dialogs() { return g_dialogs.load(); }
void SetDialogs(UserDialogs *dialogs) { g_dialogs.store(dialogs); }

}  // namespace mervalo
