// Millisecond clock used to restamp frames. One per module (hidden ACE singleton); the count
// starts at 0 at the module's first use and never goes backwards (CLOCK_MONOTONIC).
#pragma once

#include <cstdint>

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

class TimeEventEx
{
public:
    static TimeEventEx* instance();

    // Milliseconds since this module's clock was first used.
    uint64_t tick_count() const;

private:
    friend class ACE_Singleton<TimeEventEx, ACE_Thread_Mutex>;
    TimeEventEx();

    int64_t start_ns_;
};

// Monotonic milliseconds with an arbitrary origin, for elapsed-time rules (idle checks).
uint64_t MonotonicMs();
