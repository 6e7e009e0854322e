#include "StreamRtmp_Task.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "AvcDecoderConfig.h"
#include "Utils/AnnexBFilter.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"
#include "Utils/UrlScheme.h"

namespace {

// Only what RTMP needs: the URL can never make the client read anything else.
const char kProtocolWhitelist[] = "rtmp,tcp";
const int64_t kMaxAnalyzeDurationUs = 200000;
const int kMaxDelayUs = 200;

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The real frame rate to the nearest whole frame: RTMP carries millisecond times, so a stream
// of 30 frames a second reads as 29.97. Unknown (denominator 0): 0.
int WholeRate(AVRational r)
{
    // Adds half before dividing, in whole numbers: 30000/1001 becomes (60000 + 1001) / 2002, which
    // gives 30. The numerator is widened first so that doubling it cannot overflow.
    return r.den > 0 && r.num > 0 ? static_cast<int>((2 * static_cast<int64_t>(r.num) + r.den) / (2 * r.den)) : 0;
}

}  // namespace

StreamRtmp_Task::StreamRtmp_Task(ICodecSink* sink) : sink_(sink)
{
    // With its own thread manager the task does not fall back on ACE's process-wide one.
    thr_mgr(&threads_);
}

// The reader uses the members, so it has to be joined before they are destroyed.
StreamRtmp_Task::~StreamRtmp_Task()
{
    stop();
}

int StreamRtmp_Task::interrupt_callback(void* opaque)
{
    return static_cast<const StreamRtmp_Task*>(opaque)->should_interrupt() ? 1 : 0;
}

// While opening, the time runs from open_time_ms_, which is set once, so connecting and stream
// analysis share one limit. While reading it runs from the last finished read, so each read has a
// limit of its own.
bool StreamRtmp_Task::should_interrupt() const
{
    if (stop_requested_)
        return true;
    const uint64_t now = MonotonicMs();
    if (io_state_ == kIoOpening)
        return now - open_time_ms_ > static_cast<uint64_t>(kOpenTimeoutMs);
    return now - last_read_ms_ > static_cast<uint64_t>(kReadTimeoutMs);
}

int StreamRtmp_Task::open_url(const std::string& url)
{
    url_ = url;
    log_url_ = RedactUrl(url);
    if (!UrlHasScheme(url, "rtmp"))
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtmp_Task::open_url refused, not an rtmp:// URL (%s).\n", log_url_.c_str()));
        return -1;
    }
    input_ = avformat_alloc_context();
    if (!input_)
        return -1;
    io_state_ = kIoOpening;
    open_time_ms_ = MonotonicMs();
    input_->interrupt_callback.callback = &StreamRtmp_Task::interrupt_callback;
    input_->interrupt_callback.opaque = this;
    input_->max_analyze_duration = kMaxAnalyzeDurationUs;
    input_->max_delay = kMaxDelayUs;
    input_->flags |= AVFMT_FLAG_NOBUFFER;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    int rc = avformat_open_input(&input_, LowerCaseScheme(url).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        input_ = nullptr;  // freed by the failed open
        ACE_ERROR((LM_ERROR, "%D avformat_open_input fail (%s).\n", log_url_.c_str()));
        ACE_ERROR((LM_ERROR, "%D StreamRtmp_Task::open_url: %s\n", ErrorText(rc).c_str()));
        return -1;
    }
    if (avformat_find_stream_info(input_, nullptr) < 0)
    {
        ACE_ERROR((LM_ERROR, "%D avformat_find_stream_info fail (%s).\n", log_url_.c_str()));
        close_input();
        return -1;
    }
    // The format dump names the input: only ever without its credentials.
    av_dump_format(input_, 0, log_url_.c_str(), 0);
    for (unsigned i = 0; i < input_->nb_streams; ++i)
    {
        const AVMediaType kind = input_->streams[i]->codecpar->codec_type;
        if (kind == AVMEDIA_TYPE_VIDEO)
            video_stream_ = static_cast<int>(i);
        else if (kind == AVMEDIA_TYPE_AUDIO)
            audio_stream_ = static_cast<int>(i);
    }
    if (video_stream_ < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtmp_Task::open_url(%s) has no video stream.\n", log_url_.c_str()));
        close_input();
        return -1;
    }
    // The stream goes on without a StreamHeader1, which every reader takes for H.264.
    const AVCodecID video_codec = input_->streams[video_stream_]->codecpar->codec_id;
    if (video_codec != AV_CODEC_ID_H264)
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtmp_Task::open_url(%s) unsupported video codec %s.\n", log_url_.c_str(),
                   avcodec_get_name(video_codec)));
        close_input();
        return -1;
    }
    ACE_DEBUG((LM_INFO, "%D StreamRtmp_Task::open_url(%s)\n", log_url_.c_str()));
    started_ = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
    {
        started_ = false;
        close_input();
        return -1;
    }
    return 0;
}

// The data belongs to the caller and is valid only during the callback: the packet behind it is
// released right afterwards. Fields not set here reach the sink as zero.
void StreamRtmp_Task::deliver(const char* data, int len, int16_t frame_type, int frame_rate)
{
    if (!sink_)
        return;
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.frame_type = frame_type;
    info.frame_rate = frame_rate;
    sink_->realdata_callback(kSinkKindStream, data, len, &info);
}

// The SPS/PPS packet from the stream's decoder configuration record; false when the record is
// malformed (the stream then ends before its first frame).
bool StreamRtmp_Task::deliver_parameter_sets()
{
    const AVCodecParameters* par = input_->streams[video_stream_]->codecpar;
    // Other codecs and streams without a usable record are no error: reading goes on without the
    // extra packet.
    if (par->codec_id != AV_CODEC_ID_H264 || !par->extradata || par->extradata_size < kMinAvcConfigBytes ||
        url_.find("rtmp://") == std::string::npos)
        return true;
    std::vector<uint8_t> packet;
    if (!AvcParameterSetPacket(par->extradata, static_cast<size_t>(par->extradata_size), &packet))
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtmp_Task(%s) malformed decoder configuration record\n", log_url_.c_str()));
        return false;
    }
    deliver(reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), kFrameKey, 0);
    return true;
}

int StreamRtmp_Task::svc()
{
    TimeEventEx::instance();
    // Both values must change before the first read. Otherwise the opening limit would still apply
    // and cut the stream off soon after it started.
    last_read_ms_ = MonotonicMs();
    io_state_ = kIoReading;
    if (!deliver_parameter_sets())
        return 0;

    const int frame_rate = WholeRate(input_->streams[video_stream_]->r_frame_rate);
    AVPacket* packet = av_packet_alloc();
    bool first = true;
    int rc = 0;
    // A failed packet allocation skips the loop, and av_packet_free accepts the null pointer.
    while (packet && !stop_requested_)
    {
        rc = av_read_frame(input_, packet);
        // Stamped after EAGAIN too, so a source that keeps answering "not yet" does not run into
        // the read timeout.
        last_read_ms_ = MonotonicMs();
        if (rc == AVERROR(EAGAIN))
        {
            os::Sleep(5);
            continue;
        }
        if (rc < 0)
            break;
        // The stop flag is checked again because it may have been set while the read was blocking.
        // A packet that convert() rejects is dropped, and the empty frame waits for the first one
        // that passes.
        if (packet->stream_index == video_stream_ && !stop_requested_ && annexb_.convert(input_->streams[video_stream_], packet))
        {
            if (first)
                deliver(nullptr, 0, 0, 0);  // in place of a stream header
            first = false;
            deliver(reinterpret_cast<const char*>(packet->data), packet->size,
                    packet->flags != 0 ? kFrameKey : kFrameOther, frame_rate);
        }
        // Every packet read is released here, audio and rejected ones included, before it is used
        // for the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (rc < 0 && !stop_requested_)
        ACE_DEBUG((LM_INFO, "%D StreamRtmp_Task(%s) read end: %s\n", log_url_.c_str(), ErrorText(rc).c_str()));
    return 0;
}

// ACE calls this when the reading thread leaves svc(). The input stays open until stop() closes
// it.
int StreamRtmp_Task::close(u_long flags)
{
    ACE_DEBUG((LM_INFO, "%D StreamRtmp_Task::close(%d)\n", static_cast<int>(flags)));
    closed_ = true;
    return 0;
}

// The flag is set before waiting, since it is what makes a blocked read return. A second call is
// harmless: started_ is false by then, so it does not wait, and close_input() finds no input.
void StreamRtmp_Task::stop()
{
    stop_requested_ = true;
    if (started_)
        wait();
    started_ = false;
    close_input();
}

// Runs only while no reader exists: after a failed opening or after the join. avformat_close_input
// sets input_ to null, which makes a repeated call do nothing.
void StreamRtmp_Task::close_input()
{
    annexb_.reset();
    if (input_)
        avformat_close_input(&input_);
}
