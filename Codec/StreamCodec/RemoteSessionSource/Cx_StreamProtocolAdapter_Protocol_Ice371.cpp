/*
 * Turns the adapter's calls into calls on one ClientVideoStream, which speaks Ice to a session
 * server. Live play, record play, query and download first go through resolve, which fixes host,
 * port and cascade type and, where a child is wanted, takes or starts a local process and waits
 * until it answers. Pause, seek, stop and progress calls go straight to the stream, so they act on
 * what the last opening call set up. child_ is the process this object has to end; a callback from
 * the stream kills it when a call goes unanswered.
 */
#include "Cx_StreamProtocolAdapter_Protocol_Ice371.h"

#include <unistd.h>

#include <ace/Log_Msg.h>

#include "SessionTarget.h"
#include "SpareStreamProcess.h"
#include "StreamPort.h"
#include "StreamProcessStart.h"
#include "Utils/SliceConverters.h"
#include "Utils/TimeEventEx.h"
#include "ice_impl/ClientVideoStream.h"
#include "ice_impl/IceVideoApplication.h"

Cx_StreamProtocolAdapter_Protocol_Ice371::Cx_StreamProtocolAdapter_Protocol_Ice371()
{
    IceVideoApplication::StartOnce();
    stream_.reset(new ClientVideoStream());
    // The arguments come to 400 * 20 = 8000 ms in all and 20 ms between checks, so construction
    // can block for seconds.
    IceVideoApplication::instance()->wait_ready(kReadyChecks * kReadyPollMs, kReadyPollMs);
}

Cx_StreamProtocolAdapter_Protocol_Ice371::~Cx_StreamProtocolAdapter_Protocol_Ice371()
{
    // Stops the stream (a child that does not answer is killed on the way), then gives the
    // child its time to end by itself.
    stream_.reset();
    // Has to follow the reset: while the stream shuts down, its callback may run end_child, which
    // clears child_. By then stream_ is already null, so end_child must not use it.
    ReleaseStreamProcess(child_);
}

void Cx_StreamProtocolAdapter_Protocol_Ice371::end_child(const char* call)
{
    if (child_.pid <= 0)
        return;
    ACE_ERROR((LM_ERROR, "%D stream process %d (port %d) did not answer %s in time\n", static_cast<int>(child_.pid),
               child_.port, call));
    AbandonStreamProcess(child_);
    // Forgotten at once, so that neither the destructor nor the next adopt_child asks for a kill
    // of a pid already dealt with.
    child_ = StreamProcess();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::set_callback(ICodecSink* s)
{
    // Only stored here; resolve hands it to the stream, so a new sink takes effect with the next
    // opening call.
    sink_ = s;
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::set_parameter(std::string, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::get_last_error(int* code, std::string* text)
{
    return stream_->get_last_error(code, text);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::resolve(const StreamOpenParam& request, bool live)
{
    const session_endpoint::Target target = session_endpoint::Resolve(request, cascade_type_, live);
    host_ = target.host;
    port_ = target.port;
    // Kept for the next opening call: after a URL of type 20007, a request whose URL does not
    // parse starts a child again.
    cascade_type_ = target.cascade_type;
    // Comes before the endpoint is set below, because start_child replaces port_ with the port its
    // child was started on.
    if (target.child && start_child(StreamProcessProgram(target.imos_shell)) < 0)
        return -1;
    stream_->set_sink(sink_);
    stream_->set_endpoint(host_, port_);
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::start_child(const std::string& program)
{
    const bool keep_spare = SpareStreamProcess::Enabled();
    StreamProcess spare;
    if (keep_spare && SpareStreamProcess::instance()->take(program, &spare))
    {
        port_ = spare.port;
        stream_->set_endpoint(host_, port_);
        // take has emptied the slot, so this starts a new process; it can load while the wait
        // below runs.
        SpareStreamProcess::instance()->refill(program, *StreamPort::instance());
        if (stream_->WaitStreamServer(StreamProcessState, spare) >= 0)
        {
            ACE_DEBUG((LM_INFO, "%D stream process %d (port %d) ready\n", static_cast<int>(spare.pid), spare.port));
            adopt_child(spare);
            return 0;
        }
        AbandonStreamProcess(spare);  // and a child of its own, as without a spare
    }
    // A child that ends before it answers lost its port to another process between our probe
    // and its bind: it is started again on a port further on.
    for (int attempt = 0; attempt < kChildStarts; ++attempt)
    {
        StreamProcess child;
        if (StartStreamProcess(program, *StreamPort::instance(), &child) < 0)
            return -1;
        port_ = child.port;
        stream_->set_endpoint(host_, port_);
        const uint64_t started = MonotonicMs();
        if (stream_->WaitStreamServer(StreamProcessState, child) >= 0)
        {
            ACE_DEBUG((LM_INFO, "%D stream process %d (port %d) ready after %d ms\n", static_cast<int>(child.pid),
                       child.port, static_cast<int>(MonotonicMs() - started)));
            adopt_child(child);
            // Started after this child is up, so the two do not load their libraries at once.
            if (keep_spare)
                SpareStreamProcess::instance()->refill(program, *StreamPort::instance());
            return 0;
        }
        // Read before the kill below, after which a child that ended by itself could not be told
        // from one that was killed here.
        const bool ended_early = StreamProcessState(child) == kChildEnded;
        AbandonStreamProcess(child);
        // A child that runs but does not answer has not lost its port, so the call fails without
        // another start.
        if (!ended_early)
            return -1;
        // With pid 1000, attempt 0 skips 1 + 1000 % 16 = 9 candidates, four ports apart; attempt 1
        // skips 1 + 1007 % 16 = 16.
        StreamPort::instance()->skip(StreamPort::RaceSkip(static_cast<int>(getpid()), attempt));
    }
    return -1;
}

void Cx_StreamProtocolAdapter_Protocol_Ice371::adopt_child(const StreamProcess& child)
{
    ReleaseStreamProcess(child_);  // an earlier opening call's child
    child_ = child;
    stream_->set_control_timeout(kChildControlTimeoutMs);
    // The lambda holds a bare this, which stays valid because the stream belongs to this object
    // and is reset first in the destructor.
    stream_->set_unanswered([this](const char* call) { end_child(call); });
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::realdata_play(const StreamOpenParam& request)
{
    // Only this call passes live as true, which lets an IMOS request get the IMOS shell as its
    // child; the other opening calls pass false.
    if (resolve(request, true) < 0)
        return -1;
    return stream_->realdata_play(slice::ToStreamNetInfo(request));
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::realstop()
{
    return stream_->realstop();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::make_key_frame()
{
    return 0;
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::ptz_control(int command, int stop_flag, int index, int speed,
                                                          std::vector<int> extra)
{
    return stream_->ptz_control(command, stop_flag, index, speed, extra);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_play(const StreamOpenParam& request,
                                                          const RecordQueryParam& range)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream_->record_play(request, range);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_pause()
{
    return stream_->record_pause();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_resume()
{
    return stream_->record_resume();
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
    return stream_->record_stop();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_getlength()
{
    return stream_->record_getlength();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_getpos()
{
    return stream_->record_getpos();
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_setpos(int position)
{
    return stream_->record_setpos(position);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_set_abstime(std::string time)
{
    return stream_->record_set_abstime(time);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::record_get_abstime(std::string* time)
{
    return stream_->record_get_abstime(time);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::query_record(const StreamOpenParam& request,
                                                           const RecordQueryParam& range,
                                                           std::vector<RecordFileInfo>* found)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream_->query_record(request, range, found);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::start_download(const StreamOpenParam& request,
                                                             const RecordQueryParam& range, std::string)
{
    if (resolve(request, false) < 0)
        return -1;
    return stream_->start_download(request, range);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::download_progress(int* percent, int)
{
    return stream_->download_progress(percent);
}

int Cx_StreamProtocolAdapter_Protocol_Ice371::stop_download()
{
    return stream_->stop_download();
}
