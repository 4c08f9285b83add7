/*
 * Answers dialog calls from FIFO queues the test fills, and records each showing, all under one
 * mutex whose condition variable wakes WaitForBoxes. Hooks are copied under the lock and called
 * outside it, so a hook may queue answers or read the records. ServerLogon takes a path and a
 * credentials entry from two parallel queues that both QueuePath overloads keep in step.
 */
#include "support/ScriptedUserDialogs.h"

namespace mervalo::test {

void ScriptedUserDialogs::QueueAnswer(TMsgButton answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

// A nullopt path still pushes empty credentials, keeping credentials_ one entry per paths_ entry.
void ScriptedUserDialogs::QueuePath(std::optional<QString> path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
    credentials_.emplace_back();
}

void ScriptedUserDialogs::QueuePath(const QString &path, const TLogonCredentials &credentials) {
    std::lock_guard lock(mutex_);
    paths_.emplace_back(path);
    credentials_.push_back(credentials);
}

// The credentials entry is popped before ServerPath pops the path, so both queues advance
// together. On Cancel or an empty queue the caller gets default credentials.
bool ScriptedUserDialogs::ServerLogon(QString &path, TLogonCredentials &credentials) {
    TLogonCredentials next;
    {
        std::lock_guard lock(mutex_);
        if (!credentials_.empty()) {
            next = credentials_.front();
            credentials_.pop_front();
        }
    }
    const bool ok = ServerPath(path);
    credentials = ok ? next : TLogonCredentials{};
    return ok;
}

void ScriptedUserDialogs::QueuePassword(int result) {
    std::lock_guard lock(mutex_);
    passwords_.push_back(result);
}

void ScriptedUserDialogs::OnPathForm(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    pathHook_ = std::move(hook);
}

std::vector<ShownBox> ScriptedUserDialogs::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

int ScriptedUserDialogs::PathFormsShown() const {
    std::lock_guard lock(mutex_);
    return pathForms_;
}

int ScriptedUserDialogs::PasswordsShown() const {
    std::lock_guard lock(mutex_);
    return passwordsShown_;
}

bool ScriptedUserDialogs::WaitForBoxes(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return boxes_.size() >= n; });
}

void ScriptedUserDialogs::OnMessageBox(std::function<void(const ShownBox &)> hook) {
    std::lock_guard lock(mutex_);
    boxHook_ = std::move(hook);
}

// The hook sees the box before it is recorded, so Boxes() called inside the hook does not yet hold
// it.
TMsgButton ScriptedUserDialogs::MessageBox(const QString &caption, const QString &text, TMsgIcon icon,
                                           TMsgButtons buttons, TMsgButton defaultButton) {
    std::function<void(const ShownBox &)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = boxHook_;
    }
    if (hook) hook({caption, text, icon, buttons, defaultButton});
    std::lock_guard lock(mutex_);
    boxes_.push_back({caption, text, icon, buttons, defaultButton});
    changed_.notify_all();
    if (!answers_.empty()) {
        const TMsgButton a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // Fallback order: the given default, then OK if offered, then the lowest set bit. For example,
    // with buttons holding only the bits 4 and 8, and MB_OK not among them, the loop returns 4.
    // bit != 0 ends the loop if the shift runs past the top bit. No buttons at all gives MB_OK.
    if (defaultButton != MB_NONE) return defaultButton;
    if (buttons & MB_OK) return MB_OK;
    for (std::uint32_t bit = 1; bit != 0 && bit <= buttons; bit <<= 1)
        if (buttons & bit) return static_cast<TMsgButton>(bit);
    return MB_OK;
}

bool ScriptedUserDialogs::ServerPath(QString &path) {
    std::function<void(int)> hook;
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        // The count rises before the hook runs, so the first showing passes 1 to the hook.
        count = ++pathForms_;
        hook = pathHook_;
    }
    if (hook) hook(count);
    std::lock_guard lock(mutex_);
    changed_.notify_all();
    // A nullopt at the front is consumed as Cancel. An empty queue is also Cancel but consumes
    // nothing. Both clear path.
    if (paths_.empty() || !paths_.front()) {
        if (!paths_.empty()) paths_.pop_front();
        path.clear();
        return false;
    }
    path = *paths_.front();
    paths_.pop_front();
    return true;
}

int ScriptedUserDialogs::Password() {
    std::lock_guard lock(mutex_);
    // Counted before answering, so PasswordsShown includes a dialog answered by the empty-queue
    // kPasswordCancel.
    ++passwordsShown_;
    changed_.notify_all();
    if (passwords_.empty()) return kPasswordCancel;
    const int r = passwords_.front();
    passwords_.pop_front();
    return r;
}

}  // namespace mervalo::test
