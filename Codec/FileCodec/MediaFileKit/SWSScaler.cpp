/*
 * Fixes one conversion at construction and repeats it for each picture given to convert.
 * Construction settles whether scaling is needed at all and, if so, allocates a target frame and
 * an FFmpeg context, which the destructor frees. convert fills that frame, or reads the picture
 * itself when nothing changes, and then copies the rows out without their padding. The target
 * frame is reused from call to call, so two threads must not convert with one object at the same
 * time.
 */
#include "SWSScaler.h"

#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "Utils/WireCodec.h"

namespace {

// Copies `rows` rows of `row_bytes` from a plane with line size `stride`.
char* CopyPlane(char* out, const uint8_t* plane, int stride, int row_bytes, int rows)
{
    // FFmpeg pads rows for alignment, so stride can exceed row_bytes; the output advances by
    // row_bytes alone.
    for (int r = 0; r < rows; ++r, out += row_bytes)
        std::memcpy(out, plane + static_cast<ptrdiff_t>(r) * stride, static_cast<size_t>(row_bytes));
    return out;
}

// Bytes a pixel of a packed target, 0 for the planar ones.
int PackedBytesPerPixel(AVPixelFormat f)
{
    switch (f)
    {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_BGR555LE:
        return 2;
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24:
        return 3;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
        return 4;
    default:
        return 0;
    }
}

}  // namespace

SWSScaler::SWSScaler(int src_fmt, int src_w, int src_h, int dst_fmt, int dst_w, int dst_h, int share_output)
    : SWSScaler(wirecodec::PixelFormatOf(src_fmt), src_w, src_h, wirecodec::PixelFormatOf(dst_fmt), dst_w, dst_h,
                share_output, true)
{
}

// The unnamed bool only tells this overload apart from the public one, whose formats are plain
// ints.
SWSScaler::SWSScaler(AVPixelFormat src_fmt, int src_w, int src_h, AVPixelFormat dst_fmt, int dst_w, int dst_h,
                     int share_output, bool)
    : src_fmt_(src_fmt), src_w_(src_w), src_h_(src_h), dst_fmt_(dst_fmt), dst_w_(dst_w), dst_h_(dst_h),
      share_output_(share_output)
{
    init();
}

std::unique_ptr<SWSScaler> SWSScaler::ForFormats(AVPixelFormat src_fmt, int src_w, int src_h, AVPixelFormat dst_fmt,
                                                 int dst_w, int dst_h, int share_output)
{
    return std::unique_ptr<SWSScaler>(new SWSScaler(src_fmt, src_w, src_h, dst_fmt, dst_w, dst_h, share_output, true));
}

void SWSScaler::init()
{
    same_ = src_fmt_ == dst_fmt_ && src_w_ == dst_w_ && src_h_ == dst_h_;
    // Without a change of format or size neither sws_ nor target_ is made; convert tests same_
    // before it needs them.
    if (same_)
        return;
    if (src_fmt_ != AV_PIX_FMT_NONE && dst_fmt_ != AV_PIX_FMT_NONE && src_w_ > 0 && src_h_ > 0 && dst_w_ > 0 &&
        dst_h_ > 0)
    {
        target_ = av_frame_alloc();
        if (target_)
        {
            target_->format = dst_fmt_;
            target_->width = dst_w_;
            target_->height = dst_h_;
            // av_frame_free also nulls target_, so the check below and the one in convert see the
            // failure.
            if (av_frame_get_buffer(target_, 0) < 0)
                av_frame_free(&target_);
        }
        sws_ = sws_getContext(src_w_, src_h_, src_fmt_, dst_w_, dst_h_, dst_fmt_, SWS_BICUBIC, nullptr, nullptr, nullptr);
    }
    // A constructor failure is only logged here; the caller learns of it when convert returns -1.
    if (!sws_ || !target_)
        ACE_ERROR((LM_ERROR, "%D Cannot initialize the conversion context !\n"));
}

SWSScaler::~SWSScaler()
{
    sws_freeContext(sws_);
    av_frame_free(&target_);
}

int SWSScaler::src_type() const
{
    return wirecodec::OldPixelIdOf(src_fmt_);
}

int SWSScaler::convert(AVFrame* picture, char* dst, int& out_len)
{
    const int w = dst_w_, h = dst_h_;
    const int packed = PackedBytesPerPixel(dst_fmt_);
    int len;
    switch (dst_fmt_)
    {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        // A full luma plane and two quarter-size chroma planes: 320x240 gives 76800 + 2 * 19200 =
        // 115200 bytes.
        len = w * h * 3 / 2;
        break;
    case AV_PIX_FMT_YUVJ422P:
        len = w * h * 2;
        break;
    default:
        if (packed == 0)
            return -1;
        len = w * h * packed;
    }
    // The size query comes before the picture check, so a caller can size its buffer with both
    // pointers null.
    if (!dst)
    {
        out_len = len;
        return 0;
    }
    if (!picture)
        return -1;

    const AVFrame* from = picture;
    if (!same_)
    {
        if (!sws_ || !target_)
            return -1;
        if (sws_scale(sws_, picture->data, picture->linesize, 0, src_h_, target_->data, target_->linesize) <= 0)
            return -1;
        from = target_;
        // The pixels still belong to target_: the next conversion overwrites them and the
        // destructor frees them.
        if (share_output_ && packed)
            picture->data[0] = target_->data[0];
    }

    char* out = dst;
    if (packed)
    {
        CopyPlane(out, from->data[0], from->linesize[0], w * packed, h);
    }
    else
    {
        // 4:2:2 halves chroma only across, 4:2:0 also down: for 320x240 each chroma plane is
        // 160x240 or 160x120.
        const int chroma_rows = dst_fmt_ == AV_PIX_FMT_YUVJ422P ? h : h / 2;
        out = CopyPlane(out, from->data[0], from->linesize[0], w, h);
        out = CopyPlane(out, from->data[1], from->linesize[1], w / 2, chroma_rows);
        CopyPlane(out, from->data[2], from->linesize[2], w / 2, chroma_rows);
    }
    out_len = len;
    return 0;
}
