#pragma once
// The read plan of a channel: which holding registers it needs and how they are grouped into
// contiguous spans. A channel state builds its groups once; the acquisition thread executes
// them (TAsk) and reads the answered values back out of the requests.

#include "common/DateTime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mervalo {

// Register kind codes besides the value type codes of the device types.
inline constexpr int kRegKindStatus = 0xE0001;
inline constexpr int kRegKindPoint = 0xF0001;

// One register request: a run of holding registers and what the last read gave.
class TRegToAsk {
public:
    TRegToAsk(std::uint16_t reg, int count, int kind);

    void MarkAnswered() { Answered = true; }
    void ClearAnswered() { Answered = false; }

    std::uint16_t Register = 0;
    int Count = 0;
    int Kind = 0;
    bool Answered = false;
    TDateTime Time = 0;
    std::vector<std::uint16_t> Values;  // host order, Count words
    int AskStatus = 0;
};

// Register requests that are read as one span. Owns its requests.
class TRegGroup {
public:
    explicit TRegGroup(int number) : Number(number) {}
    TRegGroup(const TRegGroup &) = delete;
    TRegGroup &operator=(const TRegGroup &) = delete;

    // Appends a request of count words; a negative count adds nothing and gives nullptr.
    TRegToAsk *Add(std::uint16_t reg, int count, int kind);

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    TRegToAsk *Item(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    int Number = 0;

private:
    std::vector<std::unique_ptr<TRegToAsk>> items_;
};

// All groups of one channel state, numbered from 0 in the order they were added.
// First/Next walk every request of every group in order; the cursor is per object,
// so one walker at a time.
class TRegGroups {
public:
    TRegGroups() = default;
    TRegGroups(const TRegGroups &) = delete;
    TRegGroups &operator=(const TRegGroups &) = delete;

    TRegGroup *AddGroup();

    int Count() const { return static_cast<int>(groups_.size()); }
    TRegGroup *Group(int index) const { return groups_.at(static_cast<std::size_t>(index)).get(); }
    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }

    TRegToAsk *First();
    TRegToAsk *Next();
    // The first request whose Register equals reg, or nullptr.
    TRegToAsk *Find(std::uint16_t reg) const;

private:
    // Moves the cursor forward to the next existing request (or past the end).
    TRegToAsk *settle();

    std::vector<std::unique_ptr<TRegGroup>> groups_;
    int counter_ = 0;
    std::size_t groupCursor_ = 0;
    std::size_t itemCursor_ = 0;
};

}  // namespace mervalo
