#include "PackedI420.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

bool IsPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

void PackI420(const AVFrame& frame, int w, int h, uint8_t* out)
{
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t* const u = out + luma;
    uint8_t* const v = u + luma / 4;
    const int cw = w / 2;
    for (int row = 0; row < h; ++row)
        std::memcpy(out + static_cast<size_t>(row) * w, frame.data[0] + static_cast<ptrdiff_t>(row) * frame.linesize[0],
                    static_cast<size_t>(w));
    for (int row = 0; row < h / 2; ++row)
    {
        std::memcpy(u + static_cast<size_t>(row) * cw, frame.data[1] + static_cast<ptrdiff_t>(row) * frame.linesize[1],
                    static_cast<size_t>(cw));
        std::memcpy(v + static_cast<size_t>(row) * cw, frame.data[2] + static_cast<ptrdiff_t>(row) * frame.linesize[2],
                    static_cast<size_t>(cw));
    }
}
