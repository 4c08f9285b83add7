#pragma once
// A fixed number of worker threads that run the server's requests, so that the number of
// threads does not grow with the connections. Jobs run in the order they were queued.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervalo::server {

class TJobPool {
public:
    TJobPool() = default;
    ~TJobPool() { Stop(); }
    TJobPool(const TJobPool &) = delete;
    TJobPool &operator=(const TJobPool &) = delete;

    // Starts the threads; false with errorText when not one could be started.
    bool Start(std::size_t threads, std::string &errorText);
    void Queue(std::function<void()> job);
    // Lets the queued jobs finish, then joins the threads.
    void Stop();
    std::size_t Threads() const { return threads_.size(); }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace mervalo::server
