// Hands the allocator's free memory back to the system once nothing plays: 5 s after the last
// session stopped (the players' threads have ended by then), and once more after 65 s (Ice's
// idle dispatch threads have ended by then).
#pragma once

#include <cstdint>
#include <mutex>

class MemoryTrim
{
public:
    enum
    {
        kTrimAfterMs = 5000,
        kSecondTrimAfterMs = 65000,
    };

    // One look at now_ms, with whether any session plays: trims when it is time.
    void look(uint64_t now_ms, bool playing);

private:
    std::mutex mutex_;           // guards the two below
    uint64_t last_stop_ms_ = 0;  // when something was last seen playing
    int trims_pending_ = 0;      // trims still to make since something last played
};
