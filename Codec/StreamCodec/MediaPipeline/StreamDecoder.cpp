#include "StreamDecoder.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "FfmpegLock.h"
#include "Utils/LogThrottle.h"
#include "Utils/WireCodec.h"

namespace {

const char* const kDecoderThreads = "9";
const int kPictureFrameRate = 25;
const int kLoggedPictures = 4;
// A player's ring keeps five pictures, a page holds one more while sending it.
const size_t kPooledPictures = 8;

// A broken stream fails on every packet: the first errors are logged, then every 100th.
constexpr LogThrottle kErrorLog(10, 100);

}  // namespace

StreamDecoder::StreamDecoder() = default;

StreamDecoder::~StreamDecoder()
{
    close();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

int StreamDecoder::open(int codec_id)
{
    close();  // reopening must not leak (or keep decoding with) the old context
    const AVCodecID id = wirecodec::FfmpegCodecOf(codec_id);
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
    {
        ACE_ERROR((LM_ERROR, "%D StreamDecoder::open no decoder for codec id %d\n", codec_id));
        return -1;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return -1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", kDecoderThreads, 0);
    int rc = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamDecoder::open avcodec_open2 fail (codec id %d, err %d)\n", codec_id, rc));
        avcodec_free_context(&context);
        return -1;
    }
    if (!frame_)
        frame_ = av_frame_alloc();
    if (!packet_)
        packet_ = av_packet_alloc();
    if (!frame_ || !packet_)
    {
        avcodec_free_context(&context);
        return -1;
    }
    context_ = context;
    opened_at_ = static_cast<int64_t>(std::time(nullptr));
    return 0;
}

int StreamDecoder::decode(int frame_type, const char* data, int len, int64_t timestamp)
{
    if (frame_type == 0)
        return 0;
    if (!context_)
        return -1;
    if (!data || len <= 0)
        return 0;  // keep-alives and empty packets carry nothing to decode

    packet_buffer_.resize(static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(packet_buffer_.data(), data, static_cast<size_t>(len));
    std::memset(packet_buffer_.data() + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_);
    packet_->data = packet_buffer_.data();
    packet_->size = len;
    packet_->pts = timestamp;
    packet_->dts = timestamp;

    for (;;)
    {
        int rc = avcodec_send_packet(context_, packet_);
        if (rc == AVERROR(EAGAIN))
        {
            // The decoder wants its pictures taken first; then the packet goes in.
            if (receive_pictures() < 0)
                return -1;
            continue;
        }
        if (rc < 0)
        {
            if (kErrorLog(++errors_))
                ACE_ERROR((LM_ERROR, "%D Error while decoding frame %d\n", decoded_));
            av_packet_unref(packet_);
            return -1;
        }
        break;
    }
    av_packet_unref(packet_);
    return receive_pictures();
}

int StreamDecoder::receive_pictures()
{
    for (;;)
    {
        int rc = avcodec_receive_frame(context_, frame_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
        {
            if (kErrorLog(++errors_))
                ACE_ERROR((LM_ERROR, "%D Error while decoding frame %d\n", decoded_));
            return -1;
        }
        ++decoded_;
        deliver(frame_);
        av_frame_unref(frame_);
    }
}

void StreamDecoder::deliver(const AVFrame* frame)
{
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0)
        return;
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);

    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P)
    {
        if (!reported_format_)
            ACE_ERROR((LM_ERROR, "%D StreamDecoder: pictures in %s are not delivered\n",
                       av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?"));
        reported_format_ = true;
        return;
    }
    if (!sink_ && !lent_sink_)
        return;

    std::shared_ptr<std::vector<uint8_t>> picture = take_picture_buffer(luma * 3 / 2);
    uint8_t* y = picture->data();
    uint8_t* u = y + luma;
    uint8_t* v = u + luma / 4;
    const int cw = w / 2;
    const int ch = h / 2;
    for (int row = 0; row < h; ++row)
        std::memcpy(y + static_cast<size_t>(row) * w, frame->data[0] + static_cast<ptrdiff_t>(row) * frame->linesize[0], w);
    for (int row = 0; row < ch; ++row)
    {
        std::memcpy(u + static_cast<size_t>(row) * cw, frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1], cw);
        std::memcpy(v + static_cast<size_t>(row) * cw, frame->data[2] + static_cast<ptrdiff_t>(row) * frame->linesize[2], cw);
    }

    PicturePlanes planes = {y, u, v, nullptr};
    PictureInfo info;
    std::memset(&info, 0, sizeof(info));
    info.width = w;
    info.height = h;
    info.frame_type = frame->key_frame ? kFrameKey : kFrameOther;
    info.frame_rate = kPictureFrameRate;
    if (decoded_ <= kLoggedPictures)
        ACE_DEBUG((LM_INFO, "%D decframe_callback(w:%d h:%d rate:%d)\n", w, h, kPictureFrameRate));
    if (lent_sink_)
        lent_sink_->lent_picture_callback(picture, info);
    else
        sink_->decframe_callback(&planes, &info);
}

std::shared_ptr<std::vector<uint8_t>> StreamDecoder::take_picture_buffer(size_t bytes)
{
    for (std::shared_ptr<std::vector<uint8_t>>& buffer : pictures_)
    {
        if (buffer.use_count() != 1)
            continue;
        // Its last holder let go on another thread; what it read comes before what we write.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (buffer->size() < bytes)
            buffer->resize(bytes);
        return buffer;
    }
    auto buffer = std::make_shared<std::vector<uint8_t>>(bytes);
    // Sinks that hold more than the pool are served from buffers that go when they let go.
    if (pictures_.size() < kPooledPictures)
        pictures_.push_back(buffer);
    return buffer;
}

void StreamDecoder::close()
{
    if (!context_)
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(FfmpegLock());
    avcodec_free_context(&context_);
}
