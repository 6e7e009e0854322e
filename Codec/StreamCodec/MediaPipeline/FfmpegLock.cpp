#include "FfmpegLock.h"

ACE_Thread_Mutex& FfmpegLock()
{
    // Created at load by the module's start-up (or by whichever use comes first).
    static ACE_Thread_Mutex lock;
    return lock;
}
