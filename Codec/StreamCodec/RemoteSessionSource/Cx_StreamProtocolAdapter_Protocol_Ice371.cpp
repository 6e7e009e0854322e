#include "Cx_StreamProtocolAdapter_Protocol_Ice371.h"

#include <unistd.h>

#include <ace/Log_Msg.h>

#include "Utils/CascadeUrl.h"
#include "ChildProcess.h"
#include "StreamPort.h"
#include "StreamProcessStart.h"
#include "Utils/SliceConverters.h"
#include "ice_impl/ClientVideoStream.h"
#include "ice_impl/IceVideoApplication.h"

namespace {
// The child stream process serves loopback only, whatever host a cascade URL names.
const char* const kLocalHost = "127.0.0.1";
}

Cx_StreamProtocolAdapter_Protocol_Ice371::Cx_StreamProtocolAdapter_Protocol_Ice371()
{
    IceVideoApplication::StartOnce();
    stream.reset(new ClientVideoStream());
    IceVideoApplication::instance()->wait_ready(kReadyChecks * kReadyPollMs, kReadyPollMs);
}

Cx_StreamProtocolAdapter_Protocol_Ice371::~Cx_StreamProtocolAdapter_Protocol_Ice371() = default;

int Cx_StreamProtocolAdapter_Protocol_Ice371::set_callback(ICodecSink* s)
{
    sink = s;
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::set_parameter(std::string, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::get_last_error(int* code, std::string* text)
{
    return stream->get_last_error(code, text);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::resolve(const StreamOpenParam& request, bool live)
{
    std::string parsed_host;
    int parsed_port = 0;
    int parsed_type = 0;
    if (ParseCascadeUrl(request.cascade, &parsed_host, &parsed_port, &parsed_type) == 0)
    {
        host = parsed_host;
        port = parsed_port;
        cascade_type = parsed_type;
    }
    else
    {
        host = request.ipaddr;
        port = request.port;
    }

    if (cascade_type > 0 && cascade_type == PROTOCOL_STREAM_PROCESS)
    {
        host = kLocalHost;
        const bool imos = live && request.protocol == PROTOCOL_IMOS;
        if (start_child(StreamProcessProgram(imos)) < 0)
            return -1;
    }
    stream->set_sink(sink);
    stream->set_endpoint(host, port);
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::start_child(const std::string& program)
{
    // A child that ends before it answers lost its port to another process between our probe
    // and its bind: it is started again on the next port.
    for (int attempt = 0; attempt < kChildStarts; ++attempt)
    {
        StreamProcess child;
        if (StartStreamProcess(program, *StreamPort::instance(), &child) < 0)
            return -1;
        port = child.port;
        stream->set_endpoint(host, port);
        const pid_t pid = child.pid;
        const int child_port = child.port;
        int rc = stream->WaitStreamServer([pid, child_port] {
            if (ChildReaper::instance()->has_exited(pid))
                return static_cast<int>(ClientVideoStream::kChildEnded);
            return static_cast<int>(child::ListensOnLoopback(pid, child_port) ? ClientVideoStream::kChildListening
                                                                               : ClientVideoStream::kChildStarting);
        });
        if (rc >= 0)
            return 0;
        const bool ended_early = ChildReaper::instance()->has_exited(pid);
        AbandonStreamProcess(child);
        if (!ended_early)
            return -1;
        StreamPort::instance()->skip(1 + static_cast<int>((getpid() + 7 * attempt) % 16));
    }
    return -1;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::realdata_play(const StreamOpenParam& request)
{
    if (resolve(request, true) < 0)
        return -1;
    return stream->realdata_play(slice::ToStreamNetInfo(request));
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::realstop()
{
    return stream->realstop();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::make_key_frame()
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::ptz_control(int command, int stop_flag, int index, int speed,
                                                          std::vector<int> extra)
{
    return stream->ptz_control(command, stop_flag, index, speed, extra);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_play(const StreamOpenParam& request,
                                                          const RecordQueryParam& range)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream->record_play(request, range);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_pause()
{
    return stream->record_pause();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_resume()
{
    return stream->record_resume();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_slow()
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_fast()
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_stop()
{
    return stream->record_stop();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_getlength()
{
    return stream->record_getlength();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_getpos()
{
    return stream->record_getpos();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_setpos(int position)
{
    return stream->record_setpos(position);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_set_abstime(std::string time)
{
    return stream->record_set_abstime(time);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_get_abstime(std::string* time)
{
    return stream->record_get_abstime(time);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::query_record(const StreamOpenParam& request,
                                                           const RecordQueryParam& range,
                                                           std::vector<RecordFileInfo>* found)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream->query_record(request, range, found);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::start_download(const StreamOpenParam& request,
                                                             const RecordQueryParam& range, std::string)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream->start_download(request, range);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::download_progress(int* percent, int)
{
    return stream->download_progress(percent);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::stop_download()
{
    return stream->stop_download();
}
