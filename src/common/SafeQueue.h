#pragma once
// Bounded first-in first-out queue of owned items guarded by a mutex. The capacity is
// fixed at creation; a push is refused (and the item dropped) when the queue already
// holds more than its capacity, so it can hold capacity + 1 items at most.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace mervalo {

template <typename T>
class TsafeQueue {
public:
    explicit TsafeQueue(std::size_t capacity) : capacity_(capacity) {}
    virtual ~TsafeQueue() = default;
    TsafeQueue(const TsafeQueue &) = delete;
    TsafeQueue &operator=(const TsafeQueue &) = delete;

    // False when refused; the item is then freed.
    bool Push(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        if (items_.size() > capacity_) return false;
        items_.push_back(std::move(item));
        return true;
    }
    // Null when empty.
    std::unique_ptr<T> Pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return nullptr;
        std::unique_ptr<T> item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    void Clear() {
        std::deque<std::unique_ptr<T>> doomed;
        {
            std::lock_guard lock(mutex_);
            doomed.swap(items_);
        }
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t Capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> items_;
};

}  // namespace mervalo
