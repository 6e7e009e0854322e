#include "WireCodec.h"

#include "Utils/StreamRecords.h"

namespace {

struct WireCodecRow
{
    AVCodecID ffmpeg;
    int wire;
};

const WireCodecRow kWireCodecs[] = {
    {AV_CODEC_ID_H264, kWireCodecH264},
    {AV_CODEC_ID_HEVC, kWireCodecHevc},
    {AV_CODEC_ID_MPEG4, kWireCodecMpeg4Old},
};

}  // namespace

int WireCodecOf(AVCodecID codec)
{
    for (const WireCodecRow& row : kWireCodecs)
        if (row.ffmpeg == codec)
            return row.wire;
    return -1;
}
