#include "StreamRtsp_Task.h"

#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "RtspUrl.h"
#include "StreamAnalysis.h"
#include "Utils/WireCodec.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

// Only what RTSP needs: the URL itself can never name a local file or another scheme.
const char kProtocolWhitelist[] = "rtsp,rtp,tcp,udp";
const int64_t kMaxAnalyzeDurationUs = 200000;
const int kStreamFrameRate = 25;

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

}  // namespace

StreamRtsp_Task::StreamRtsp_Task(ICodecSink* sink)
    : sink_(sink), video_codec_id_(kWireCodecH264), parameter_sets_(kWireCodecH264)
{
    thr_mgr(&threads_);
}

StreamRtsp_Task::~StreamRtsp_Task()
{
    stop();
}

int StreamRtsp_Task::interrupt_callback(void* opaque)
{
    return static_cast<const StreamRtsp_Task*>(opaque)->should_interrupt() ? 1 : 0;
}

bool StreamRtsp_Task::should_interrupt() const
{
    const uint64_t now = MonotonicMs();
    switch (io_state_.load())
    {
    case kIoOpening:
        return stop_requested_ || now - open_time_ms_ > static_cast<uint64_t>(kOpenTimeoutMs);
    case kIoReading:
        if (stop_requested_ || timed_out_)
            return true;
        if (now - last_read_ms_ > static_cast<uint64_t>(kReadTimeoutMs))
            timed_out_ = true;
        return timed_out_;
    default:
        return now - close_time_ms_ > static_cast<uint64_t>(kCloseTimeoutMs);
    }
}

int StreamRtsp_Task::open_url(const std::string& url)
{
    log_url_ = RedactUrl(url);
    if (!IsRtspUrl(url))
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url refused, not an rtsp:// URL (%s).\n",
                   log_url_.c_str()));
        return -1;
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    av_dict_set(&options, "format_whitelist", "rtsp", 0);

    input_ = avformat_alloc_context();
    if (!input_)
    {
        av_dict_free(&options);
        return -1;
    }
    io_state_ = kIoOpening;
    open_time_ms_ = MonotonicMs();
    input_->interrupt_callback.callback = &StreamRtsp_Task::interrupt_callback;
    input_->interrupt_callback.opaque = this;
    input_->max_analyze_duration = kMaxAnalyzeDurationUs;

    // FFmpeg's RTSP client only knows the scheme in lower case; cameras print it either way.
    const std::string open_url = "rtsp" + url.substr(4);
    const AVInputFormat* rtsp = av_find_input_format("rtsp");
    int rc = avformat_open_input(&input_, open_url.c_str(), rtsp, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        // avformat_open_input frees the context on failure.
        input_ = nullptr;
        ACE_ERROR((LM_ERROR, "%D avformat_open_input fail (%s).\n", log_url_.c_str()));
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url: %s\n", ErrorText(rc).c_str()));
        return -1;
    }

    // The analysis reads about 200 ms of the stream before the first packet can be handed on;
    // it is only needed when the session description leaves the video codec or its parameter
    // sets open (everything the source delivers is the codec and the parameter sets).
    if (NeedsStreamAnalysis(input_))
    {
        rc = avformat_find_stream_info(input_, nullptr);
        if (rc < 0)
        {
            ACE_ERROR((LM_ERROR, "%D avformat_find_stream_info fail (%s).\n", log_url_.c_str()));
            close_input();
            return -1;
        }
    }

    video_stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_stream_ < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url(%s) has no video stream.\n",
                   log_url_.c_str()));
        close_input();
        return -1;
    }
    const AVCodecParameters* par = input_->streams[video_stream_]->codecpar;
    const int wire = wirecodec::WireIdOf(par->codec_id);
    if (wire < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url(%s) unsupported video codec %s.\n",
                   log_url_.c_str(), avcodec_get_name(par->codec_id)));
        close_input();
        return -1;
    }
    video_codec_id_ = wire;
    parameter_sets_ = ParameterSetCache(wire);
    parameter_sets_.seed(par->extradata, par->extradata ? par->extradata_size : 0);

    ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task::open_url(%s)\n", log_url_.c_str()));
    started_ = true;
    rc = activate(THR_NEW_LWP | THR_JOINABLE, 1);
    if (rc != 0)
    {
        started_ = false;
        close_input();
        return -1;
    }
    return 0;
}

int StreamRtsp_Task::svc()
{
    TimeEventEx::instance();
    last_read_ms_ = MonotonicMs();
    io_state_ = kIoReading;

    AVPacket* packet = av_packet_alloc();
    int rc = 0;
    while (packet && !stop_requested_ && !timed_out_)
    {
        rc = av_read_frame(input_, packet);
        last_read_ms_ = MonotonicMs();
        if (rc == AVERROR(EAGAIN))
        {
            os::Sleep(5);
            continue;
        }
        if (rc < 0)
            break;
        if (packet->stream_index == video_stream_ && !stop_requested_)
        {
            if (!header_sent_)
                deliver_header();
            deliver_packet(packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    if (timed_out_)
        ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task(%s) no data for %d ms, stream ended\n",
                   log_url_.c_str(), kReadTimeoutMs));
    else if (rc < 0 && !stop_requested_)
        ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task(%s) read end: %s\n", log_url_.c_str(),
                   ErrorText(rc).c_str()));
    return 0;
}

int StreamRtsp_Task::close(u_long flags)
{
    ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task::close(%d)\n", static_cast<int>(flags)));
    closed_ = true;
    return 0;
}

void StreamRtsp_Task::deliver_header()
{
    header_sent_ = true;
    if (!sink_)
        return;
    StreamHeader1 header = StreamHeader1::Make(video_codec_id_);
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    sink_->realdata_callback(kSinkKindStream, header.data(), StreamHeader1::kSize, &info);
}

void StreamRtsp_Task::deliver_packet(const AVPacket* packet)
{
    if (!sink_ || !packet->data || packet->size <= 0)
        return;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    size_t size = 0;
    const uint8_t* data = parameter_sets_.prepare(packet->data, static_cast<size_t>(packet->size),
                                                  key, &scratch_, &size);
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.frame_type = key ? kFrameKey : kFrameOther;
    info.frame_rate = kStreamFrameRate;
    info.timestamp = 0;  // the player restamps live frames
    sink_->realdata_callback(kSinkKindStream, reinterpret_cast<const char*>(data),
                             static_cast<int>(size), &info);
}

void StreamRtsp_Task::stop()
{
    stop_requested_ = true;
    if (started_)
        wait();  // joins the reader; FFmpeg's blocking calls see the stop within ~100 ms
    close_input();
}

void StreamRtsp_Task::close_input()
{
    if (!input_)
        return;
    // The reader has ended: give the TEARDOWN a short deadline of its own.
    close_time_ms_ = MonotonicMs();
    io_state_ = kIoClosing;
    avformat_close_input(&input_);
}
