#include "SessionHousekeeping.h"

#include <ace/Log_Msg.h>

#include "AVPlayerProxy.h"
#include "IdleRules.h"
#include "SessionLimit.h"
#include "Utils/Platform.h"

int SessionHousekeeping::open(void*)
{
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy housekeeping thread start fail\n"));
        return -1;
    }
    return 0;
}

int SessionHousekeeping::svc()
{
    for (;;)
    {
        os::Sleep(kHousekeepingMs);
        pass(map_.now());
    }
    return 0;
}

void SessionHousekeeping::pass(uint64_t now_ms)
{
    map_.sweep(now_ms, idle_rules::Judge);
    trim_.look(now_ms, limit_.playing() > 0);
}
