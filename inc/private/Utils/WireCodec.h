// Codec ids on the wire (StreamHeader1 and the decoders' open calls) <-> FFmpeg's own ids.
// The wire numbers are fixed by the stream format; they never follow the FFmpeg release this
// is built with, so they are mapped here, in one table, and nowhere by raw number.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "StreamRecords.h"

namespace wirecodec {

struct Row
{
    AVCodecID ffmpeg;
    int32_t written;   // what a source writes
    int32_t accepted;  // the older number readers also accept
};

inline const Row* Rows(int* count)
{
    static const Row rows[] = {
        {AV_CODEC_ID_H264, kWireCodecH264, kWireCodecH264Old},
        {AV_CODEC_ID_HEVC, kWireCodecHevc, kWireCodecHevcOld},
        {AV_CODEC_ID_MPEG4, kWireCodecMpeg4Old, kWireCodecMpeg4Old},
    };
    *count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
    return rows;
}

// The id a source writes for an FFmpeg codec, or -1 when consumers cannot decode it.
inline int32_t WireIdOf(AVCodecID codec)
{
    int n = 0;
    const Row* rows = Rows(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].ffmpeg == codec)
            return rows[i].written;
    return -1;
}

// The FFmpeg codec a reader decodes for a wire id: both H.265 numbers, MPEG-4 Part 2, and
// H.264 for every other value.
inline AVCodecID FfmpegCodecOf(int32_t wire)
{
    int n = 0;
    const Row* rows = Rows(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].written == wire || rows[i].accepted == wire)
            return rows[i].ffmpeg;
    return AV_CODEC_ID_H264;
}

}  // namespace wirecodec
