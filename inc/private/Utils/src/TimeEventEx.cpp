/*
 * Counts milliseconds on the monotonic clock, both from the construction of the singleton and from
 * the clock's own origin, so setting the wall clock disturbs neither count.
 */
#include "../TimeEventEx.h"

#include <time.h>

namespace {
int64_t NowNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

TimeEventEx* TimeEventEx::instance()
{
    return ACE_Singleton<TimeEventEx, ACE_Thread_Mutex>::instance();
}

TimeEventEx::TimeEventEx() : start_ns_(NowNs()) {}

uint64_t TimeEventEx::tick_count() const
{
    return static_cast<uint64_t>((NowNs() - start_ns_) / 1000000LL);
}

uint64_t MonotonicMs()
{
    return static_cast<uint64_t>(NowNs() / 1000000LL);
}
