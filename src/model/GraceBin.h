#pragma once
// Objects taken out of a shared structure by a reload are kept here for a grace period instead
// of being freed at once: another thread that found one just before the exchange may still be
// reading it. The owner calls Retire under its own lock and frees what comes back after
// releasing it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace mervalo {

template <class Item>
class TGraceBin {
public:
    using Clock = std::chrono::steady_clock;
    using Batch = std::vector<Item>;

    // Long enough for any lookup in flight; short enough that reloads do not pile up.
    static constexpr Clock::duration kGrace = std::chrono::seconds(10);

    // Keeps the batch and hands back the batches whose grace period has run out.
    [[nodiscard]] std::vector<Batch> Retire(Batch batch, Clock::time_point now = Clock::now())
    {
        kept_.push_back({now, std::move(batch)});
        std::vector<Batch> expired;
        while (!kept_.empty() && now - kept_.front().since > kGrace) {
            expired.push_back(std::move(kept_.front().items));
            kept_.pop_front();
        }
        return expired;
    }

    // Items still kept.
    std::size_t Held() const
    {
        std::size_t n = 0;
        for (const auto &k : kept_)
            n += k.items.size();
        return n;
    }

private:
    struct TKept {
        Clock::time_point since;
        Batch items;
    };
    std::deque<TKept> kept_;
};

}  // namespace mervalo
