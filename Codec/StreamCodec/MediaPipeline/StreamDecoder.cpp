#include "StreamDecoder.h"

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

void FreeFrame(const void* frame)
{
    AVFrame* f = static_cast<AVFrame*>(const_cast<void*>(frame));
    av_frame_free(&f);
}

// A reference of the decoder's planar 4:2:0 frame, lent as a picture: the frame's buffers go
// back to their pool when the last holder lets go.
LentPicture Lend(const AVFrame& frame, const PictureInfo& info)
{
    AVFrame* ref = av_frame_clone(&frame);
    if (!ref)
        return LentPicture();
    std::shared_ptr<const void> holder(ref, FreeFrame);
    const uint8_t* const planes[3] = {ref->data[0], ref->data[1], ref->data[2]};
    const int strides[3] = {ref->linesize[0], ref->linesize[1], ref->linesize[2]};
    return LentPicture(planes, strides, info, std::move(holder));
}

const char* FormatName(int format)
{
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "?";
}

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

const AVFrame* StreamDecoder::planar420(const AVFrame* frame)
{
    if (IsPlanar420(frame->format))
        return frame;
    const AVFrame* converted = converter_.convert(*frame);
    if (!reported_format_)
    {
        if (converted)
            ACE_DEBUG((LM_INFO, "%D StreamDecoder: pictures in %s are converted to I420\n", FormatName(frame->format)));
        else
            ACE_ERROR((LM_ERROR, "%D StreamDecoder: pictures in %s cannot be converted to I420\n",
                       FormatName(frame->format)));
        reported_format_ = true;
    }
    return converted;
}

void StreamDecoder::deliver(const AVFrame* frame)
{
    const int w = frame->width;
    const int h = frame->height;
    ILentPictureSink* sink = lent_sink_ ? lent_sink_ : borrowed_.sink() ? &borrowed_ : nullptr;
    if (w <= 0 || h <= 0 || !sink)
        return;
    const AVFrame* planar = planar420(frame);
    if (!planar)
        return;

    PictureInfo info;
    std::memset(&info, 0, sizeof(info));
    info.width = w;
    info.height = h;
    info.frame_type = frame->key_frame ? kFrameKey : kFrameOther;
    info.frame_rate = kPictureFrameRate;
    LentPicture picture = Lend(*planar, info);
    if (!picture)
        return;
    if (decoder_.decoded() <= kLoggedPictures)
        ACE_DEBUG((LM_INFO, "%D decframe_callback(w:%d h:%d rate:%d)\n", w, h, kPictureFrameRate));
    sink->lent_picture_callback(picture);
}
