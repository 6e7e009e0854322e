#include "StreamDecoder.h"

#include <atomic>
#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "PackedI420.h"

namespace {

const int kDecoderThreads = 9;
const int kPictureFrameRate = 25;
const int kLoggedPictures = 4;
// A player's ring keeps five pictures, a page holds one more while sending it.
const size_t kPooledPictures = 8;

}  // namespace

int StreamDecoder::open(int codec_id)
{
    const int rc = decoder_.open(codec_id, kDecoderThreads);
    if (rc == AVERROR_DECODER_NOT_FOUND)
        ACE_ERROR((LM_ERROR, "%D StreamDecoder::open no decoder for codec id %d\n", codec_id));
    else if (rc < 0)
        ACE_ERROR((LM_ERROR, "%D StreamDecoder::open avcodec_open2 fail (codec id %d, err %d)\n", codec_id, rc));
    return rc < 0 ? -1 : 0;
}

int StreamDecoder::decode(int frame_type, const char* data, int len, int64_t timestamp)
{
    if (frame_type == 0)
        return 0;
    return decoder_.decode(data, len, timestamp, [this](const AVFrame* frame) {
        deliver(frame);
        return true;
    });
}

void StreamDecoder::deliver(const AVFrame* frame)
{
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0)
        return;
    if (!IsPlanar420(frame->format))
    {
        if (!reported_format_)
        {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            ACE_ERROR((LM_ERROR, "%D StreamDecoder: pictures in %s are not delivered\n", name ? name : "?"));
        }
        reported_format_ = true;
        return;
    }
    if (!sink_ && !lent_sink_)
        return;

    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::shared_ptr<std::vector<uint8_t>> picture = take_picture_buffer(luma * 3 / 2);
    PackI420(*frame, w, h, picture->data());

    PictureInfo info;
    std::memset(&info, 0, sizeof(info));
    info.width = w;
    info.height = h;
    info.frame_type = frame->key_frame ? kFrameKey : kFrameOther;
    info.frame_rate = kPictureFrameRate;
    if (decoder_.decoded() <= kLoggedPictures)
        ACE_DEBUG((LM_INFO, "%D decframe_callback(w:%d h:%d rate:%d)\n", w, h, kPictureFrameRate));
    if (lent_sink_)
    {
        lent_sink_->lent_picture_callback(picture, info);
        return;
    }
    uint8_t* y = picture->data();
    PicturePlanes planes = {y, y + luma, y + luma + luma / 4, nullptr};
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
