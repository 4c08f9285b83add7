/*
 * Records each Send and Post into one mutex-guarded list, marking posted ones, then runs the
 * test's handler and wakes WaitFor. The readers take the same lock and return copies or tallies,
 * so a test thread may read while another thread sends.
 */
#include "support/RecordingMainWindowPort.h"

#include <algorithm>

namespace mervalo::test {

void RecordingMainWindowPort::Send(TMainMessage msg, TWParam wParam, TLParam lParam) {
    Record({msg, wParam, lParam, false});
}

void RecordingMainWindowPort::Post(TMainMessage msg, TWParam wParam, TLParam lParam) {
    Record({msg, wParam, lParam, true});
}

// The handler is copied under the lock and called after it is released, so a handler may call
// Messages, Count or Send itself without deadlocking on the non-recursive mutex. Waiters are woken
// only after the handler returns.
void RecordingMainWindowPort::Record(const SentMessage &m) {
    std::function<void(const SentMessage &)> handler;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        handler = handler_;
    }
    if (handler) handler(m);
    changed_.notify_all();
}

void RecordingMainWindowPort::OnMessage(std::function<void(const SentMessage &)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<SentMessage> RecordingMainWindowPort::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<int> RecordingMainWindowPort::ShowCommands() const {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto &m : messages_)
        if (m.Msg == WM_SHOW_COMMAND) out.push_back(static_cast<int>(m.WParam));
    return out;
}

std::size_t RecordingMainWindowPort::Count(TMainMessage msg) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(messages_.begin(), messages_.end(), [msg](const auto &m) { return m.Msg == msg; }));
}

// wait_for checks pred before sleeping, so a condition already met returns true at once. pred runs
// with the lock held and must not call this object's locking methods. At the time-out the result
// is pred's last answer.
bool RecordingMainWindowPort::WaitFor(const std::function<bool(const std::vector<SentMessage> &)> &pred,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(messages_); });
}

void RecordingMainWindowPort::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace mervalo::test
