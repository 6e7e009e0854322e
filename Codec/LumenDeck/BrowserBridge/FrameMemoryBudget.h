// The memory all frame-port connections may hold in their picture buffers together. A
// connection reserves its buffer before it allocates it and gives it back when it ends, so a
// crowd of readers at large sizes is refused instead of taking the machine's memory.
#pragma once

#include <cstdint>
#include <mutex>

class FrameMemoryBudget
{
public:
    explicit FrameMemoryBudget(int64_t limit_bytes) : limit_(limit_bytes) {}

    // The service's budget, [LIMIT] frame_memory_mb.
    static FrameMemoryBudget* instance();

    // Takes `bytes` more when they fit; false (nothing taken) otherwise.
    bool reserve(int64_t bytes);
    void release(int64_t bytes);

    int64_t limit() const { return limit_; }
    int64_t in_use();

private:
    std::mutex mutex_;
    const int64_t limit_;
    int64_t used_ = 0;
};

// One connection's share of a budget, given back when it goes.
class FrameMemoryShare
{
public:
    explicit FrameMemoryShare(FrameMemoryBudget* budget) : budget_(budget) {}
    ~FrameMemoryShare() { resize(0); }
    FrameMemoryShare(const FrameMemoryShare&) = delete;
    FrameMemoryShare& operator=(const FrameMemoryShare&) = delete;

    // Makes the share exactly `bytes`: false (the share unchanged) when growing does not fit.
    bool resize(int64_t bytes);
    int64_t bytes() const { return held_; }

private:
    FrameMemoryBudget* budget_;
    int64_t held_ = 0;
};
