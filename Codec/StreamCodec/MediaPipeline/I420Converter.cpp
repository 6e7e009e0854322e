#include "I420Converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// A player's ring keeps five pictures and a page holds one more while sending it.
const size_t kPooledFrames = 8;

}  // namespace

I420Converter::~I420Converter()
{
    sws_freeContext(context_);
    for (AVFrame*& frame : frames_)
        av_frame_free(&frame);
}

bool I420Converter::convert(const AVFrame& frame, int w, int h, uint8_t* const planes[3], const int strides[3])
{
    return run(frame, w, h, w, h, planes, strides);
}

bool I420Converter::scale(const AVFrame& frame, AVFrame* out)
{
    return run(frame, frame.width, frame.height, out->width, out->height, out->data, out->linesize);
}

bool I420Converter::run(const AVFrame& frame, int src_w, int src_h, int dst_w, int dst_h, uint8_t* const planes[],
                        const int strides[])
{
    context_ = sws_getCachedContext(context_, src_w, src_h, static_cast<AVPixelFormat>(frame.format), dst_w, dst_h,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!context_)
        return false;
    sws_scale(context_, frame.data, frame.linesize, 0, src_h, planes, strides);
    return true;
}

const AVFrame* I420Converter::convert(const AVFrame& frame)
{
    AVFrame* out = take_frame(frame.width, frame.height);
    if (!out || !convert(frame, frame.width, frame.height, out->data, out->linesize))
        return nullptr;
    return out;
}

AVFrame* I420Converter::take_frame(int w, int h)
{
    AVFrame* chosen = nullptr;
    for (AVFrame* frame : frames_)
    {
        // Writable: our reference is the only one (a holder's last unref came before).
        if (av_frame_is_writable(frame) && frame->width == w && frame->height == h)
            return frame;
        if (!chosen && (!frame->buf[0] || av_frame_is_writable(frame)))
            chosen = frame;
    }
    if (!chosen && frames_.size() < kPooledFrames)
    {
        chosen = av_frame_alloc();
        if (!chosen)
            return nullptr;
        frames_.push_back(chosen);
    }
    if (!chosen)
    {
        // Every frame is held: one of them takes new buffers, its holders keep the old ones.
        chosen = frames_[next_++ % frames_.size()];
    }
    av_frame_unref(chosen);
    chosen->format = AV_PIX_FMT_YUV420P;
    chosen->width = w;
    chosen->height = h;
    if (av_frame_get_buffer(chosen, 0) < 0)
    {
        av_frame_unref(chosen);
        return nullptr;
    }
    return chosen;
}
