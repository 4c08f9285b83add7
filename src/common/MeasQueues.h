#pragma once
// The two queues of measurement hand-over between the refresh thread and its consumers
// (current-values table, live chart, error list).

#include "common/DateTime.h"
#include "common/SafeQueue.h"

#include <QString>
#include <cstdint>

namespace mervalo {

class TInUnitV4;

// One accepted value of one channel.
struct TMeasQueueItem {
    std::uint32_t ChannelId = 0;
    TInUnitV4 *Channel = nullptr;  // not owned; the model outlives every queue
    TDateTime Time = 0;
    double Value = 0;
    std::int32_t Status = 0;
};

// One device-error row waiting for the error list.
struct TErrorQueueItem {
    std::uint32_t ChannelId = 0;
    TInUnitV4 *Channel = nullptr;
    TDateTime Time = 0;
    std::int32_t Status = 0;
    QString Description;
};

inline constexpr std::size_t kLiveQueueCapacity = 500;

class TMeasQueue : public TsafeQueue<TMeasQueueItem> {
public:
    explicit TMeasQueue(std::size_t capacity = kLiveQueueCapacity) : TsafeQueue(capacity) {}
};

class TErrorQueue : public TsafeQueue<TErrorQueueItem> {
public:
    explicit TErrorQueue(std::size_t capacity = kLiveQueueCapacity) : TsafeQueue(capacity) {}
};

}  // namespace mervalo
