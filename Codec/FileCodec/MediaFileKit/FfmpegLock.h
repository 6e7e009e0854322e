// MediaFileKit's module-wide FFmpeg lock: held while codecs are opened and closed, so those
// calls of different objects never overlap.
#pragma once

#include <ace/Thread_Mutex.h>

ACE_Thread_Mutex& MediaFileKitFfmpegLock();
