#pragma once
// The modal dialogs a thread may need an answer from: message boxes, the server path form
// and the password dialog. Implementations show them on the GUI thread and hand the answer
// back to the calling thread, so the logic and worker threads run headless in tests.

#include <QString>
#include <cstdint>

namespace mervalo {

enum class TMsgIcon { None, Information, Warning, Error, Question };

// Buttons of a box; an answer is the one button that closed it.
enum TMsgButton : std::uint32_t {
    MB_NONE = 0,
    MB_OK = 1u << 0,
    MB_CANCEL = 1u << 1,
    MB_YES = 1u << 2,
    MB_NO = 1u << 3,
    MB_ABORT = 1u << 4,
    MB_RETRY = 1u << 5,
    MB_IGNORE = 1u << 6,
};
using TMsgButtons = std::uint32_t;

// What the operator typed into the log-on form besides the path. An empty user name logs on
// without an account (an anonymous viewer). The password lives only in memory.
struct TLogonCredentials {
    QString User;
    QString Password;
};

// Password dialog results.
inline constexpr int kPasswordMatch = 0;
inline constexpr int kPasswordMismatch = 1;
inline constexpr int kPasswordCancel = 255;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // Caption and text arrive translated. defaultButton MB_NONE lets the box choose.
    // Closing the box without a button answers MB_CANCEL (or MB_NO, or MB_OK when those
    // are the only ways out).
    virtual TMsgButton MessageBox(const QString &caption, const QString &text, TMsgIcon icon,
                                  TMsgButtons buttons = MB_OK, TMsgButton defaultButton = MB_NONE) = 0;
    // The "Logging on ..." form. True with the chosen path on Connect, false on Cancel.
    virtual bool ServerPath(QString &path) = 0;
    // The same form with its user and password fields; without them, no credentials.
    virtual bool ServerLogon(QString &path, TLogonCredentials &credentials) {
        credentials = {};
        return ServerPath(path);
    }
    // The password dialog: kPasswordMatch, kPasswordMismatch or kPasswordCancel.
    virtual int Password() = 0;
};

// An error the operator must see: the box from the calling thread, and the same words in
// the status log at error level.
void ShowError(UserDialogs &dialogs, const QString &caption, const QString &text);

// The process-wide dialogs, set by the main program (tests set scripted ones).
UserDialogs *Dialogs();
void SetDialogs(UserDialogs *dialogs);

}  // namespace mervalo
