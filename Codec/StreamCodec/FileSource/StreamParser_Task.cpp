/*
 * Plays one media file into a sink from a reader thread of its own. The opening call prepares the
 * analyzer and refuses unsupported codecs before that thread exists; the thread then sends the
 * header and loops over pause, seek, refresh and read. Callers steer it only through atomic flags
 * and values, which the loop picks up between packets. Stopping raises a flag, joins the thread
 * and only then lets go of the analyzer.
 */
#include "StreamParser_Task.h"

#include <cstring>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/WireCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const int kFrameBuffer = 2 << 20;
const int kRefreshEvery = 10;  // packets between two refreshes of length and position

// The name of a codec no reader decodes: the analyzer reports it by FFmpeg's own number, or by
// 0 where that number would read as a decoded codec's.
const char* UndecodedCodecName(int codec)
{
    return codec > 0 ? avcodec_get_name(static_cast<AVCodecID>(codec)) : "unknown";
}

}  // namespace

StreamParser_Task::StreamParser_Task(ICodecSink* sink, const std::string& path) : sink_(sink), path_(path)
{
    thr_mgr(&threads_);
}

StreamParser_Task::~StreamParser_Task()
{
    stop();
}

int StreamParser_Task::open_and_start()
{
    analyzer_.create(ClassId(clsid::kCodecFileAnalyzer));
    if (!analyzer_)
    {
        ACE_ERROR((LM_ERROR, "%D StreamParser_Task: no file analyzer (is MediaFileKit loaded?)\n"));
        return -1;
    }
    if (analyzer_->open_file(path_) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamParser_Task: %s does not open\n", RedactUrl(path_).c_str()));
        analyzer_->close_file();
        analyzer_.release();
        return -1;
    }
    // Nothing downstream decodes other codecs: a stream of one would play no picture.
    const int codec = analyzer_->get_video_codecid();
    if (!wirecodec::FindRow(codec))
    {
        ACE_ERROR((LM_ERROR, "%D StreamParser_Task: %s refused: its video codec (%s) is not one this system decodes\n",
                   RedactUrl(path_).c_str(), UndecodedCodecName(codec)));
        analyzer_->close_file();
        analyzer_.release();
        return -1;
    }
    // Sized before the thread starts, and never resized while it reads.
    buffer_.resize(kFrameBuffer);
    started_ = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
    {
        // No thread runs, so a later stop() must not wait for one.
        started_ = false;
        analyzer_->close_file();
        analyzer_.release();
        return -1;
    }
    return 0;
}

void StreamParser_Task::deliver(const char* data, int len, int16_t frame_type, int64_t ts)
{
    if (!sink_)
        return;
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.frame_type = frame_type;
    info.timestamp = ts;
    sink_->realdata_callback(kSinkKindStream, data, len, &info);
}

void StreamParser_Task::deliver_header()
{
    if (!sink_)
        return;
    const StreamHeader1 header = StreamHeader1::Make(analyzer_->get_video_codecid());
    FrameInfo info;
    // The zeroed info gives the header frame type 0 and time 0.
    std::memset(&info, 0, sizeof(info));
    sink_->realdata_callback(kSinkKindStream, header.data(), StreamHeader1::kSize, &info);
}

int StreamParser_Task::svc()
{
    os::Sleep(kFramePauseMs);
    int64_t passes = 0, last_ts = 0;
    while (!stop_requested_)
    {
        while (paused_ && !stop_requested_)
        {
            os::Sleep(kKeepAliveMs);
            // Checked again after the sleep, so a resume or stop during it sends no further
            // keep-alive.
            if (paused_ && !stop_requested_)
                deliver(nullptr, 0, kFrameNoData, 0);
        }
        if (stop_requested_)
            break;
        if (++passes == 1)
            deliver_header();
        // Taking and clearing in one step applies a request once; of several made between two
        // passes, the last wins. One made during a pause waits for the resume.
        const int64_t seek = seek_request_.exchange(-1);
        if (seek >= 0)
            analyzer_->set_pos(seek);
        // Runs before the read, so the position trails: with frames 40 ms apart from 0, pass 10
        // publishes 320, the ninth frame's time. Until then both values stay 0.
        if (passes % kRefreshEvery == 0)
        {
            length_ms_ = analyzer_->get_playtime();
            position_ms_ = last_ts;
        }
        int type = 0, len = 0;
        int64_t ts = last_ts;
        const bool frame = analyzer_->read_video_frame(type, buffer_.data(), static_cast<int>(buffer_.size()), len,
                                                       ts) == 0 && len > 0;
        if (frame)
        {
            last_ts = ts;
            // The next read reuses this buffer, so the bytes hold only during the callback.
            deliver(buffer_.data(), len, static_cast<int16_t>(type & 0xffff), ts);
            os::Sleep(kFramePauseMs);
        }
        else
        {
            // The end of the file: the stream stays open, with keep-alives at the pause rate.
            deliver(nullptr, 0, kFrameNoData, last_ts);
            // The loop keeps running here, so a seek made after the end still restarts the frames.
            os::Sleep(kKeepAliveMs);
        }
    }
    analyzer_->close_file();
    ACE_DEBUG((LM_DEBUG, "%D analyzer_->close_file()\n"));
    return 0;
}

int StreamParser_Task::close(u_long flags)
{
    closed_ = true;
    ACE_DEBUG((LM_DEBUG, "%D StreamParser_Task::close(%u)\n", static_cast<unsigned>(flags)));
    return 0;
}

void StreamParser_Task::stop()
{
    // Must precede wait(), which returns only once svc() has seen the flag and left its loop.
    stop_requested_ = true;
    if (started_)
        wait();
    started_ = false;
    analyzer_.release();
}
