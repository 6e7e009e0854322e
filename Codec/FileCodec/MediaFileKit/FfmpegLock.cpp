#include "FfmpegLock.h"

ACE_Thread_Mutex& MediaFileKitFfmpegLock()
{
    // Made at load by the module's start-up, before any object can use it.
    static ACE_Thread_Mutex lock;
    return lock;
}
