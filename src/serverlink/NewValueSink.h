#pragma once
// Hand-over of fresh channel values to the current-values thread. The receive thread stores a
// server value into the channel, then passes the channel on through the hub; the current-values
// thread registers itself as the sink while it exists. A frame's values go through under one
// shared lock, so unregistering waits for the frame in progress and never leaves a dangling
// sink behind.

#include <cstdint>
#include <shared_mutex>

namespace mervalo {

class TInUnitV4;

class TNewValueSink {
public:
    virtual ~TNewValueSink() = default;
    // Called on the producer's thread after the value is in the channel's state.
    virtual void NewValue(TInUnitV4 *channel, std::int32_t state) = 0;
};

class TNewValueHub {
public:
    // Null unregisters; returns once no frame is using the previous sink.
    void SetSink(TNewValueSink *sink) {
        std::unique_lock lock(mutex_);
        sink_ = sink;
    }

    // Held by a producer across one batch of values.
    class Batch {
    public:
        explicit Batch(TNewValueHub &hub) : lock_(hub.mutex_), sink_(hub.sink_) {}
        void NewValue(TInUnitV4 *channel, std::int32_t state) const {
            if (sink_) sink_->NewValue(channel, state);
        }

    private:
        std::shared_lock<std::shared_mutex> lock_;
        TNewValueSink *sink_;
    };

private:
    std::shared_mutex mutex_;
    TNewValueSink *sink_ = nullptr;
};

// The process's hub, where the current-values thread registers.
TNewValueHub &CurrentValuesHub();

}  // namespace mervalo
