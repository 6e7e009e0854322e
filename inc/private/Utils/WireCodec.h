// Codec ids on the wire (StreamHeader1 and the decoders' open calls) <-> FFmpeg's own ids.
// The wire numbers are fixed by the stream format; they never follow the FFmpeg release this
// is built with, so they are mapped here, in one table, and nowhere by raw number.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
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

// The row of a wire id (either number), or null.
inline const Row* FindRow(int32_t wire)
{
    int n = 0;
    const Row* rows = Rows(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].written == wire || rows[i].accepted == wire)
            return &rows[i];
    return nullptr;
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

// Pixel formats in the numbering of the older FFmpeg release (the numbering of the codec ids
// 28 and 174), as the file kit's scaler takes them, against this build's own.
struct PixelRow
{
    AVPixelFormat ffmpeg;
    int32_t old_id;
};

inline const PixelRow* PixelRows(int* count)
{
    static const PixelRow rows[] = {
        {AV_PIX_FMT_YUV420P, 0},   {AV_PIX_FMT_YUYV422, 1},   {AV_PIX_FMT_RGB24, 2},
        {AV_PIX_FMT_BGR24, 3},     {AV_PIX_FMT_YUV422P, 4},   {AV_PIX_FMT_YUV444P, 5},
        {AV_PIX_FMT_YUV410P, 6},   {AV_PIX_FMT_YUV411P, 7},   {AV_PIX_FMT_GRAY8, 8},
        {AV_PIX_FMT_MONOWHITE, 9}, {AV_PIX_FMT_MONOBLACK, 10}, {AV_PIX_FMT_PAL8, 11},
        {AV_PIX_FMT_YUVJ420P, 12}, {AV_PIX_FMT_YUVJ422P, 13}, {AV_PIX_FMT_YUVJ444P, 14},
        {AV_PIX_FMT_UYVY422, 17},  {AV_PIX_FMT_UYYVYY411, 18}, {AV_PIX_FMT_BGR8, 19},
        {AV_PIX_FMT_BGR4, 20},     {AV_PIX_FMT_BGR4_BYTE, 21}, {AV_PIX_FMT_RGB8, 22},
        {AV_PIX_FMT_RGB4, 23},     {AV_PIX_FMT_RGB4_BYTE, 24}, {AV_PIX_FMT_NV12, 25},
        {AV_PIX_FMT_NV21, 26},     {AV_PIX_FMT_ARGB, 27},     {AV_PIX_FMT_RGBA, 28},
        {AV_PIX_FMT_ABGR, 29},     {AV_PIX_FMT_BGRA, 30},     {AV_PIX_FMT_GRAY16BE, 31},
        {AV_PIX_FMT_GRAY16LE, 32}, {AV_PIX_FMT_YUV440P, 33},  {AV_PIX_FMT_YUVJ440P, 34},
        {AV_PIX_FMT_YUVA420P, 35}, {AV_PIX_FMT_RGB48BE, 41},  {AV_PIX_FMT_RGB48LE, 42},
        {AV_PIX_FMT_RGB565BE, 43}, {AV_PIX_FMT_RGB565LE, 44}, {AV_PIX_FMT_RGB555BE, 45},
        {AV_PIX_FMT_RGB555LE, 46}, {AV_PIX_FMT_BGR565BE, 47}, {AV_PIX_FMT_BGR565LE, 48},
        {AV_PIX_FMT_BGR555BE, 49}, {AV_PIX_FMT_BGR555LE, 50},
    };
    *count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
    return rows;
}

// This build's pixel format for an older number; AV_PIX_FMT_NONE when the table lacks it.
inline AVPixelFormat PixelFormatOf(int32_t old_id)
{
    int n = 0;
    const PixelRow* rows = PixelRows(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].old_id == old_id)
            return rows[i].ffmpeg;
    return AV_PIX_FMT_NONE;
}

// The older number of a pixel format, or -1.
inline int32_t OldPixelIdOf(AVPixelFormat format)
{
    int n = 0;
    const PixelRow* rows = PixelRows(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].ffmpeg == format)
            return rows[i].old_id;
    return -1;
}

}  // namespace wirecodec
