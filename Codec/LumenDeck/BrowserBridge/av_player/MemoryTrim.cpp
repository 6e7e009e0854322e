#include "MemoryTrim.h"

#include <ace/Log_Msg.h>

#include "Utils/Platform.h"

void MemoryTrim::look(uint64_t now_ms, bool playing)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (playing)
        {
            trims_pending_ = 2;  // whatever plays now stops some day
            last_stop_ms_ = now_ms;
            return;
        }
        const uint64_t wait = trims_pending_ == 2 ? kTrimAfterMs : kSecondTrimAfterMs;
        if (trims_pending_ == 0 || now_ms < last_stop_ms_ + wait)
            return;
        --trims_pending_;
    }
    const long long before = os::ResidentBytes();
    os::ReturnFreeMemory();
    const long long after = os::ResidentBytes();
    ACE_DEBUG((LM_INFO, "%D AVPlayerProxy: no session plays, freed memory returned (resident %d -> %d KiB)\n",
               static_cast<int>(before >> 10), static_cast<int>(after >> 10)));
}
