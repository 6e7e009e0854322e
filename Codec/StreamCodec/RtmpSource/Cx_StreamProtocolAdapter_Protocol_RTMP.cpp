/*
 * Maps the live calls of the adapter interface onto one StreamRtmp_Task, which opens the URL and
 * reads it on its own thread. The sink is only stored by set_callback and is passed on when
 * realdata_play builds a task, so it has to be set first; a later change reaches only the next
 * stream. The recording, download and camera control calls do no work and return a constant,
 * leaving their output arguments unwritten.
 */
#include "Cx_StreamProtocolAdapter_Protocol_RTMP.h"

#include <ace/Log_Msg.h>

#include "Utils/UrlScheme.h"
#include "StreamRtmp_Task.h"
#include "Utils/TextUtils.h"

// Constructor and destructor are defaulted here because the unique_ptr needs the complete
// StreamRtmp_Task to delete it.
Cx_StreamProtocolAdapter_Protocol_RTMP::Cx_StreamProtocolAdapter_Protocol_RTMP() = default;

// Ends the reader before the object (and with it the caller's sink) goes away.
Cx_StreamProtocolAdapter_Protocol_RTMP::~Cx_StreamProtocolAdapter_Protocol_RTMP() = default;

int Cx_StreamProtocolAdapter_Protocol_RTMP::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::set_parameter(std::string, std::string)
{
    return 0;
}

// Returns 0 without writing either output, so the caller's variables keep what they held.
int Cx_StreamProtocolAdapter_Protocol_RTMP::get_last_error(int*, std::string*)
{
    return 0;
}

// Opening happens on the calling thread and blocks it until the stream is open or has failed. A
// URL of another scheme is refused before the reset, so a running stream goes on.
int Cx_StreamProtocolAdapter_Protocol_RTMP::realdata_play(const StreamOpenParam& request)
{
    if (!UrlHasScheme(request.url, "rtmp"))
    {
        ACE_ERROR((LM_ERROR, "%D realdata_play refused, not an rtmp:// URL (%s).\n",
                   RedactUrl(request.url).c_str()));
        return -1;
    }
    // A running stream ends before the next one starts, so one sink never sees two streams.
    task_.reset();
    // Each stream gets a new task, since open_url() does not clear the stop flag that stop() sets.
    task_.reset(new StreamRtmp_Task(sink_));
    // After a failed open the task stays in task_, so a later realstop() still returns 0.
    return task_->open_url(request.url);
}

// Returns -1 only if no task was ever created. The stopped task is kept, so a repeated call
// returns 0 again.
int Cx_StreamProtocolAdapter_Protocol_RTMP::realstop()
{
    if (!task_)
        return -1;
    task_->stop();
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::make_key_frame() { return 0; }

int Cx_StreamProtocolAdapter_Protocol_RTMP::ptz_control(int, int, int, int, std::vector<int>)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::record_play(const StreamOpenParam&,
                                                        const RecordQueryParam&)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::record_pause() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_resume() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_slow() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_fast() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_stop() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_getlength() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_getpos() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_setpos(int) { return 0; }

// The absolute time calls report failure, unlike the other recording calls, which return 0.
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_set_abstime(std::string) { return -1; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::record_get_abstime(std::string*) { return -1; }

// Reports success but adds nothing to the result list.
int Cx_StreamProtocolAdapter_Protocol_RTMP::query_record(const StreamOpenParam&,
                                                         const RecordQueryParam&,
                                                         std::vector<RecordFileInfo>*)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::start_download(const StreamOpenParam&,
                                                           const RecordQueryParam&, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTMP::download_progress(int*, int) { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTMP::stop_download() { return 0; }
