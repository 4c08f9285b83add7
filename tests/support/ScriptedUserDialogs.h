#pragma once
// UserDialogs for tests: answers come from queues the test fills, and every box, path form
// and password dialog shown is recorded. Thread-safe; a worker thread may be the caller
// while the test thread waits for what it showed.

#include "ports/UserDialogs.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace mervalo::test {

struct ShownBox {
    QString Caption;
    QString Text;
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = MB_OK;
    TMsgButton DefaultButton = MB_NONE;
};

class ScriptedUserDialogs : public UserDialogs {
public:
    // Next message box answer; with the queue empty a box answers its default button
    // (or OK, or the first of its buttons).
    void QueueAnswer(TMsgButton answer);
    // Next path form result: a path means Connect, nullopt Cancel. Empty queue: Cancel.
    void QueuePath(std::optional<QString> path);
    // The same, with the user name and password the form answers with.
    void QueuePath(const QString &path, const TLogonCredentials &credentials);
    // Next password dialog result. Empty queue: kPasswordCancel.
    void QueuePassword(int result);
    // Called (on the caller's thread) each time the path form is shown, before it answers;
    // lets a test change the world at that moment.
    void OnPathForm(std::function<void(int shownCount)> hook);
    // Called (on the caller's thread) each time a message box is shown, before it answers.
    void OnMessageBox(std::function<void(const ShownBox &)> hook);

    std::vector<ShownBox> Boxes() const;
    int PathFormsShown() const;
    int PasswordsShown() const;
    // Waits until at least n boxes were shown.
    bool WaitForBoxes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    TMsgButton MessageBox(const QString &caption, const QString &text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton) override;
    bool ServerPath(QString &path) override;
    bool ServerLogon(QString &path, TLogonCredentials &credentials) override;
    int Password() override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<TMsgButton> answers_;
    std::deque<std::optional<QString>> paths_;
    std::deque<TLogonCredentials> credentials_;  // beside paths_, one per entry
    std::deque<int> passwords_;
    std::function<void(int)> pathHook_;
    std::function<void(const ShownBox &)> boxHook_;
    std::vector<ShownBox> boxes_;
    int pathForms_ = 0;
    int passwordsShown_ = 0;
};

}  // namespace mervalo::test
