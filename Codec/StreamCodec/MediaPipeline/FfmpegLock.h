// The module-wide FFmpeg lock: held while codecs are closed (and encoders opened), so those
// FFmpeg calls of different objects never overlap.
#pragma once

#include <ace/Thread_Mutex.h>

ACE_Thread_Mutex& FfmpegLock();
