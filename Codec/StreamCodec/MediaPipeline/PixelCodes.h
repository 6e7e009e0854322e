// The system's pixel codes and how a caller's buffer of each code is laid out.
#pragma once

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

// One plane of a caller's buffer: `rows` rows of `row_bytes` bytes at `offset`, back to
// back, holding FFmpeg's plane `ffmpeg_plane` of the picture.
struct CallerPlane
{
    size_t offset;
    int row_bytes;
    int rows;
    int ffmpeg_plane;
};

struct PixelCodeLayout
{
    int code;
    AVPixelFormat format;
    int plane_count;
    CallerPlane planes[3];
    size_t bytes;        // size of the whole buffer
    bool packed;
    bool exact_fit;      // the caller's rows hold FFmpeg's whole planes (no odd-size cut)
};

// False for a code outside 1 to 12 or a size of 0 or less.
bool DescribePixelCode(int code, int width, int height, PixelCodeLayout* layout);

// Codes whose pictures are turned upside down by the flip flag.
inline bool IsFlippableCode(int code) { return code >= 3 && code <= 8; }
