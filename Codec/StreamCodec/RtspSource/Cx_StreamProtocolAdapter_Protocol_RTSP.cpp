#include "Cx_StreamProtocolAdapter_Protocol_RTSP.h"

#include <ace/Log_Msg.h>

#include "RtspUrl.h"
#include "StreamRtsp_Task.h"
#include "Utils/TextUtils.h"

Cx_StreamProtocolAdapter_Protocol_RTSP::Cx_StreamProtocolAdapter_Protocol_RTSP() = default;

// Ends the reader before the object (and with it the caller's sink) goes away.
Cx_StreamProtocolAdapter_Protocol_RTSP::~Cx_StreamProtocolAdapter_Protocol_RTSP() = default;

int Cx_StreamProtocolAdapter_Protocol_RTSP::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::set_parameter(std::string, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::get_last_error(int*, std::string*)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::realdata_play(const StreamOpenParam& request)
{
    if (!IsRtspUrl(request.url))
    {
        ACE_ERROR((LM_ERROR, "%D realdata_play refused, not an rtsp:// URL (%s).\n",
                   RedactUrl(request.url).c_str()));
        return -1;
    }
    // A running stream ends before the next one starts, so one sink never sees two streams.
    task_.reset();
    task_.reset(new StreamRtsp_Task(sink_));
    return task_->open_url(request.url);
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::realstop()
{
    if (!task_)
        return -1;
    task_->stop();
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::make_key_frame() { return 0; }

int Cx_StreamProtocolAdapter_Protocol_RTSP::ptz_control(int, int, int, int, std::vector<int>)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::record_play(const StreamOpenParam&,
                                                        const RecordQueryParam&)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::record_pause() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_resume() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_slow() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_fast() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_stop() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_getlength() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_getpos() { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_setpos(int) { return 0; }

int Cx_StreamProtocolAdapter_Protocol_RTSP::record_set_abstime(std::string) { return -1; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::record_get_abstime(std::string*) { return -1; }

int Cx_StreamProtocolAdapter_Protocol_RTSP::query_record(const StreamOpenParam&,
                                                         const RecordQueryParam&,
                                                         std::vector<RecordFileInfo>*)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::start_download(const StreamOpenParam&,
                                                           const RecordQueryParam&, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_RTSP::download_progress(int*, int) { return 0; }
int Cx_StreamProtocolAdapter_Protocol_RTSP::stop_download() { return 0; }
