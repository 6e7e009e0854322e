#include "PictureScaler.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

const int kAlign = 32;

bool Aligned(const void* p, int stride)
{
    return (reinterpret_cast<uintptr_t>(p) % 16) == 0 && stride % 16 == 0;
}

}  // namespace

void PictureScaler::Picture::free()
{
    if (data[0])
        av_freep(&data[0]);
    for (int i = 0; i < 4; ++i)
    {
        data[i] = nullptr;
        linesize[i] = 0;
    }
}

bool PictureScaler::Picture::alloc(const PixelCodeLayout& layout, int width, int height)
{
    int size = av_image_alloc(data, linesize, width, height, layout.format, kAlign);
    if (size < 0)
    {
        free();
        return false;
    }
    std::memset(data[0], 0, static_cast<size_t>(size));  // odd sizes leave a column unset
    return true;
}

PictureScaler::~PictureScaler()
{
    drop_context();
    src_.picture.free();
    dst_.picture.free();
}

void PictureScaler::drop_context()
{
    sws_freeContext(context_);
    context_ = nullptr;
}

int PictureScaler::set_format(int src_code, int src_width, int src_height, int dst_code, int dst_width,
                              int dst_height, int flip)
{
    // A failed call leaves nothing to scale with: the caller's buffers may be sized for the
    // refused format.
    ready_ = false;
    PixelCodeLayout src_layout;
    PixelCodeLayout dst_layout;
    if (!DescribePixelCode(src_code, src_width, src_height, &src_layout) ||
        !DescribePixelCode(dst_code, dst_width, dst_height, &dst_layout))
        return -1;

    const bool src_changed = !configured_ || !src_.same_as(src_code, src_width, src_height);
    const bool dst_changed = !configured_ || !dst_.same_as(dst_code, dst_width, dst_height);
    configured_ = true;
    flip_ = flip != 0;
    if (src_changed)
    {
        src_.picture.free();
        drop_context();
        src_ = Side{src_code, src_width, src_height, src_layout, Picture{}};
    }
    if (dst_changed)
    {
        dst_.picture.free();
        drop_context();
        dst_ = Side{dst_code, dst_width, dst_height, dst_layout, Picture{}};
    }
    if (!src_.picture.valid() && !src_.picture.alloc(src_.layout, src_width, src_height))
        return -1;
    if (!dst_.picture.valid() && !dst_.picture.alloc(dst_.layout, dst_width, dst_height))
        return -1;
    if (!context_)
    {
        context_ = sws_getContext(src_width, src_height, src_.layout.format, dst_width, dst_height,
                                  dst_.layout.format, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!context_)
        {
            std::printf("Cannot initialize the conversion context\n");
            return -1;
        }
    }
    ready_ = true;
    return 0;
}

void PictureScaler::flip_planes(const Side& side, uint8_t* data[4], int linesize[4])
{
    // Packed pictures only: start at the last row and walk upwards.
    data[0] += static_cast<ptrdiff_t>(side.height - 1) * linesize[0];
    linesize[0] = -linesize[0];
}

void PictureScaler::source_planes(const uint8_t* const caller[3], const int caller_strides[3], const uint8_t* data[4],
                                  int linesize[4])
{
    const PixelCodeLayout& l = src_.layout;
    bool direct = l.exact_fit;
    for (int i = 0; i < l.plane_count && direct; ++i)
        direct = Aligned(caller[i], caller_strides[i]);

    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    if (direct)
    {
        for (int i = 0; i < l.plane_count; ++i)
        {
            const CallerPlane& p = l.planes[i];
            planes[p.ffmpeg_plane] = const_cast<uint8_t*>(caller[i]);
            strides[p.ffmpeg_plane] = caller_strides[i];
        }
    }
    else
    {
        for (int i = 0; i < l.plane_count; ++i)
        {
            const CallerPlane& p = l.planes[i];
            uint8_t* to = src_.picture.data[p.ffmpeg_plane];
            const int stride = src_.picture.linesize[p.ffmpeg_plane];
            for (int row = 0; row < p.rows; ++row)
                std::memcpy(to + static_cast<ptrdiff_t>(row) * stride,
                            caller[i] + static_cast<ptrdiff_t>(row) * caller_strides[i], p.row_bytes);
        }
        for (int i = 0; i < 4; ++i)
        {
            planes[i] = src_.picture.data[i];
            strides[i] = src_.picture.linesize[i];
        }
    }
    if (flip_ && IsFlippableCode(src_.code))
        flip_planes(src_, planes, strides);
    for (int i = 0; i < 4; ++i)
    {
        data[i] = planes[i];
        linesize[i] = strides[i];
    }
}

int PictureScaler::scale(const char* src, char* dst, int* dst_len)
{
    if (!ready_ || !context_ || !src_.picture.valid() || !dst_.picture.valid())
        return -1;
    if (dst_len)
        *dst_len = static_cast<int>(dst_.layout.bytes);
    if (!dst)
        return 0;
    if (!src)
        return -1;
    // The caller's buffer holds the planes back to back, as the source code lays them out.
    const PixelCodeLayout& l = src_.layout;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(src);
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    for (int i = 0; i < l.plane_count; ++i)
    {
        planes[i] = base + l.planes[i].offset;
        strides[i] = l.planes[i].row_bytes;
    }
    scale_into(planes, strides, dst);
    return 0;
}

int PictureScaler::scale_planes(const uint8_t* const planes[3], const int strides[3], char* dst, int* dst_len)
{
    if (!ready_ || !context_ || !src_.picture.valid() || !dst_.picture.valid())
        return -1;
    if (dst_len)
        *dst_len = static_cast<int>(dst_.layout.bytes);
    if (!dst)
        return 0;
    if (!planes || !strides)
        return -1;
    for (int i = 0; i < src_.layout.plane_count; ++i)
        if (!planes[i] || strides[i] < src_.layout.planes[i].row_bytes)
            return -1;
    scale_into(planes, strides, dst);
    return 0;
}

void PictureScaler::scale_into(const uint8_t* const caller[3], const int caller_strides[3], char* dst)
{
    const uint8_t* in_planes[4];
    int in_strides[4];
    source_planes(caller, caller_strides, in_planes, in_strides);

    // The scaler writes into our own picture; only whole caller rows are copied out, so no
    // row of the caller's buffer is ever overrun.
    const PixelCodeLayout& out = dst_.layout;
    uint8_t* out_planes[4];
    int out_strides[4];
    for (int i = 0; i < 4; ++i)
    {
        out_planes[i] = dst_.picture.data[i];
        out_strides[i] = dst_.picture.linesize[i];
    }
    if (flip_ && IsFlippableCode(dst_.code))
        flip_planes(dst_, out_planes, out_strides);
    sws_scale(context_, in_planes, in_strides, 0, src_.height, out_planes, out_strides);

    uint8_t* base = reinterpret_cast<uint8_t*>(dst);
    for (int i = 0; i < out.plane_count; ++i)
    {
        const CallerPlane& p = out.planes[i];
        const uint8_t* from = dst_.picture.data[p.ffmpeg_plane];
        const int stride = dst_.picture.linesize[p.ffmpeg_plane];
        uint8_t* to = base + p.offset;
        if (stride == p.row_bytes)
        {
            std::memcpy(to, from, static_cast<size_t>(p.row_bytes) * static_cast<size_t>(p.rows));
            continue;
        }
        for (int row = 0; row < p.rows; ++row)
            std::memcpy(to + static_cast<size_t>(row) * p.row_bytes, from + static_cast<ptrdiff_t>(row) * stride,
                        p.row_bytes);
    }
}
