#include "PackedI420.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "Codec/LentPicture.h"

bool IsPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

void PackI420(const AVFrame& frame, int w, int h, uint8_t* out)
{
    const uint8_t* const planes[3] = {frame.data[0], frame.data[1], frame.data[2]};
    const int strides[3] = {frame.linesize[0], frame.linesize[1], frame.linesize[2]};
    PackI420Planes(planes, strides, w, h, out);
}
