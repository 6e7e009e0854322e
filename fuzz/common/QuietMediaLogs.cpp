// The libFuzzer start of the targets of the media code: FFmpeg's and ACE's logs are kept quiet, so
// that a run prints only what libFuzzer says.
#include <ace/Log_Msg.h>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    return 0;
}
