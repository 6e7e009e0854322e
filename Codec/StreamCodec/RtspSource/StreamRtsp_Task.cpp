#include "StreamRtsp_Task.h"

#include <algorithm>
#include <cstring>

#include <ace/Log_Msg.h>

#include "RtspAddress.h"
#include "RtspUrl.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

const int kStreamFrameRate = 25;
const int kPumpWaitMs = 100;

struct TrackCodec
{
    const char* encoding;
    int wire;
    RtpDepacketizer::Codec depacketizer;
};

const TrackCodec kTrackCodecs[] = {
    {"H264", kWireCodecH264, RtpDepacketizer::kH264},
    {"H265", kWireCodecHevc, RtpDepacketizer::kH265},
    {"MP4V-ES", kWireCodecMpeg4Old, RtpDepacketizer::kMpeg4},
};

const TrackCodec* FindTrackCodec(const std::string& encoding)
{
    for (const TrackCodec& codec : kTrackCodecs)
        if (encoding == codec.encoding)
            return &codec;
    return nullptr;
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

int StreamRtsp_Task::open_url(const std::string& url)
{
    log_url_ = RedactUrl(url);
    RtspAddress address;
    if (!IsRtspUrl(url) || !ParseRtspAddress(url, &address))
    {
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url refused, not an rtsp:// URL (%s).\n",
                   log_url_.c_str()));
        return -1;
    }

    session_.reset(new RtspSession(transport_, stop_requested_));
    std::string error;
    const bool opened = session_->open(address, MonotonicMs() + kOpenTimeoutMs,
                                       [](const SdpVideoTrack& track) { return FindTrackCodec(track.encoding) != nullptr; },
                                       &error);
    // The login is not needed past the open; keep it out of memory.
    std::fill(address.password.begin(), address.password.end(), '\0');
    if (!opened)
    {
        const SessionDescription& description = session_->description();
        if (!description.video.empty() && session_->track().payload_type < 0)
            ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url(%s) unsupported video codec %s.\n", log_url_.c_str(),
                       EscapeForLog(description.video.front().encoding).c_str()));
        ACE_ERROR((LM_ERROR, "%D avformat_open_input fail (%s).\n", log_url_.c_str()));
        ACE_ERROR((LM_ERROR, "%D StreamRtsp_Task::open_url: %s\n", RedactUrlsInText(error).c_str()));
        close_input();
        return -1;
    }

    const SdpVideoTrack& track = session_->track();
    const TrackCodec* codec = FindTrackCodec(track.encoding);
    video_codec_id_ = codec->wire;
    parameter_sets_ = ParameterSetCache(codec->wire);
    parameter_sets_.seed(track.parameter_sets.data(), track.parameter_sets.size());
    depacketizer_.reset(new RtpDepacketizer(codec->depacketizer, track.payload_type));
    depacketizer_->set_config(track.config);
    depacketizer_->set_donl(track.donl);

    ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task::open_url(%s)\n", log_url_.c_str()));
    started_ = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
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

    const RtpDepacketizer::Emit emit = [this](const uint8_t* data, size_t size, bool key) {
        deliver_picture(data, size, key);
    };
    const RtspSession::OnPacket on_packet = [this, &emit](const uint8_t* packet, size_t size) {
        last_read_ms_ = MonotonicMs();
        if (!stop_requested_)
            depacketizer_->push(packet, size, emit);
    };

    std::string error;
    bool timed_out = false;
    bool ended = false;
    while (!stop_requested_)
    {
        if (!session_->pump(kPumpWaitMs, on_packet, &error))
        {
            ended = true;
            break;
        }
        if (MonotonicMs() - last_read_ms_ > static_cast<uint64_t>(kReadTimeoutMs))
        {
            timed_out = true;
            break;
        }
    }

    if (timed_out)
        ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task(%s) no data for %d ms, stream ended\n",
                   log_url_.c_str(), kReadTimeoutMs));
    else if (ended && !stop_requested_)
        ACE_DEBUG(
            (LM_INFO, "%D StreamRtsp_Task(%s) read end: %s\n", log_url_.c_str(), RedactUrlsInText(error).c_str()));
    if (depacketizer_->dropped_pictures() > 0 || depacketizer_->bad_packets() > 0)
        ACE_DEBUG((LM_INFO, "%D StreamRtsp_Task(%s) %Q pictures handed on, %Q dropped incomplete, "
                            "%Q packets unusable\n",
                   log_url_.c_str(), static_cast<ACE_UINT64>(depacketizer_->pictures()),
                   static_cast<ACE_UINT64>(depacketizer_->dropped_pictures()),
                   static_cast<ACE_UINT64>(depacketizer_->bad_packets())));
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

void StreamRtsp_Task::deliver_picture(const uint8_t* data, size_t size, bool key)
{
    if (!header_sent_)
        deliver_header();
    if (!sink_ || !data || size == 0)
        return;
    size_t out_size = 0;
    const uint8_t* out = parameter_sets_.prepare(data, size, key, &scratch_, &out_size);
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.frame_type = key ? kFrameKey : kFrameOther;
    info.frame_rate = kStreamFrameRate;
    info.timestamp = 0;  // the player restamps live frames
    sink_->realdata_callback(kSinkKindStream, reinterpret_cast<const char*>(out), static_cast<int>(out_size), &info);
}

void StreamRtsp_Task::stop()
{
    stop_requested_ = true;
    if (started_)
        wait();  // joins the reader; every wait of the session sees the stop within 100 ms
    close_input();
}

void StreamRtsp_Task::close_input()
{
    if (session_)
        session_->close(kCloseTimeoutMs);
}
