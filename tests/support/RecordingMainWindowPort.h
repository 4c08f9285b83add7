#pragma once
// MainWindowPort for tests: records every message in order, sent or posted, and optionally
// runs a handler on the sending thread (standing in for the GUI thread's work).

#include "ports/MainWindowPort.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace mervalo::test {

struct SentMessage {
    TMainMessage Msg;
    TWParam WParam = 0;
    TLParam LParam = 0;
    bool Posted = false;
};

class RecordingMainWindowPort : public MainWindowPort {
public:
    void Send(TMainMessage msg, TWParam wParam, TLParam lParam) override;
    void Post(TMainMessage msg, TWParam wParam, TLParam lParam) override;

    void OnMessage(std::function<void(const SentMessage &)> handler);
    std::vector<SentMessage> Messages() const;
    // The wParam of every WM_SHOW_COMMAND, in order.
    std::vector<int> ShowCommands() const;
    std::size_t Count(TMainMessage msg) const;
    bool WaitFor(const std::function<bool(const std::vector<SentMessage> &)> &pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    void Clear();

private:
    void Record(const SentMessage &m);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SentMessage> messages_;
    std::function<void(const SentMessage &)> handler_;
};

}  // namespace mervalo::test
