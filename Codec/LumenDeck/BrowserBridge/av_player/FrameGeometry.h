// Picture sizes as the frame port serves them, shared by the frame port and the player
// registry so that a size set by a command stays within what a frame request could ask for.
#pragma once

#include <cstdint>

namespace frame_geometry {

enum
{
    kMaxSide = 4000,
    kMinWidth = 16,
    kMinHeight = 8,
};

// Above 4000 becomes 4000, then 0 or less becomes 16, then rounded down to a multiple of 8.
inline int ClampWidth(int w)
{
    if (w > kMaxSide)
        w = kMaxSide;
    if (w <= 0)
        w = kMinWidth;
    return w / 8 * 8;
}

// Above 4000 becomes 4000, then 0 or less becomes 8, then rounded down to a multiple of 4.
inline int ClampHeight(int h)
{
    if (h > kMaxSide)
        h = kMaxSide;
    if (h <= 0)
        h = kMinHeight;
    return h / 4 * 4;
}

// A width set by a command (real_resize): kept to 0..4000 and rounded down to a multiple of 8.
// A width that ClampWidth gave passes unchanged, so 1 to 7 in a frame request stay 0 wide.
inline int BoundWidth(int w)
{
    if (w > kMaxSide)
        w = kMaxSide;
    if (w < 0)
        w = 0;
    return w / 8 * 8;
}

// A height set by a command: kept to 0..4000 and rounded down to a multiple of 4.
inline int BoundHeight(int h)
{
    if (h > kMaxSide)
        h = kMaxSide;
    if (h < 0)
        h = 0;
    return h / 4 * 4;
}

// Bytes of a width x height picture: 4 a pixel for a non-zero frame_type, I420 otherwise.
inline int64_t PictureBytes(int64_t width, int64_t height, int frame_type)
{
    return frame_type != 0 ? width * height * 4 : width * height * 3 / 2;
}

}  // namespace frame_geometry
