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
    kWidthStep = 8,
    kHeightStep = 4,
};

// Above 4000 becomes 4000, then 0 or less becomes `none`, then rounded down to a multiple of
// `step`.
inline int ClampSide(int side, int none, int step)
{
    if (side > kMaxSide)
        side = kMaxSide;
    if (side <= 0)
        side = none;
    return side / step * step;
}

// A width asked for in a frame request: 0 or less (or absent) becomes 16, so 1 to 7 give 0.
inline int ClampWidth(int w) { return ClampSide(w, kMinWidth, kWidthStep); }
// A height asked for in a frame request: 0 or less becomes 8, so 1 to 3 give 0.
inline int ClampHeight(int h) { return ClampSide(h, kMinHeight, kHeightStep); }

// A size set by a command (real_resize): kept to 0..4000 and rounded down like a request's.
// A size that ClampWidth or ClampHeight gave passes unchanged.
inline int BoundWidth(int w) { return ClampSide(w, 0, kWidthStep); }
inline int BoundHeight(int h) { return ClampSide(h, 0, kHeightStep); }

// Bytes of a width x height picture: 4 a pixel for a non-zero frame_type, I420 otherwise.
inline int64_t PictureBytes(int64_t width, int64_t height, int frame_type)
{
    return frame_type != 0 ? width * height * 4 : width * height * 3 / 2;
}

}  // namespace frame_geometry
