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
    uint8_t* const planes[3] = {out, out + luma, out + luma + luma / 4};
    const int widths[3] = {w, w / 2, w / 2};
    const int rows[3] = {h, h / 2, h / 2};
    for (int p = 0; p < 3; ++p)
        for (int row = 0; row < rows[p]; ++row)
            std::memcpy(planes[p] + static_cast<size_t>(row) * widths[p],
                        frame.data[p] + static_cast<ptrdiff_t>(row) * frame.linesize[p],
                        static_cast<size_t>(widths[p]));
}
